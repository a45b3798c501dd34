#pragma once

#include "colour.h"

#include <cstdint>
#include <optional>
#include <span>

// A point in the user coordinates of a drawing surface, already rounded to single precision.
struct UserPoint
{
    float x = 0;
    float y = 0;

    friend bool operator==(const UserPoint &, const UserPoint &) = default;
};

// Where a user point falls on a surface whose user rectangle starts at (left, top), with these
// pixels per user unit: its column and row, before they are cut to whole pixels. Every surface
// maps points this one way, so that a band of a picture gets the pixels the whole picture has.
struct PixelPosition
{
    double column;
    double row;
};

inline PixelPosition pixelPosition(UserPoint point, double left, double top, double perUnitX, double perUnitY)
{
    return {(double(point.x) - left) * perUnitX, (double(point.y) - top) * perUnitY};
}

// The pixels of a surface that is an image in memory, each 0xffRRGGBB, with the mapping of user
// points onto them as it stands. Plotting through it is the same as PSetMany, without a call per
// batch of points; it holds while the surface is neither resized nor given a new user rectangle.
struct PixelTarget
{
    // Rows are `stride` pixels apart; `width` x `height` of them take points.
    std::uint32_t *pixels = nullptr;
    int stride = 0;
    int width = 0;
    int height = 0;
    double left = 0;
    double top = 0;
    double perUnitX = 1;
    double perUnitY = 1;

    // Colours the pixel under `point`; a point outside the image, or not a number, draws nothing.
    void plot(UserPoint point, std::uint32_t value) const
    {
        const auto [column, row] = pixelPosition(point, left, top, perUnitX, perUnitY);
        // One branch for both axes; NaN fails every comparison.
        if ((column >= 0.0) & (column < double(width)) & (row >= 0.0) & (row < double(height)))
            pixels[std::ptrdiff_t(int(row)) * stride + int(column)] = value;
    }
};

// The picture box as the fractal engine sees it.
//
// The surface shows the user rectangle whose top-left corner is (ScaleLeft, ScaleTop), ScaleWidth
// across and ScaleHeight down, stretched over its whole drawing area; a negative extent runs that
// axis the other way. Reading a scale property gives the value last written. Until one is written
// the unit is the pixel of the drawing area.
//
// Points go to a persistent backing image; the window shows it at Refresh and at every repaint.
class DrawingSurface
{
public:
    virtual ~DrawingSurface() = default;

    virtual float ScaleLeft() const = 0;
    virtual float ScaleTop() const = 0;
    virtual float ScaleWidth() const = 0;
    virtual float ScaleHeight() const = 0;
    virtual void setScaleLeft(float value) = 0;
    virtual void setScaleTop(float value) = 0;
    virtual void setScaleWidth(float value) = 0;
    virtual void setScaleHeight(float value) = 0;

    // Erases all drawing to the background colour.
    virtual void Cls() = 0;

    // Colours the pixel under the user point (x, y). A point outside the user rectangle (or one
    // that is not a finite number) draws nothing and is no error.
    virtual void PSet(float x, float y, Rgb colour) = 0;

    // The same as PSet for each point in turn. Surfaces override it to take a whole stretch of
    // points at once; the result must be the same as the calls one by one.
    virtual void PSetMany(std::span<const UserPoint> points, Rgb colour)
    {
        for (const UserPoint &point : points)
            PSet(point.x, point.y, colour);
    }

    // The surface's pixels, when it is an image in memory that may be written directly.
    virtual std::optional<PixelTarget> pixelTarget() { return std::nullopt; }
};
