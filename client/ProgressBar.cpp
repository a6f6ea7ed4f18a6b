/*
 * Turns a running byte count into one text line that is redrawn in place. Start sets the size and
 * the clock, Advance adds bytes and redraws at intervals, and Finish draws once more and ends the
 * line. Render and Size do the formatting without object state.
 */
#include "client/ProgressBar.h"

#include "platform/Clock.h"
#include "util/StringFunctions.h"

namespace {
constexpr int kBarWidth = 24;
constexpr size_t kLabelWidth = 24;
constexpr uint32_t kRedrawMs = 100;

// 65 gives 1:05 and 3725 gives 1:02:05.
std::string Duration(uint64_t seconds)
{
    char text[32];
    if (seconds >= 3600)
        FormatString(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                     static_cast<unsigned long long>(seconds / 60 % 60),
                     static_cast<unsigned long long>(seconds % 60));
    else
        FormatString(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                     static_cast<unsigned long long>(seconds % 60));
    return text;
}
}  // namespace

ProgressBar::ProgressBar(std::FILE* stream, bool enabled, const std::string& label)
    : stream(stream), enabled(enabled), label(label)
{
}

ProgressBar::~ProgressBar()
{
    if (drawn)
        std::fputc('\n', stream);
}

void ProgressBar::Start(uint64_t size)
{
    total = size;
    done = 0;
    // Once cleared here, enabled stays false for later transfers on the same object.
    enabled = enabled && total > kThreshold;
    started_ms = platform::TickCountMs();
    drawn_ms = started_ms;
}

void ProgressBar::Advance(uint64_t count)
{
    done += count;
    if (enabled && platform::TickCountMs() - drawn_ms >= kRedrawMs)
        Draw();
}

void ProgressBar::Finish()
{
    if (!enabled)
        return;
    Draw();
    std::fputc('\n', stream);
    // Keeps the destructor from ending the line a second time.
    drawn = false;
}

void ProgressBar::Draw()
{
    drawn_ms = platform::TickCountMs();
    // Erasing to the end of the line clears what a longer earlier line left.
    std::fprintf(stream, "\r%s\033[K", Render(label, done, total, drawn_ms - started_ms).c_str());
    std::fflush(stream);
    drawn = true;
}

std::string ProgressBar::Size(uint64_t bytes)
{
    static const char* const kUnits[] = {"KiB", "MiB", "GiB", "TiB"};
    char text[32];
    if (bytes < 1024) {
        FormatString(text, sizeof text, "%llu B", static_cast<unsigned long long>(bytes));
        return text;
    }
    double value = static_cast<double>(bytes) / 1024;
    size_t unit = 0;
    // The bound on unit keeps larger values in TiB; 1536 bytes come out as 1.5 KiB.
    while (value >= 1024 && unit + 1 < sizeof kUnits / sizeof kUnits[0]) {
        value /= 1024;
        ++unit;
    }
    FormatString(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string ProgressBar::Render(const std::string& label, uint64_t done, uint64_t total, uint32_t elapsed_ms)
{
    // A long label keeps its end: of 30 characters the last 21 follow the dots, 24 in all.
    std::string name = label.size() > kLabelWidth ? "..." + label.substr(label.size() - kLabelWidth + 3) : label;
    name.resize(kLabelWidth, ' ');
    // The average since the start, in bytes per second; zero elapsed time would otherwise divide
    // by zero.
    uint64_t rate = elapsed_ms > 0 ? done * 1000 / elapsed_ms : 0;
    std::string line = name + " ";
    // Guards the divisions by total below and keeps filled within the bar's width.
    bool known = done <= total && total > 0;
    if (known) {
        // Rounds down, so the bar is full only when done equals total: 6 of 8 bytes fill 18 of 24
        // cells.
        int filled = static_cast<int>(done * kBarWidth / total);
        line += "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] ";
        char percent[8];
        FormatString(percent, sizeof percent, "%3d%%", static_cast<int>(done * 100 / total));
        line += percent;
        line += "  " + Size(done) + " / " + Size(total);
    } else {
        line += Size(done);
    }
    line += "  " + Size(rate) + "/s";
    // Rounds the time up: 10 bytes left at 4 per second show 0:03. A zero rate has no estimate.
    if (known)
        line += "  " + (rate > 0 ? Duration((total - done + rate - 1) / rate) : std::string("--:--")) + " left";
    return line;
}
