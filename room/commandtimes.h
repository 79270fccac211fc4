#pragma once

#include <array>
#include <chrono>
#include <cstdint>

// Command-to-acknowledgement times as a histogram of fixed buckets, in seconds.
class CommandTimes
{
public:
    static constexpr std::array<double, 12> Bounds{0.001, 0.0025, 0.005, 0.01, 0.025, 0.05,
                                                   0.1,   0.25,   0.5,   1,    2.5,   5};

    void add(std::chrono::steady_clock::duration took);

    // How many took at most Bounds[i]; every one for the last (+Inf) bucket.
    std::uint64_t countAtMost(std::size_t bound) const { return m_counts[bound]; }
    std::uint64_t count() const { return m_count; }
    double sumSeconds() const { return m_sum; }

private:
    std::array<std::uint64_t, Bounds.size()> m_counts{};
    std::uint64_t m_count = 0;
    double m_sum = 0;
};
