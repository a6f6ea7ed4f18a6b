/*
 * Checks the text of a progress line and when a bar is drawn at all. Render is given the label,
 * the bytes done, the total and the elapsed milliseconds, so its tests need no clock. The drawing
 * tests let a bar write to a temporary stream, destroy it and read the stream back.
 */
#include "client/ProgressBar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

namespace {

constexpr uint64_t kMiB = 1024 * 1024;

// What a bar wrote to its stream.
std::string Written(std::FILE* file)
{
    std::string text;
    std::rewind(file);
    // The character is kept as an int so that EOF stays distinct from a byte of value 255.
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

TEST(ProgressBar, RendersBarBytesRateAndTimeLeft)
{
    // 5 MiB in 2000 ms is 2.5 MiB/s, so the other 5 MiB need 2 seconds. Half of the bar's 24 cells
    // gives 12 filled ones.
    std::string line = ProgressBar::Render("big.bin", 5 * kMiB, 10 * kMiB, 2000);
    EXPECT_EQ(0u, line.find("big.bin ")) << line;
    EXPECT_NE(std::string::npos, line.find("[############------------]  50%")) << line;
    EXPECT_NE(std::string::npos, line.find("5.0 MiB / 10.0 MiB")) << line;
    EXPECT_NE(std::string::npos, line.find("2.5 MiB/s")) << line;
    EXPECT_NE(std::string::npos, line.find("0:02 left")) << line;

    // At 1 MiB/s the remaining 9999 MiB take 9999 s: 2 hours (7200), 46 minutes (2760) and 39
    // seconds.
    std::string hours = ProgressBar::Render("slow", 1 * kMiB, 10000 * kMiB, 1000);
    EXPECT_NE(std::string::npos, hours.find("2:46:39 left")) << hours;
}

TEST(ProgressBar, ShowsNoTimeLeftBeforeARateIsKnownOrBeyondTheTotal)
{
    // With no time elapsed there is no rate to divide by, so dashes stand in for the time.
    std::string at_start = ProgressBar::Render("a", 0, 10 * kMiB, 0);
    EXPECT_NE(std::string::npos, at_start.find("--:-- left")) << at_start;

    // A size past 4 GiB arrives cut to 32 bits, so more can come than announced.
    std::string past = ProgressBar::Render("a", 6 * kMiB, 5 * kMiB, 1000);
    // With 6 MiB received of an announced 5 MiB, a share or a time left would make no sense; the
    // amount and the rate remain.
    EXPECT_EQ(std::string::npos, past.find('[')) << past;
    EXPECT_EQ(std::string::npos, past.find("left")) << past;
    EXPECT_NE(std::string::npos, past.find("6.0 MiB  6.0 MiB/s")) << past;
}

TEST(ProgressBar, KeepsTheEndOfALongLabel)
{
    // The label is cut to 24 characters: three dots and the last 21 of the name, which keep the
    // extension visible.
    std::string line = ProgressBar::Render("a-very-long-file-name-of-a-plate-run.dat", 0, 1, 0);
    EXPECT_EQ(0u, line.find("...me-of-a-plate-run.dat ")) << line;
}

TEST(ProgressBar, SizesUseBinaryUnits)
{
    const struct {
        uint64_t bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"}, {1023, "1023 B"}, {1024, "1.0 KiB"}, {1536, "1.5 KiB"},
        {kMiB, "1.0 MiB"}, {5 * 1024 * kMiB, "5.0 GiB"},
    };
    // 1023 is still shown in bytes and 1024 is the first value in KiB; 1536 / 1024 gives 1.5.
    for (const auto& c : cases)
        EXPECT_EQ(c.text, ProgressBar::Size(c.bytes)) << c.bytes;
}

TEST(ProgressBar, DrawsOnlyWhenEnabledAndAboveTheThreshold)
{
    const struct {
        bool enabled;
        uint64_t total;
        bool drawn;
    } cases[] = {
        {false, 100 * kMiB, false},
        {true, ProgressBar::kThreshold, false},
        {true, ProgressBar::kThreshold + 1, true},
    };
    // The threshold itself draws nothing; one byte more does.
    for (const auto& c : cases) {
        std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
        ASSERT_TRUE(file);
        {
            // The bar is destroyed before the stream is read, so the single newline expected below
            // also shows that its destructor adds none after Finish.
            ProgressBar bar(file.get(), c.enabled, "f");
            bar.Start(c.total);
            bar.Advance(c.total);
            bar.Finish();
        }
        std::string text = Written(file.get());
        if (c.drawn) {
            EXPECT_NE(std::string::npos, text.find("100%")) << text;
            EXPECT_EQ('\n', text.back());
            EXPECT_EQ(1, std::count(text.begin(), text.end(), '\n')) << text;
        } else {
            EXPECT_EQ("", text) << c.enabled << " " << c.total;
        }
    }
}

TEST(ProgressBar, AnUnfinishedBarEndsItsLine)
{
    std::unique_ptr<std::FILE, FileCloser> file(std::tmpfile());
    {
        ProgressBar bar(file.get(), true, "f");
        bar.Start(100 * kMiB);
        bar.Finish();
    }
    {
        ProgressBar bar(file.get(), true, "g");
        bar.Start(100 * kMiB);
    }
    std::string text = Written(file.get());
    EXPECT_EQ(1, std::count(text.begin(), text.end(), '\n')) << text;
}

}  // namespace
