#pragma once
// Round-trip times of one measurement, in microseconds, and their
// percentiles by nearest rank. One thread.
#include <cstddef>
#include <vector>

class LatencySamples {
public:
    explicit LatencySamples(size_t expected = 0) { samples.reserve(expected); }

    void Add(double microseconds) { samples.push_back(microseconds); }

    // The p-th percentile (0 < p <= 100); 0 when there are no samples.
    double Percentile(double p) const;

    size_t count() const { return samples.size(); }

private:
    std::vector<double> samples;
};
