#pragma once

// A picture as zarnik1-render writes it, and what a drawing with a checkpoint ends with when a signal
// stops it.

#include <cstdint>
#include <stdexcept>
#include <string>

// A finished picture, read a row of samples at a time as the PNG file stores them: RGB, or RGBA
// with --transparent, of 8 or 16 bits. A picture in bands draws each band after the first as its
// first row is asked for: rows must be asked for in order.
class Picture
{
public:
    virtual ~Picture() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Fills the picture's rowBytes() bytes.
    virtual void row(int y, std::uint8_t *samples) = 0;
    // Once the PNG file is written whole.
    virtual void finished() { }
};

// A drawing that keeps a checkpoint, stopped by a signal once the checkpoint was saved.
class Stopped : public std::runtime_error
{
public:
    Stopped(int signal, const std::string &checkpoint)
        : std::runtime_error("stopped; started again with the same options, the drawing goes on from " + checkpoint)
        , m_signal(signal)
    {
    }
    int signal() const { return m_signal; }

private:
    int m_signal;
};

// A picture drawn in `count` bands of `rows` rows, the last maybe fewer. Every band draws all the
// points and keeps the hits that fall in it (and in the rows its shading reaches beyond it), so
// that the picture is the same bytes in any number of bands.
struct BandPlan
{
    int rows = 0;
    int count = 1;

    friend bool operator==(const BandPlan &, const BandPlan &) = default;
};
