#pragma once
// The progress line of one transfer on standard error: a bar, the bytes
// done of the total, the rate and the time left, redrawn in place with a
// carriage return. Drawn only when enabled (a terminal, no -q) and the
// transfer is larger than kThreshold; otherwise every call does nothing.
// One thread.
#include <cstdint>
#include <cstdio>
#include <string>

class ProgressBar {
public:
    static constexpr uint64_t kThreshold = 4 * 1024 * 1024;

    ProgressBar(std::FILE* stream, bool enabled, const std::string& label);
    // Ends a line that was left open, so what follows starts on a line of
    // its own.
    ~ProgressBar();
    ProgressBar(const ProgressBar&) = delete;
    ProgressBar& operator=(const ProgressBar&) = delete;

    // Sets the transfer's size; a total at or below kThreshold draws nothing.
    void Start(uint64_t total);

    // Counts count more bytes done, redrawing at most ten times a second.
    void Advance(uint64_t count);

    // Draws the final state and ends the line.
    void Finish();

    // One line for done of total bytes after elapsed_ms. A done beyond total
    // (a size the server reported only modulo 4 GiB) shows no bar and no
    // time left.
    static std::string Render(const std::string& label, uint64_t done, uint64_t total, uint32_t elapsed_ms);

    // A byte count in B, KiB, MiB or GiB, one decimal above bytes.
    static std::string Size(uint64_t bytes);

private:
    void Draw();

    std::FILE* stream;
    bool enabled;
    bool drawn = false;
    std::string label;
    uint64_t total = 0;
    uint64_t done = 0;
    uint32_t started_ms = 0;
    uint32_t drawn_ms = 0;
};
