#pragma once

// The window description: what Form1 and its controls are made of when the program starts,
// in twips (1/1440 inch) as it was laid out. At 96 dots per inch a pixel is 15 twips.

#include "presetcatalogue.h"
#include "renderer.h"

#include <array>
#include <cstdint>

namespace FormDescription {

inline constexpr int TwipsPerPixel = 15;

struct Rect
{
    int left;
    int top;
    int width;
    int height;
};

struct Font
{
    const char *family;
    double pointSize;
};

inline constexpr const char *Caption = "Form1";
// The inner (client) area of the window.
inline constexpr int ClientWidth = 5760;
inline constexpr int ClientHeight = 3990;

// The window's font, used by every control that has none of its own.
inline constexpr Font WindowFont{"Arial", 8.25};
// The buttons' and the list's font.
inline constexpr Font ControlFont{"MS Sans Serif", 8.25};

// The controls, in the order they are created, with their tab index.
inline constexpr Rect Pict1{0, 0, 4455, 3495};
inline constexpr int Pict1TabIndex = 6;
inline constexpr Rect Text1{1320, 3600, 810, 315};
inline constexpr int Text1TabIndex = 4;
inline constexpr Rect UpDown1{2160, 3600, 240, 360};
inline constexpr int UpDown1TabIndex = 3;
inline constexpr Rect Command2{4680, 2640, 855, 375};
inline constexpr int Command2TabIndex = 2;
inline constexpr Rect Combo1{2640, 3600, 2895, 315};
inline constexpr int Combo1TabIndex = 1;
inline constexpr Rect Command1{4800, 3120, 735, 375};
inline constexpr int Command1TabIndex = 0;
inline constexpr Rect Label1{0, 3600, 1335, 255};
inline constexpr int Label1TabIndex = 5;

inline constexpr const char *Command2Caption = "Refresh";
inline constexpr const char *Command1Caption = "Выход";
inline constexpr const char *Label1Caption = "Число итераций:";

// The spinner's settings.
inline constexpr std::int32_t UpDown1Value = 10000;
inline constexpr std::int32_t UpDown1Increment = RefreshPeriod;
inline constexpr std::int32_t UpDown1Minimum = 0;
inline constexpr std::int32_t UpDown1Maximum = 100000;

// The fractals of the list, in the order of the preset catalogue; the list is not sorted.
inline constexpr std::array<const char *, PresetCount> Combo1Entries = PresetListTexts;

constexpr int pixels(int twips)
{
    return twips / TwipsPerPixel;
}

} // namespace FormDescription
