#pragma once

// The fractal engine.
//
// A MapSet holds the fractal in force: four affine maps of the plane and the probability of
// each. applyPreset() copies one of the seven catalogue presets into it and sets that preset's
// user rectangle on the drawing surface. renderRun() then draws the fractal by random iteration:
// from (0, 0) it picks a map for every point by the running sums of the probabilities, moves the
// point with it and plots it in green, refreshing the window and pumping its events every
// RefreshPeriod points. Handlers that run inside that pump may apply another preset, resize the
// window, start a nested run or unload the window; the run reads what they can change again
// after every pump. The engine draws only through the interfaces in platform/.

#include "storedvalue.h"

#include <array>

struct MapSet
{
    // Slot k (1 to 4) holds the coefficient of map k, which sends (x, y) to
    // ((a·x + b·y) + e, (c·x + d·y) + f). Slot 0 and slots 5 to 10 are never written.
    static constexpr int Slots = 11;
    using Coefficients = std::array<StoredValue, Slots>;

    Coefficients a{};
    Coefficients b{};
    Coefficients c{};
    Coefficients d{};
    Coefficients e{};
    Coefficients f{};
    StoredValue p1;
    StoredValue p2;
    StoredValue p3;
    StoredValue p4;
};
