#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

// A progress bar on a terminal, redrawn in place: the share done, the rate and the time left.
//
// It shows nothing when its stream is not a terminal, when it is switched off, or until the work
// has taken a second, so short runs, logs and pipes never see it.
class ProgressBar
{
public:
    // `unit` names what is counted, in the plural ("points", "rows").
    ProgressBar(std::FILE *stream, bool enabled, std::string unit, std::uint64_t total);
    ~ProgressBar();

    void update(std::uint64_t done);
    // Leaves the last state on its own line, if anything was shown.
    void finish();

    // The line shown for `done` of `total` after `seconds`, for a terminal `columns` wide.
    static std::string line(std::uint64_t done, std::uint64_t total, double seconds, const std::string &unit,
                            int columns);

private:
    using Clock = std::chrono::steady_clock;

    std::FILE *m_stream;
    bool m_enabled;
    std::string m_unit;
    std::uint64_t m_total;
    Clock::time_point m_start;
    Clock::time_point m_lastDrawn;
    bool m_shown = false;
};
