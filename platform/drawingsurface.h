#pragma once

#include "colour.h"

#include <span>

// A point in the user coordinates of a drawing surface, already rounded to single precision.
struct UserPoint
{
    float x = 0;
    float y = 0;

    friend bool operator==(const UserPoint &, const UserPoint &) = default;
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
};
