#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

// A progress bar on a terminal, redrawn in place by a thread of its own: the phase of the work
// (setting up, drawing, estimating, shading, writing), the band of a picture drawn in bands, the
// share done, and the rate and the time left.
//
// It shows nothing when its stream is not a terminal, when it is switched off, or until the work
// has taken a second, so short runs, logs and pipes never see it. From then on it is redrawn
// whatever the work is doing, even in a phase that reports no progress of its own.
class ProgressBar
{
public:
    ProgressBar(std::FILE *stream, bool enabled);
    // Leaves the last state on its own line, if anything was shown.
    ~ProgressBar();
    ProgressBar(const ProgressBar &) = delete;
    ProgressBar &operator=(const ProgressBar &) = delete;

    // Starts a phase. `unit` names what it counts, in the plural ("points", "rows"), and `total`
    // how many; a phase without a unit shows only its time. A phase entered again, as the bands
    // of a picture take turns at drawing and writing, goes on where it was left: its count and
    // its time, and so its rate and the time it has left, are those of all its turns.
    void phase(const std::string &name, const std::string &unit = {}, std::uint64_t total = 0);
    // A few words shown after the phase's name until the next phase, such as "band 3/12".
    void label(const std::string &text);
    // How many of the phase's units are done. Any thread may call it.
    void update(std::uint64_t done) { m_done.store(done, std::memory_order_relaxed); }

    // The line shown in phase `name` for `done` of `total` `unit` after `seconds` in the phase and
    // `elapsed` in all, for a terminal `columns` wide.
    static std::string line(const std::string &name, std::uint64_t done, std::uint64_t total, const std::string &unit,
                            double seconds, double elapsed, int columns);

private:
    using Clock = std::chrono::steady_clock;

    void tick();
    void draw();

    std::FILE *m_stream;
    const Clock::time_point m_start;
    std::atomic<std::uint64_t> m_done{0};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_stopping = false;
    // The phase, under m_mutex.
    std::string m_phase;
    std::string m_label;
    std::string m_unit;
    std::uint64_t m_total = 0;
    // When the phase would have started had it run without a break.
    Clock::time_point m_phaseStart;
    // What the phases left earlier had done, and in how long, by name.
    struct Spent
    {
        std::uint64_t done = 0;
        Clock::duration time{};
    };
    std::map<std::string, Spent> m_left;
    bool m_shown = false;
    std::thread m_ticker;
};
