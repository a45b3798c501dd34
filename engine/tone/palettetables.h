#pragma once

// The published tables of the named palettes, in palettetables.cpp (made by
// tools/palette_tables.py). Only palette.cpp reads them; the rest of the program asks
// Palette::named().

#include "palette.h"

#include <array>

namespace PaletteTables {

extern const std::array<ColourF, 256> Viridis;
extern const std::array<ColourF, 256> Magma;
extern const std::array<ColourF, 256> Inferno;
extern const std::array<ColourF, 256> Plasma;
extern const std::array<ColourF, 256> Cividis;

} // namespace PaletteTables
