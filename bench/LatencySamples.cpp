#include "bench/LatencySamples.h"

#include <algorithm>
#include <cmath>

double LatencySamples::Percentile(double p) const
{
    if (samples.empty())
        return 0;
    std::vector<double> sorted(samples);
    size_t rank = static_cast<size_t>(std::ceil(p / 100.0 * static_cast<double>(sorted.size())));
    size_t index = rank == 0 ? 0 : std::min(rank, sorted.size()) - 1;
    std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(index), sorted.end());
    return sorted[index];
}
