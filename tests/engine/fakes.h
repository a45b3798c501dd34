#pragma once

// Recording fakes of the platform interfaces: everything the engine does to the surface and the
// window goes into one call log, in order, so tests can check orders and counts exactly.

#include "drawingsurface.h"
#include "randomsource.h"
#include "renderer.h"
#include "updown.h"
#include "windowservices.h"

#include <bit>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

enum class Call { SetScaleLeft, SetScaleTop, SetScaleWidth, SetScaleHeight, Cls, PSet, Refresh, DoEvents };

// One call. PSet keeps its point and colour, a scale setter its value in x, DoEvents the render
// state as the pump found it (flipBase in x).
struct Event
{
    Call call;
    float x = 0;
    float y = 0;
    Rgb colour{};
    std::int32_t pointIndex = 0;
    std::int32_t mapIndex = 0;

    // Coordinates compare bit for bit, so that a run that has diverged to NaN still compares.
    friend bool operator==(const Event &left, const Event &right)
    {
        return left.call == right.call && std::bit_cast<std::uint32_t>(left.x) == std::bit_cast<std::uint32_t>(right.x)
               && std::bit_cast<std::uint32_t>(left.y) == std::bit_cast<std::uint32_t>(right.y)
               && left.colour == right.colour && left.pointIndex == right.pointIndex && left.mapIndex == right.mapIndex;
    }
};

inline std::ostream &operator<<(std::ostream &out, const Event &event)
{
    static const char *const Names[]
        = {"SetScaleLeft", "SetScaleTop", "SetScaleWidth", "SetScaleHeight", "Cls", "PSet", "Refresh", "DoEvents"};
    return out << Names[int(event.call)] << '(' << event.x << ", " << event.y << ", point " << event.pointIndex
               << ", map " << event.mapIndex << ')';
}

using CallLog = std::vector<Event>;

inline std::vector<Event> eventsOf(const CallLog &log, Call call)
{
    std::vector<Event> matching;
    for (const Event &event : log)
        if (event.call == call)
            matching.push_back(event);
    return matching;
}

class RecordingSurface : public DrawingSurface
{
public:
    explicit RecordingSurface(CallLog &log)
        : m_log(log)
    {
    }

    float ScaleLeft() const override { return m_left; }
    float ScaleTop() const override { return m_top; }
    float ScaleWidth() const override { return m_width; }
    float ScaleHeight() const override { return m_height; }
    void setScaleLeft(float value) override { record(Call::SetScaleLeft, m_left = value); }
    void setScaleTop(float value) override { record(Call::SetScaleTop, m_top = value); }
    void setScaleWidth(float value) override { record(Call::SetScaleWidth, m_width = value); }
    void setScaleHeight(float value) override { record(Call::SetScaleHeight, m_height = value); }
    void Cls() override { m_log.push_back({Call::Cls}); }
    void PSet(float x, float y, Rgb colour) override { m_log.push_back({Call::PSet, x, y, colour}); }

private:
    void record(Call call, float value) { m_log.push_back({call, value}); }

    CallLog &m_log;
    // A picture box of 293 x 229 pixels, in pixel units until a preset sets its scale.
    float m_left = 0;
    float m_top = 0;
    float m_width = 293;
    float m_height = 229;
};

// The window: records Refresh and each pump with the render state it found, and runs onPump
// inside the pump as the real event loop would run a handler. Once unloaded, every pump says so.
class FakeWindow : public WindowServices
{
public:
    FakeWindow(CallLog &log, const RenderState &state)
        : m_log(log)
        , m_state(state)
    {
    }

    // Called inside every pump with the pump's number, from 1.
    std::function<void(int pump)> onPump;

    void unload() { m_unloaded = true; }
    bool unloaded() const { return m_unloaded; }
    int pumps() const { return m_pumps; }

    void Refresh() override { m_log.push_back({Call::Refresh}); }
    bool DoEvents() override
    {
        m_log.push_back({Call::DoEvents, m_state.flipBase, 0, {}, m_state.pointIndex, m_state.mapIndex});
        ++m_pumps;
        if (onPump && !m_unloaded)
            onPump(m_pumps);
        return !m_unloaded;
    }

private:
    CallLog &m_log;
    const RenderState &m_state;
    bool m_unloaded = false;
    int m_pumps = 0;
};

class FakeUpDown : public UpDownControl
{
public:
    std::int32_t value = 10000;
    std::int32_t increment = 1000;

    std::int32_t Value() const override { return value; }
    std::int32_t Increment() const override { return increment; }
};

// Hands out the given values in turn, from the start again when they run out.
class ScriptedRandom : public RandomSource
{
public:
    explicit ScriptedRandom(std::vector<float> values)
        : m_values(std::move(values))
    {
    }

    float Rnd() override
    {
        const float value = m_values[m_next];
        m_next = (m_next + 1) % m_values.size();
        ++m_drawn;
        return value;
    }
    long drawn() const { return m_drawn; }

private:
    std::vector<float> m_values;
    std::size_t m_next = 0;
    long m_drawn = 0;
};
