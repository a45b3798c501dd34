#include "palette.h"

#include "palettetables.h"
#include "plaintext.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <stdexcept>
#include <utility>

namespace {

struct NamedTable
{
    std::string_view name;
    const std::array<ColourF, 256> *colours;
};

// In the order of Palette::names(): the default first.
const std::array<NamedTable, 5> NamedTables{{
    {"viridis", &PaletteTables::Viridis},
    {"magma", &PaletteTables::Magma},
    {"inferno", &PaletteTables::Inferno},
    {"plasma", &PaletteTables::Plasma},
    {"cividis", &PaletteTables::Cividis},
}};

constexpr std::string_view Utf8Bom = "\xEF\xBB\xBF";
constexpr std::size_t ReadPiece = 64 * 1024;

[[noreturn]] void fail(const std::string &path, std::size_t line, const std::string &reason)
{
    throw PaletteError(path + ":" + std::to_string(line) + ": " + reason);
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The bytes from `in`'s position to its end. Reading stops one byte past the bound, so that a
// huge file or an endless stream costs no more than the bound.
std::string readBounded(std::istream &in, const std::string &path)
{
    static_assert(PaletteFileMaxBytes == std::size_t(1) << 20, "the message names the bound");
    const auto tooLarge = [&] { return PaletteError(path + ": is larger than 1 MiB"); };
    std::streambuf *buffer = in.rdbuf();
    if (!buffer)
        throw PaletteError(path + ": cannot be read");

    // A file tells its size: a large one is refused before any of it is read.
    const std::streampos start = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
    if (start != std::streampos(-1)) {
        const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
        if (buffer->pubseekpos(start, std::ios::in) != start)
            throw PaletteError(path + ": cannot be read");
        if (end != std::streampos(-1)
            && std::streamoff(end) - std::streamoff(start) > std::streamoff(PaletteFileMaxBytes))
            throw tooLarge();
    }

    std::string text;
    std::string piece(ReadPiece, '\0');
    while (in) {
        in.read(piece.data(), std::streamsize(std::min(ReadPiece, PaletteFileMaxBytes + 1 - text.size())));
        const auto count = std::size_t(in.gcount());
        if (count == 0)
            break;
        text.append(piece.data(), count);
        if (text.size() > PaletteFileMaxBytes)
            throw tooLarge();
    }
    if (in.bad())
        throw PaletteError(path + ": cannot be read");
    return text;
}

// A whole number from 0 to 255 at the start of `text`, which it then leaves after the digits.
std::optional<std::uint8_t> takeChannel(std::string_view &text)
{
    std::size_t digits = 0;
    unsigned value = 0;
    while (digits < text.size() && text[digits] >= '0' && text[digits] <= '9') {
        value = value * 10 + unsigned(text[digits] - '0');
        // Stop early, so that a long run of digits cannot overflow.
        if (value > 255)
            return std::nullopt;
        ++digits;
    }
    if (digits == 0)
        return std::nullopt;
    text.remove_prefix(digits);
    return std::uint8_t(value);
}

// A colour line: three channels separated by blanks, then nothing or a blank and a name.
std::optional<Rgb> parseColourLine(std::string_view line)
{
    std::array<std::uint8_t, 3> channels{};
    for (std::size_t i = 0; i < channels.size(); ++i) {
        // Digits are taken greedily, so whatever follows a number is a blank or a fault.
        line = trimmed(line, isSpaceOrTab);
        const std::optional<std::uint8_t> channel = takeChannel(line);
        if (!channel)
            return std::nullopt;
        channels[i] = *channel;
    }
    if (!line.empty() && !isSpaceOrTab(line.front()))
        return std::nullopt;
    return Rgb{channels[0], channels[1], channels[2]};
}

std::optional<int> hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return std::nullopt;
}

struct NamedColour
{
    std::string_view name;
    Rgb colour;
};

const std::array<NamedColour, 20> NamedColours{{
    {"white", {255, 255, 255}},  {"black", {0, 0, 0}},       {"red", {255, 0, 0}},      {"green", PlotColour},
    {"blue", {0, 0, 255}},       {"yellow", {255, 255, 0}},  {"cyan", {0, 255, 255}},   {"aqua", {0, 255, 255}},
    {"magenta", {255, 0, 255}},  {"fuchsia", {255, 0, 255}}, {"gray", {128, 128, 128}}, {"grey", {128, 128, 128}},
    {"silver", {192, 192, 192}}, {"maroon", {128, 0, 0}},    {"olive", {128, 128, 0}},  {"lime", {0, 255, 0}},
    {"navy", {0, 0, 128}},       {"purple", {128, 0, 128}},  {"teal", {0, 128, 128}},   {"orange", {255, 165, 0}},
}};

} // namespace

ColourF toColourF(Rgb colour)
{
    return ColourF{colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0};
}

Palette::Palette(std::vector<ColourF> colours)
    : m_colours(std::move(colours))
{
}

std::optional<Palette> Palette::named(std::string_view name)
{
    for (const NamedTable &table : NamedTables) {
        if (table.name == name)
            return Palette(std::vector<ColourF>(table.colours->begin(), table.colours->end()));
    }
    return std::nullopt;
}

const std::vector<std::string> &Palette::names()
{
    static const std::vector<std::string> list = [] {
        std::vector<std::string> result;
        for (const NamedTable &table : NamedTables)
            result.emplace_back(table.name);
        return result;
    }();
    return list;
}

Palette Palette::fromGimpPalette(std::istream &in, const std::string &path)
{
    static_assert(PaletteLineMaxBytes == 4096 && PaletteMaxColours == 65536, "the messages name the bounds");
    const std::string text = readBounded(in, path);
    std::string_view rest = text;
    if (startsWith(rest, Utf8Bom))
        rest.remove_prefix(Utf8Bom.size());

    std::vector<ColourF> colours;
    std::size_t lineNumber = 0;
    bool more = !rest.empty();
    // An empty file still has a first line, which is not "GIMP Palette".
    if (!more)
        fail(path, 1, "not a GIMP palette (the first line must be \"GIMP Palette\")");
    while (more) {
        ++lineNumber;
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        more = end != std::string_view::npos && end + 1 < rest.size();
        if (end != std::string_view::npos)
            rest.remove_prefix(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.size() > PaletteLineMaxBytes)
            fail(path, lineNumber, "the line is longer than 4096 bytes");

        const std::string_view content = trimmed(line, isSpaceOrTab);
        if (lineNumber == 1) {
            if (content != "GIMP Palette")
                fail(path, 1, "not a GIMP palette (the first line must be \"GIMP Palette\")");
            continue;
        }
        if (content.empty() || content.front() == '#')
            continue;
        // The header's fields describe the file for GIMP's editor; the colours alone make the
        // palette.
        if (colours.empty() && (startsWith(content, "Name:") || startsWith(content, "Columns:")))
            continue;
        const std::optional<Rgb> colour = parseColourLine(content);
        if (!colour)
            fail(path, lineNumber, "expected three numbers from 0 to 255 (red green blue)");
        if (colours.size() == PaletteMaxColours)
            fail(path, lineNumber, "more than 65536 colours");
        colours.push_back(toColourF(*colour));
    }
    if (colours.empty())
        throw PaletteError(path + ": holds no colours");
    return Palette(std::move(colours));
}

Palette Palette::fromColours(std::vector<ColourF> colours)
{
    if (colours.empty())
        throw std::invalid_argument("a palette needs at least one colour");
    return Palette(std::move(colours));
}

Palette Palette::single(ColourF colour)
{
    return Palette(std::vector<ColourF>{colour});
}

Palette Palette::part(double from, double to) const
{
    Palette result = *this;
    // A part of a part is a part of the whole.
    result.m_from = m_from + (m_to - m_from) * from;
    result.m_to = m_from + (m_to - m_from) * to;
    return result;
}

std::optional<PalettePart> parsePalettePart(std::string_view word)
{
    const std::size_t colon = word.rfind(':');
    if (colon == std::string_view::npos)
        return PalettePart{std::string(word)};
    const std::string_view ending = word.substr(colon + 1);
    const std::string name(word.substr(0, colon));
    if (ending == "reverse")
        return PalettePart{name, 1, 0};
    const bool looksLikeAPart = !ending.empty() && ending.find_first_not_of("0123456789.-") == std::string_view::npos;
    if (!looksLikeAPart)
        return PalettePart{std::string(word)};
    const std::size_t dash = ending.find('-');
    const auto number = [](std::string_view text, double &value) {
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return !text.empty() && error == std::errc() && end == text.data() + text.size() && value >= 0 && value <= 1;
    };
    double from = 0;
    double to = 0;
    if (dash == std::string_view::npos || name.empty() || !number(ending.substr(0, dash), from)
        || !number(ending.substr(dash + 1), to) || from == to)
        return std::nullopt;
    return PalettePart{name, from, to};
}

ColourF Palette::at(std::uint32_t shade) const
{
    const std::size_t last = m_colours.size() - 1;
    if (last == 0)
        return m_colours.front();
    if (m_from != 0 || m_to != 1) {
        // The shade's place in the part, as a shade of the whole: rounded to a whole shade, so
        // that the colours below are found as for any other.
        const double place = m_from + (m_to - m_from) * (double(shade) / double(ShadeOne));
        shade = std::uint32_t(std::clamp(place, 0.0, 1.0) * double(ShadeOne) + 0.5);
    }
    // Where the shade falls among the colours, in whole numbers: the colour index and the
    // remainder are exact, and so is the fraction, since ShadeOne is a power of two. A shade past
    // ShadeOne falls past the last colour (at most 2^32 · 65535, well inside 64 bits).
    const std::uint64_t position = std::uint64_t(shade) * last;
    const std::size_t index = std::size_t(position >> ShadeBits);
    if (index >= last)
        return m_colours.back();
    const double along = double(position & (ShadeOne - 1)) / double(ShadeOne);
    const ColourF &from = m_colours[index];
    const ColourF &to = m_colours[index + 1];
    // from + (to - from) · along: exactly `from` at a colour, and rounded the same everywhere
    // since the build forbids contracting it into a fused multiply-add.
    const auto mix = [along](double a, double b) { return a + (b - a) * along; };
    return ColourF{mix(from.red, to.red), mix(from.green, to.green), mix(from.blue, to.blue)};
}

std::size_t Palette::size() const
{
    return m_colours.size();
}

std::optional<ColourF> parseColour(std::string_view text)
{
    if (text.size() == 7 && text.front() == '#') {
        std::array<std::uint8_t, 3> channels{};
        for (std::size_t i = 0; i < channels.size(); ++i) {
            const std::optional<int> high = hexDigit(text[1 + 2 * i]);
            const std::optional<int> low = hexDigit(text[2 + 2 * i]);
            if (!high || !low)
                return std::nullopt;
            channels[i] = std::uint8_t(*high * 16 + *low);
        }
        return toColourF(Rgb{channels[0], channels[1], channels[2]});
    }
    for (const NamedColour &named : NamedColours) {
        if (equalIgnoringCase(text, named.name))
            return toColourF(named.colour);
    }
    return std::nullopt;
}

std::string colourText(const ColourF &colour)
{
    for (const NamedColour &named : NamedColours)
        if (toColourF(named.colour) == colour)
            return std::string(named.name);
    const auto byte = [](double value) { return unsigned(std::floor(std::clamp(value, 0.0, 1.0) * 255 + 0.5)); };
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", byte(colour.red), byte(colour.green), byte(colour.blue));
    return text;
}
