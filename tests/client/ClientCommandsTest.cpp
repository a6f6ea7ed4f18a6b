/*
 * Checks how ErrorLines turns a server's error text, whose lines end in "\n\r", into plain lines
 * for the terminal.
 */
#include "client/ClientCommands.h"

#include <gtest/gtest.h>

namespace {

TEST(ClientCommands, ServerErrorTextBecomesProperLines)
{
    // Each "\n\r" becomes "\n", and line ends at the tail are dropped, down to a single "\r". The
    // usual "\r\n" in the middle of a text is not such a pair and stays as it is.
    const struct {
        const char* text;
        const char* lines;
    } cases[] = {
        {"", ""},
        {"No such file or directory", "No such file or directory"},
        {"Unable to create directory:\n\r\"c:\\x\\\"\n\rCheck security setting and path name.\n\r",
         "Unable to create directory:\n\"c:\\x\\\"\nCheck security setting and path name."},
        {"a\r\nb\n", "a\r\nb"},
        {"a\n\r\n\r", "a"},
        // The server's own texts, first cut by one letter, then whole with the
        // system text's "\r".
        {"System Error Code: 2\n\rError Message: No such file or director",
         "System Error Code: 2\nError Message: No such file or director"},
        {"System Error Code: 2\n\rError Message: No such file or directory\r",
         "System Error Code: 2\nError Message: No such file or directory"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.lines, ClientCommands::ErrorLines(c.text)) << c.text;
}

}  // namespace
