#pragma once

#include <cstdint>

// The up-down (spinner) control that holds the number of points to draw. Value and Increment
// are read converted to signed 32-bit integers. A drawing run reads Increment at every point as
// the number of points between two refreshes of the window.
class UpDownControl
{
public:
    virtual ~UpDownControl() = default;

    virtual std::int32_t Value() const = 0;
    virtual std::int32_t Increment() const = 0;
};
