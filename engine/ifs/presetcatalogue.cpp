#include "presetcatalogue.h"

#include "drawingsurface.h"
#include "ifs.h"
#include "plaintext.h"

namespace {

// A value written with a decimal point is a double entry, one without is a 16-bit integer entry:
// StoredValue's constructors keep the two apart, so the table reads as the catalogue does.
constexpr std::array<Preset, PresetCount> Catalogue{{
    // 0: Sierpinski triangle. Map 4 repeats map 3 but has probability 0, so it is never chosen.
    {{{{0.5, 0, 0, 0.5, 1, 1}, {0.5, 0, 0, 0.5, 50, 1}, {0.5, 0, 0, 0.5, 50, 50}, {0.5, 0, 0, 0.5, 50, 50}}},
     {0.333, 0.333, 0.334, 0},
     0.0f,
     0.0f,
     0.0f,
     130.0f,
     ViewOrder::HeightThenAspect},
    // 1: fern leaf.
    {{{{0, 0, 0, 0.16, 0, 0},
       {0.85, 0.04, -0.04, 0.85, 0, 1.6},
       {0.2, -0.26, 0.23, 0.22, 0, 1.6},
       {-0.15, 0.28, 0.26, 0.24, 0, 0.44}}},
     {0.01, 0.85, 0.07, 0.07},
     -3.0f,
     -1.0f,
     10.0f,
     12.0f,
     ViewOrder::HeightThenWidth},
    // 2: tree.
    {{{{0, 0, 0, 0.5, 0, 0},
       {0.42, -0.42, 0.42, 0.42, 0, 0.2},
       {0.42, 0.42, -0.42, 0.42, 0, 0.2},
       {0.1, 0.0, 0.0, 0.1, 0, 0.2}}},
     {0.05, 0.4, 0.4, 0.15},
     -0.3f,
     -0.05f,
     0.0f,
     0.55f,
     ViewOrder::HeightThenAspect},
    // 3: square.
    {{{{0.5, 0, 0, 0.5, 1, 1},
       {0.5, 0.0, 0.0, 0.5, 50, 1.0},
       {0.5, 0.0, 0.0, 0.5, 1, 50},
       {0.5, 0.0, 0.0, 0.5, 50, 50}}},
     {0.25, 0.25, 0.25, 0.25},
     0.0f,
     0.0f,
     0.0f,
     130.0f,
     ViewOrder::HeightThenAspect},
    // 4: snail: the fern with a stronger twist in map 2.
    {{{{0, 0, 0, 0.16, 0, 0},
       {0.85, 0.4, -0.4, 0.85, 0, 1.6},
       {0.2, -0.26, 0.23, 0.22, 0, 1.6},
       {-0.15, 0.28, 0.26, 0.24, 0, 0.44}}},
     {0.01, 0.85, 0.07, 0.07},
     -1.2f,
     1.0f,
     12.0f,
     9.0f,
     ViewOrder::WidthThenHeight},
    // 5: pug: the tree with another stem map.
    {{{{0.5, 0, 0, 0.16, 0, 0},
       {0.42, -0.42, 0.42, 0.42, 0, 0.2},
       {0.42, 0.42, -0.42, 0.42, 0, 0.2},
       {0.1, 0.0, 0.0, 0.1, 0, 0.2}}},
     {0.05, 0.4, 0.4, 0.15},
     -0.3f,
     -0.05f,
     0.7f,
     0.55f,
     ViewOrder::HeightThenWidth},
    // 6: leaf, in a rectangle whose vertical axis points up.
    {{{{0, 0, 0, 0.9, 0.6, 0.45}, {0, 0, 0, 0.3, 0.6, 0.45}, {0, -0.3, 0, 0.3, 0.4, 0.6}, {0, 0.3, 0, 0.3, 0.4, 0.3}}},
     {0.25, 0.25, 0.25, 0.25},
     -0.5f,
     -8.0f,
     4.0f,
     -12.0f,
     ViewOrder::HeightThenWidth},
}};

} // namespace

std::span<const Preset, PresetCount> presetCatalogue()
{
    return Catalogue;
}

float aspectWidth(float scaleHeight)
{
    return float(double(scaleHeight) * 293.0 / 229.0);
}

void applyPreset(int position, MapSet &maps, DrawingSurface &surface)
{
    if (position < 0 || position >= PresetCount)
        return;
    const Preset &preset = Catalogue[std::size_t(position)];

    for (int k = 1; k <= 4; ++k) {
        const PresetMap &map = preset.maps[std::size_t(k - 1)];
        maps.a[k] = map.a;
        maps.b[k] = map.b;
        maps.c[k] = map.c;
        maps.d[k] = map.d;
        maps.e[k] = map.e;
        maps.f[k] = map.f;
    }
    maps.p1 = preset.probabilities[0];
    maps.p2 = preset.probabilities[1];
    maps.p3 = preset.probabilities[2];
    maps.p4 = preset.probabilities[3];

    surface.setScaleLeft(preset.scaleLeft);
    surface.setScaleTop(preset.scaleTop);
    switch (preset.viewOrder) {
    case ViewOrder::HeightThenWidth:
        surface.setScaleHeight(preset.scaleHeight);
        surface.setScaleWidth(preset.scaleWidth);
        break;
    case ViewOrder::WidthThenHeight:
        surface.setScaleWidth(preset.scaleWidth);
        surface.setScaleHeight(preset.scaleHeight);
        break;
    case ViewOrder::HeightThenAspect:
        surface.setScaleHeight(preset.scaleHeight);
        // The width follows the height the surface actually holds, read back.
        surface.setScaleWidth(aspectWidth(surface.ScaleHeight()));
        break;
    }
}

PresetViewWindow presetViewWindow(int position)
{
    const Preset &preset = Catalogue[std::size_t(position)];
    const float width
        = preset.viewOrder == ViewOrder::HeightThenAspect ? aspectWidth(preset.scaleHeight) : preset.scaleWidth;
    return {preset.scaleLeft, preset.scaleTop, width, preset.scaleHeight};
}

const char *presetAlias(int position)
{
    static constexpr std::array<const char *, PresetCount> Aliases{"triangle", "fern", "tree", "square",
                                                                   "snail",    "pug",  "leaf"};
    return Aliases[std::size_t(position)];
}

namespace {

// The text with each Cyrillic р (U+0440) written as a Latin p, and Р (U+0420) as P: the list's
// texts mix the two, and nobody can see which one they type.
std::string latinEr(const std::string &text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\xd1' && i + 1 < text.size() && text[i + 1] == '\x80') {
            result += 'p';
            ++i;
        } else if (text[i] == '\xd0' && i + 1 < text.size() && text[i + 1] == '\xa0') {
            result += 'P';
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

} // namespace

std::optional<int> presetPosition(const std::string &text)
{
    for (int i = 0; i < PresetCount; ++i) {
        if (text == std::to_string(i) || sameNameIgnoringCase(latinEr(text), latinEr(PresetListTexts[std::size_t(i)]))
            || asciiLower(text) == presetAlias(i))
            return i;
    }
    return std::nullopt;
}
