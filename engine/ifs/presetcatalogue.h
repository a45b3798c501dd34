#pragma once

#include "mapset.h"

#include <array>
#include <optional>
#include <span>
#include <string>

class DrawingSurface;

// How a preset writes its user rectangle. Every preset writes ScaleLeft and ScaleTop first.
enum class ViewOrder {
    HeightThenWidth, // ScaleHeight, then the constant ScaleWidth
    WidthThenHeight, // the constant ScaleWidth, then ScaleHeight
    HeightThenAspect, // ScaleHeight, then ScaleWidth by the aspect rule from the height read back
};

struct PresetMap
{
    StoredValue a, b, c, d, e, f;
};

// One fractal of the catalogue: every coefficient of maps 1 to 4, the four probabilities and the
// user rectangle. The values are the single-precision ones the surface will hold; scaleWidth is
// unused with ViewOrder::HeightThenAspect.
struct Preset
{
    std::array<PresetMap, 4> maps;
    std::array<StoredValue, 4> probabilities;
    float scaleLeft;
    float scaleTop;
    float scaleWidth;
    float scaleHeight;
    ViewOrder viewOrder;
};

inline constexpr int PresetCount = 7;

// The presets' texts as the window's list shows them, in the catalogue's order. In the first four
// every letter that reads as "р" is the Latin letter p.
// clang-format off
inline constexpr std::array<const char *, PresetCount> PresetListTexts{
    "Тpеуг. Сеpпинского",
    "Лист папоpтника",
    "Деpево",
    "Квадpат",
    "Улитка",
    "Мопс",
    "?? Leaf ??",
};
// clang-format on

// The seven presets, indexed by their position in the list of fractals.
std::span<const Preset, PresetCount> presetCatalogue();

// The aspect rule: the width that keeps a height in the proportions 293 : 229, formed in double
// precision and rounded once to single. It never looks at the surface's size in pixels.
float aspectWidth(float scaleHeight);

// Copies the preset at `position` into `maps` and sets its user rectangle on `surface`, in the
// preset's order of writing. A position outside 0 to 6 (-1 when nothing is chosen) changes
// nothing. Clears, draws and refreshes nothing.
void applyPreset(int position, MapSet &maps, DrawingSurface &surface);

// A preset's user rectangle as a surface that keeps each value as written reads it back.
struct PresetViewWindow
{
    float left;
    float top;
    float width;
    float height;
};

// The user rectangle the preset at `position` (0 to 6) sets: what applyPreset() leaves on a
// surface that holds single-precision values as they are written.
PresetViewWindow presetViewWindow(int position);

// The English name of the preset at `position` (0 to 6), as zarnik1-render takes and writes it:
// triangle, fern, tree, square, snail, pug, leaf.
const char *presetAlias(int position);

// The position of a preset given as 0 to 6, the list text as the window shows it (with a Cyrillic
// or a Latin р, as one types it), or an English alias in any case; nullopt when it names none.
std::optional<int> presetPosition(const std::string &text);
