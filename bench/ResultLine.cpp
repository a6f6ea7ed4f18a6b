/*
 * Gathers key and value pairs in one comma-separated string and adds the braces only when
 * printing.
 */
#include "bench/ResultLine.h"

#include <cstdio>

ResultLine& ResultLine::Add(const std::string& key, double value)
{
    char number[64];
    // Nine significant digits are kept: 1234567890123 becomes 1.23456789e+12.
    std::snprintf(number, sizeof number, "%.9g", value);
    fields += (fields.empty() ? "\"" : ", \"") + key + "\": " + number;
    return *this;
}

ResultLine& ResultLine::Add(const std::string& key, const std::string& text)
{
    fields += (fields.empty() ? "\"" : ", \"") + key + "\": \"" + text + "\"";
    return *this;
}

void ResultLine::Print() const
{
    std::printf("{%s}\n", fields.c_str());
    std::fflush(stdout);
}
