/*
 * Keeps one terminal line up to date from a thread of its own. The working threads store a count
 * in an atomic, while the phase, its label and its times are changed under m_mutex; tick() wakes
 * on a timer, and draw() has line() compose the text from that state. Time spent in a phase is
 * saved when it is left and restored when it is entered again. The destructor stops the thread and
 * ends the line.
 */
#include "progress.h"

#include <algorithm>
#include <cmath>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

constexpr std::chrono::milliseconds QuietStart{1000};
constexpr std::chrono::milliseconds RedrawPeriod{100};

int terminalColumns(std::FILE *stream)
{
    winsize size{};
    // A width of 0 means the terminal does not know its size, so it gets the same 80 columns as a
    // failed call.
    if (ioctl(fileno(stream), TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

std::string rate(double perSecond, const std::string &unit)
{
    char text[64];
    if (perSecond >= 1e9)
        std::snprintf(text, sizeof text, "%.2f G %s/s", perSecond / 1e9, unit.c_str());
    else if (perSecond >= 1e6)
        std::snprintf(text, sizeof text, "%.1f M %s/s", perSecond / 1e6, unit.c_str());
    else if (perSecond >= 1e3)
        std::snprintf(text, sizeof text, "%.1f k %s/s", perSecond / 1e3, unit.c_str());
    else
        std::snprintf(text, sizeof text, "%.0f %s/s", perSecond, unit.c_str());
    return text;
}

std::string duration(double seconds)
{
    // Rounded before it is split, so 59.6 seconds shows as 1:00 and not 0:60; 3725 seconds shows
    // as 1:02:05.
    const auto whole = std::uint64_t(std::max(0.0, std::round(seconds)));
    char text[32];
    if (whole >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", (unsigned long long)(whole / 3600),
                      (unsigned long long)(whole / 60 % 60), (unsigned long long)(whole % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", (unsigned long long)(whole / 60),
                      (unsigned long long)(whole % 60));
    return text;
}

} // namespace

ProgressBar::ProgressBar(std::FILE *stream, bool enabled)
    : m_stream(stream)
    , m_start(Clock::now())
    , m_phaseStart(m_start)
{
    // Without the thread m_shown stays false, so phase() and the destructor print nothing either.
    if (enabled && isatty(fileno(stream)))
        m_ticker = std::thread([this] { tick(); });
}

ProgressBar::~ProgressBar()
{
    if (!m_ticker.joinable())
        return;
    {
        // The flag changes under the mutex so that the thread cannot miss it between its check and
        // its wait. The lock is released before join(), since the thread needs it to finish.
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_ticker.join();
    if (m_shown) {
        std::fputc('\n', m_stream);
        std::fflush(m_stream);
    }
}

void ProgressBar::phase(const std::string &name, const std::string &unit, std::uint64_t total)
{
    std::lock_guard lock(m_mutex);
    if (m_shown)
        draw(); // the last state of the phase before, as it ended
    const Clock::time_point now = Clock::now();
    if (!m_phase.empty())
        m_left[m_phase] = {m_done.load(std::memory_order_relaxed), now - m_phaseStart};
    // A name not seen before gets zeros. If the current phase is entered again, it finds what was
    // saved just above.
    const Spent spent = m_left[name];
    m_phase = name;
    m_label.clear();
    m_unit = unit;
    m_total = total;
    m_done.store(spent.done, std::memory_order_relaxed);
    // Moved back by the time already spent: a phase that ran 10 seconds earlier starts again at
    // 10. As update() replaces the count, callers must pass the count over all turns.
    m_phaseStart = now - spent.time;
}

void ProgressBar::label(const std::string &text)
{
    std::lock_guard lock(m_mutex);
    m_label = text;
}

std::string ProgressBar::line(const std::string &name, std::uint64_t done, std::uint64_t total, const std::string &unit,
                              double seconds, double elapsed, int columns)
{
    std::string head = name;
    if (unit.empty())
        return head + "  " + duration(elapsed) + " so far";

    // An empty phase counts as complete, and a count beyond the total stops at 100%.
    const double share = total == 0 ? 1.0 : std::min(1.0, double(done) / double(total));
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", int(share * 100));
    std::string tail = std::string(" ") + percent;
    // The rate and the time left only once the phase has run a second and done a two-hundredth of
    // its work: before that they say more about setting up than about the work.
    const bool measured = seconds >= 1 && done > 0 && double(done) * 200 >= double(total);
    if (measured)
        tail += "  " + rate(double(done) / seconds, unit);
    // 250 of 1000 units in 30 seconds leave 30 * 750 / 250 = 90 seconds, shown as 1:30. The test
    // done < total also keeps the unsigned difference from wrapping.
    if (measured && done < total)
        tail += "  " + duration(seconds * double(total - done) / double(done)) + " left";
    else
        tail += "  " + duration(elapsed) + " so far";

    // Room for the longest tail, so that the bar keeps its width while the numbers change.
    constexpr int TailRoom = 40;
    // The 1 leaves the last column free and the 4 is two spaces and two brackets. With 80 columns
    // and the name "drawing" the bar gets 80 - 1 - 7 - 4 - 40 = 28; at 0 it is left out.
    const int barWidth = std::clamp(columns - 1 - int(head.size()) - 4 - std::max(TailRoom, int(tail.size())), 0, 50);
    const int filled = int(share * barWidth);
    if (barWidth > 0)
        head += "  [" + std::string(std::size_t(filled), '#') + std::string(std::size_t(barWidth - filled), ' ') + "]";
    return head + tail;
}

void ProgressBar::tick()
{
    std::unique_lock lock(m_mutex);
    // The wait releases the mutex and returns true if stopped within the first second, so a short
    // run draws nothing.
    if (m_wake.wait_for(lock, QuietStart, [this] { return m_stopping; }))
        return;
    for (;;) {
        draw();
        if (m_wake.wait_for(lock, RedrawPeriod, [this] { return m_stopping; })) {
            draw(); // the state the work ended in
            return;
        }
    }
}

void ProgressBar::draw()
{
    // Called with m_mutex held, by tick() and phase(). Before the first phase there is nothing to
    // show, and m_shown stays false.
    if (m_phase.empty())
        return;
    const Clock::time_point now = Clock::now();
    const double seconds = std::chrono::duration<double>(now - m_phaseStart).count();
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    const std::string text
        = line(m_label.empty() ? m_phase : m_phase + " " + m_label, m_done.load(std::memory_order_relaxed), m_total,
               m_unit, seconds, elapsed, terminalColumns(m_stream));
    // \r returns to the start of the line; \033[K clears what a longer line left.
    std::fprintf(m_stream, "\r%s\033[K", text.c_str());
    std::fflush(m_stream);
    m_shown = true;
}
