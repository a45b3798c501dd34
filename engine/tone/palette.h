#pragma once

// The colours of zarnik1-render's pictures: a palette maps a colour coordinate (0 to ShadeOne, see
// accumulator.h) to a colour, and a background is a colour by name or #rrggbb.
//
// A palette is a list of colours spread evenly over the coordinates, the first at 0 and the last
// at ShadeOne, with straight lines between neighbours. The named palettes are the colour maps
// viridis, magma, inferno and plasma by Nathaniel J. Smith, Stéfan van der Walt and Eric Firing,
// and cividis by Jamie R. Nuñez, Christopher R. Anderton and Ryan S. Renslow, as published with
// matplotlib (the tables are in palettetables.cpp, made by tools/palette_tables.py); their authors
// released the first four under CC0 1.0. Any other palette comes from a GIMP palette file.
//
// Colours here are doubles from 0 to 1 per channel, as encoded (sRGB values, not linear light),
// and every result is the same to the bit on every machine: only + - * / in a fixed order.

#include "accumulator.h"
#include "colour.h"

#include <cstddef>
#include <cstdint>
#include <istream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// A colour as the palettes compute it: 0 to 1 each.
struct ColourF
{
    double red = 0;
    double green = 0;
    double blue = 0;

    friend bool operator==(const ColourF &, const ColourF &) = default;
};

// An eight-bit colour as 0 to 1 (each value / 255).
ColourF toColourF(Rgb colour);

// A palette file that cannot be used. what() is the whole one-line message, "FILE:LINE: reason",
// or "FILE: reason" when the fault is the whole file's.
class PaletteError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The bounds on a palette file, which is user input.
inline constexpr std::size_t PaletteFileMaxBytes = std::size_t(1) << 20;
inline constexpr std::size_t PaletteLineMaxBytes = 4096;
inline constexpr std::size_t PaletteMaxColours = 65536;

class Palette
{
public:
    // The palette called `name`, exactly as names() spells it; nullopt for any other name.
    static std::optional<Palette> named(std::string_view name);
    // The names of the named palettes, the default (viridis) first.
    static const std::vector<std::string> &names();

    // The colours of a GIMP palette file, in the file's order, read from `in`'s position to its
    // end; `path` names the file in messages. The file is text:
    //   GIMP Palette                   the first line (after a UTF-8 byte-order mark, if any)
    //   Name: Warm                     optional, before the first colour
    //   Columns: 4                     optional, before the first colour
    //   # a comment
    //   255 128   0   Orange           red green blue from 0 to 255, then an optional name
    // with blank lines anywhere, spaces or tabs between the fields and LF or CRLF line ends.
    // Throws PaletteError at the first fault:
    //   "FILE: is larger than 1 MiB"  (told at once when the stream can tell its size)
    //   "FILE:LINE: the line is longer than 4096 bytes"
    //   "FILE:1: not a GIMP palette (the first line must be "GIMP Palette")"
    //   "FILE:LINE: expected three numbers from 0 to 255 (red green blue)"
    //   "FILE:LINE: more than 65536 colours"
    //   "FILE: holds no colours"
    //   "FILE: cannot be read"
    // A single colour is a palette: every coordinate gets it.
    static Palette fromGimpPalette(std::istream &in, const std::string &path);

    // The palette of one colour, as --colour gives it.
    static Palette single(ColourF colour);
    // The palette of these colours, spread evenly; at least one.
    static Palette fromColours(std::vector<ColourF> colours);
    // Its colours, first to last, whatever part of them it spans.
    const std::vector<ColourF> &colours() const { return m_colours; }

    // The part of this palette from `from` to `to` (0 is its first colour, 1 its last), spread over
    // the whole range of shades; `from` above `to` runs it backwards. Both are 0 to 1.
    Palette part(double from, double to) const;

    // The colour at `shade`, from 0 (the first colour) to ShadeOne (the last); a larger shade is
    // taken as ShadeOne.
    ColourF at(std::uint32_t shade) const;
    // How many colours the palette holds, at least one.
    std::size_t size() const;

private:
    explicit Palette(std::vector<ColourF> colours);

    std::vector<ColourF> m_colours;
    // The part of the colours the shades span.
    double m_from = 0;
    double m_to = 1;
};

// A --palette word: a palette's name or file, then, after a colon, the part of it to use,
// FROM-TO with FROM and TO from 0 to 1 (0.2-1 leaves out its darkest fifth of a dark-first palette;
// 1-0 runs it backwards), or "reverse" for 1-0. `name` is the whole word where it has no such
// ending, so a file name with a colon of its own is still found.
struct PalettePart
{
    std::string name;
    double from = 0;
    double to = 1;
};
// nullopt where the ending after the last colon looks like a part (digits, a dash or "reverse")
// but is not one.
std::optional<PalettePart> parsePalettePart(std::string_view word);

// A colour as the user writes it: "#rrggbb" in hexadecimal digits of either case, or one of the
// basic HTML colour names white, black, red, green (#008000, the window's green), blue, yellow,
// cyan or aqua, magenta or fuchsia, gray or grey, silver, maroon, olive, lime, navy, purple and
// teal, or orange, in any case. nullopt for anything else, surrounding spaces included.
std::optional<ColourF> parseColour(std::string_view text);

// The colour as parseColour() reads it back: its name when it has one, else "#rrggbb".
std::string colourText(const ColourF &colour);
