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

ProgressBar::ProgressBar(std::FILE *stream, bool enabled, std::string unit, std::uint64_t total)
    : m_stream(stream)
    , m_enabled(enabled && isatty(fileno(stream)))
    , m_unit(std::move(unit))
    , m_total(total)
    , m_start(Clock::now())
{
}

ProgressBar::~ProgressBar()
{
    finish();
}

std::string ProgressBar::line(std::uint64_t done, std::uint64_t total, double seconds, const std::string &unit,
                              int columns)
{
    const double share = total == 0 ? 1.0 : std::min(1.0, double(done) / double(total));
    const double perSecond = seconds > 0 ? double(done) / seconds : 0.0;
    char percent[8];
    std::snprintf(percent, sizeof percent, "%3d%%", int(share * 100));
    std::string tail = std::string(" ") + percent + "  " + rate(perSecond, unit);
    if (done > 0 && done < total)
        tail += "  " + duration(seconds * double(total - done) / double(done)) + " left";
    else
        tail += "  " + duration(seconds);

    const int barWidth = std::clamp(columns - 1 - int(tail.size()) - 2, 0, 50);
    const int filled = int(share * barWidth);
    std::string bar;
    if (barWidth > 0)
        bar = "[" + std::string(std::size_t(filled), '#') + std::string(std::size_t(barWidth - filled), ' ') + "]";
    return bar + tail;
}

void ProgressBar::update(std::uint64_t done)
{
    if (!m_enabled)
        return;
    const Clock::time_point now = Clock::now();
    if (now - m_start < QuietStart || (m_shown && now - m_lastDrawn < RedrawPeriod && done < m_total))
        return;
    m_lastDrawn = now;
    const double seconds = std::chrono::duration<double>(now - m_start).count();
    const std::string text = line(done, m_total, seconds, m_unit, terminalColumns(m_stream));
    // \r returns to the start of the line; \033[K clears what a longer line left.
    std::fprintf(m_stream, "\r%s\033[K", text.c_str());
    std::fflush(m_stream);
    m_shown = true;
}

void ProgressBar::finish()
{
    if (!m_shown)
        return;
    std::fputc('\n', m_stream);
    std::fflush(m_stream);
    m_shown = false;
}
