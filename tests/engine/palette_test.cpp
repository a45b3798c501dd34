#include "palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <optional>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

// Found by argument-dependent lookup, so beside ColourF rather than in the unnamed namespace.
void PrintTo(const ColourF &colour, std::ostream *out)
{
    out->precision(17);
    *out << "{" << colour.red << ", " << colour.green << ", " << colour.blue << "}";
}

namespace {

using namespace std::literals;

Palette gimp(const std::string &text)
{
    std::istringstream in(text);
    return Palette::fromGimpPalette(in, "warm.gpl");
}

// The message a palette file is refused with, or "" when it is read.
std::string refusal(std::istream &in)
{
    try {
        Palette::fromGimpPalette(in, "warm.gpl");
    } catch (const PaletteError &error) {
        return error.what();
    }
    return "";
}

std::string refusal(const std::string &text)
{
    std::istringstream in(text);
    return refusal(in);
}

// Each colour of the palette, as the colour coordinate of each colour's place gives it back.
std::vector<ColourF> coloursOf(const Palette &palette)
{
    std::vector<ColourF> colours;
    const std::size_t last = palette.size() - 1;
    for (std::size_t i = 0; i <= last; ++i) {
        // Colour i sits at i/last, which is a whole shade only at the ends and where last divides
        // i · ShadeOne; the palettes below keep to sizes where every place is whole.
        colours.push_back(palette.at(last == 0 ? 0 : std::uint32_t(i * ShadeOne / last)));
    }
    return colours;
}

// ---- The named palettes -------------------------------------------------------------------------

// The published values at both ends and the two entries either side of the middle, as matplotlib
// prints them: a wrong table, a table out of order or one shifted by a row fails here.
struct NamedCase
{
    const char *name;
    ColourF first;
    ColourF entry127;
    ColourF entry128;
    ColourF last;
};

void PrintTo(const NamedCase &row, std::ostream *out)
{
    *out << row.name;
}

class NamedPaletteTest : public testing::TestWithParam<NamedCase>
{
};

TEST_P(NamedPaletteTest, HoldsThePublishedValues)
{
    const NamedCase &row = GetParam();
    const std::optional<Palette> palette = Palette::named(row.name);
    ASSERT_TRUE(palette);
    EXPECT_EQ(palette->size(), 256u);
    EXPECT_EQ(palette->at(0), row.first);
    EXPECT_EQ(palette->at(ShadeOne), row.last);
    // The middle coordinate lies half way between entries 127 and 128.
    const ColourF middle = palette->at(ShadeOne / 2);
    EXPECT_DOUBLE_EQ(middle.red, (row.entry127.red + row.entry128.red) / 2);
    EXPECT_DOUBLE_EQ(middle.green, (row.entry127.green + row.entry128.green) / 2);
    EXPECT_DOUBLE_EQ(middle.blue, (row.entry127.blue + row.entry128.blue) / 2);
}

INSTANTIATE_TEST_SUITE_P(Palettes, NamedPaletteTest,
                         testing::Values(NamedCase{"viridis",
                                                   {0.267004, 0.004874, 0.329415},
                                                   {0.128729, 0.563265, 0.551229},
                                                   {0.127568, 0.566949, 0.550556},
                                                   {0.993248, 0.906157, 0.143936}},
                                         NamedCase{"magma",
                                                   {0.001462, 0.000466, 0.013866},
                                                   {0.709962, 0.212797, 0.477201},
                                                   {0.716387, 0.214982, 0.475290},
                                                   {0.987053, 0.991438, 0.749504}},
                                         NamedCase{"inferno",
                                                   {0.001462, 0.000466, 0.013866},
                                                   {0.729909, 0.212759, 0.333861},
                                                   {0.735683, 0.215906, 0.330245},
                                                   {0.988362, 0.998364, 0.644924}},
                                         NamedCase{"plasma",
                                                   {0.050383, 0.029803, 0.527975},
                                                   {0.794549, 0.275770, 0.473117},
                                                   {0.798216, 0.280197, 0.469538},
                                                   {0.940015, 0.975158, 0.131326}},
                                         NamedCase{"cividis",
                                                   {0.000000, 0.135112, 0.304751},
                                                   {0.485141, 0.482451, 0.470384},
                                                   {0.488697, 0.485318, 0.471008},
                                                   {0.995737, 0.909344, 0.217772}}),
                         [](const testing::TestParamInfo<NamedCase> &info) { return std::string(info.param.name); });

TEST(PaletteNames, ListsTheDefaultFirstAndOnlyExactNames)
{
    // --help and the messages list these; the first is what a picture gets without --palette.
    EXPECT_EQ(Palette::names(), (std::vector<std::string>{"viridis", "magma", "inferno", "plasma", "cividis"}));
    for (const std::string &name : Palette::names())
        EXPECT_TRUE(Palette::named(name)) << name;
    for (const std::string_view name : {"Viridis"sv, "VIRIDIS"sv, " viridis"sv, "viridis "sv, ""sv, "jet"sv, "gray"sv})
        EXPECT_FALSE(Palette::named(name)) << '"' << name << '"';
}

// ---- The colour at a coordinate -----------------------------------------------------------------

// Palettes of channels 0 and 255 (and one of a single colour, given back as it is), so that the
// values between are exact in binary and each row names the one right answer.
struct AtCase
{
    const char *name;
    const char *colours; // the colour lines of a GIMP palette
    std::uint32_t shade;
    ColourF expected;
};

void PrintTo(const AtCase &row, std::ostream *out)
{
    *out << row.name;
}

class ColourAtTest : public testing::TestWithParam<AtCase>
{
};

TEST_P(ColourAtTest, InterpolatesBetweenNeighbours)
{
    const AtCase &row = GetParam();
    EXPECT_EQ(gimp("GIMP Palette\n"s + row.colours).at(row.shade), row.expected);
}

constexpr const char *BlackWhite = "0 0 0\n255 255 255\n";
constexpr double JustBelowOne = 1 - 1.0 / ShadeOne;
// Three colours, so that the middle one sits at ShadeOne / 2, and each channel moves differently.
constexpr const char *Three = "0 255 0\n255 0 0\n255 255 255\n";

INSTANTIATE_TEST_SUITE_P(
    PaletteShades, ColourAtTest,
    testing::Values(
        AtCase{"TwoAtStart", BlackWhite, 0, {0, 0, 0}}, AtCase{"TwoHalfWay", BlackWhite, ShadeOne / 2, {0.5, 0.5, 0.5}},
        AtCase{"TwoAtEnd", BlackWhite, ShadeOne, {1, 1, 1}},
        // The step below the end is still between the two, not rounded up to the last colour.
        AtCase{"TwoJustBeforeEnd", BlackWhite, ShadeOne - 1, {JustBelowOne, JustBelowOne, JustBelowOne}},
        AtCase{"PastTheEndIsTheEnd", BlackWhite, ShadeOne + 12345, {1, 1, 1}},
        AtCase{"LargestShadeIsTheEnd", BlackWhite, 0xFFFFFFFFu, {1, 1, 1}}, AtCase{"ThreeAtStart", Three, 0, {0, 1, 0}},
        AtCase{"ThreeHalfWayToMiddle", Three, ShadeOne / 4, {0.5, 0.5, 0}},
        AtCase{"ThreeAtMiddle", Three, ShadeOne / 2, {1, 0, 0}},
        AtCase{"ThreeHalfWayToEnd", Three, 3 * (ShadeOne / 4), {1, 0.5, 0.5}},
        AtCase{"ThreeAtEnd", Three, ShadeOne, {1, 1, 1}}, AtCase{"OneAtStart", "255 165 0\n", 0, {1, 165 / 255.0, 0}},
        AtCase{"OneInside", "255 165 0\n", ShadeOne / 3, {1, 165 / 255.0, 0}},
        AtCase{"OneAtEnd", "255 165 0\n", ShadeOne, {1, 165 / 255.0, 0}}),
    [](const testing::TestParamInfo<AtCase> &info) { return std::string(info.param.name); });

TEST(ColourAt, GivesTheSameBitsAsEverBefore)
{
    // Pictures are the same to the byte on every machine and in every version, so the rounding of
    // the interpolation is fixed: a + (b - a) · t, unfused. At this shade, of viridis, the same
    // arithmetic in another order, a · (1 - t) + b · t, gives other red and blue bits, and a fused
    // multiply-add other green bits.
    const ColourF colour = Palette::named("viridis")->at(5985);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(colour.red), 0x3fd139f8132ce897u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(colour.green), 0x3f885a8f4a771c98u);
    EXPECT_EQ(std::bit_cast<std::uint64_t>(colour.blue), 0x3fd5a40d7c1bda51u);
}

// ---- Parts of a palette -------------------------------------------------------------------------

// A part of a palette spreads that part over every shade: its ends are the part's ends, a part run
// backwards starts where the palette ends, and a part of a part is a part of the whole.
TEST(PalettePart, SpreadsThePartOverTheShades)
{
    const Palette magma = *Palette::named("magma");
    const Palette upper = magma.part(0.25, 1);
    EXPECT_EQ(upper.at(0), magma.at(ShadeOne / 4));
    EXPECT_EQ(upper.at(ShadeOne), magma.at(ShadeOne));
    EXPECT_EQ(upper.at(ShadeOne / 3), magma.at(ShadeOne / 4 + ShadeOne / 4));
    const Palette reversed = magma.part(1, 0);
    EXPECT_EQ(reversed.at(0), magma.at(ShadeOne));
    EXPECT_EQ(reversed.at(ShadeOne), magma.at(0));
    EXPECT_EQ(reversed.at(ShadeOne / 4), magma.at(ShadeOne / 4 * 3));
    EXPECT_EQ(upper.part(1, 0).at(ShadeOne), magma.at(ShadeOne / 4));
    // The whole palette is the palette, to the bit.
    for (std::uint32_t shade : {0u, 5985u, ShadeOne / 3, ShadeOne})
        EXPECT_EQ(magma.part(0, 1).at(shade), magma.at(shade)) << shade;
}

struct PartCase
{
    const char *word;
    std::optional<PalettePart> part;
};

void PrintTo(const PartCase &row, std::ostream *out)
{
    *out << row.word;
}

class PalettePartWordTest : public testing::TestWithParam<PartCase>
{
};

TEST_P(PalettePartWordTest, ReadsTheEnding)
{
    const std::optional<PalettePart> part = parsePalettePart(GetParam().word);
    ASSERT_EQ(part.has_value(), GetParam().part.has_value());
    if (!part)
        return;
    EXPECT_EQ(part->name, GetParam().part->name);
    EXPECT_EQ(part->from, GetParam().part->from);
    EXPECT_EQ(part->to, GetParam().part->to);
}

INSTANTIATE_TEST_SUITE_P(Words, PalettePartWordTest,
                         testing::Values(PartCase{"magma", PalettePart{"magma", 0, 1}},
                                         PartCase{"magma:0.2-1", PalettePart{"magma", 0.2, 1}},
                                         PartCase{"inferno:reverse", PalettePart{"inferno", 1, 0}},
                                         PartCase{"warm.gpl:1-.5", PalettePart{"warm.gpl", 1, 0.5}},
                                         // A colon of the file's own name.
                                         PartCase{"c:/palettes/warm.gpl", PalettePart{"c:/palettes/warm.gpl", 0, 1}},
                                         PartCase{"a:b.gpl", PalettePart{"a:b.gpl", 0, 1}},
                                         PartCase{"magma:0.5-0.5", std::nullopt}, PartCase{"magma:0-2", std::nullopt},
                                         PartCase{"magma:0.2", std::nullopt}, PartCase{"magma:-1", std::nullopt},
                                         PartCase{"magma:0.1-0.2-0.3", std::nullopt}, PartCase{":0-1", std::nullopt}));

// ---- GIMP palette files -------------------------------------------------------------------------

struct GoodGimpCase
{
    const char *name;
    std::string_view text;
    std::vector<Rgb> colours;
};

void PrintTo(const GoodGimpCase &row, std::ostream *out)
{
    *out << row.name;
}

class GoodGimpTest : public testing::TestWithParam<GoodGimpCase>
{
};

TEST_P(GoodGimpTest, ReadsEveryColourInOrder)
{
    const GoodGimpCase &row = GetParam();
    const Palette palette = gimp(std::string(row.text));
    ASSERT_EQ(palette.size(), row.colours.size());
    std::vector<ColourF> expected;
    for (Rgb colour : row.colours)
        expected.push_back(toColourF(colour));
    EXPECT_EQ(coloursOf(palette), expected);
}

INSTANTIATE_TEST_SUITE_P(
    PaletteGimpFiles, GoodGimpTest,
    testing::Values(
        GoodGimpCase{"Bare", "GIMP Palette\n0 0 0\n255 255 255\n", {{0, 0, 0}, {255, 255, 255}}},
        // As GIMP writes them: a header, right-aligned numbers and a tab before each name.
        GoodGimpCase{"AsGimpWritesIt",
                     "GIMP Palette\nName: Warm\nColumns: 4\n#\n"
                     "255   0   0\tRed\n255 128   0\tOrange 2\n  0   0 255\tUntitled\n",
                     {{255, 0, 0}, {255, 128, 0}, {0, 0, 255}}},
        GoodGimpCase{"CommentsAndBlankLinesAnywhere",
                     "GIMP Palette\n\n# first\n  # indented\n1 2 3\n\n\t\n# between\n4 5 6\n# last\n",
                     {{1, 2, 3}, {4, 5, 6}}},
        GoodGimpCase{
            "CrLf", "GIMP Palette\r\nName: Warm\r\n10 20 30\r\n40 50 60 Dusk\r\n", {{10, 20, 30}, {40, 50, 60}}},
        GoodGimpCase{"ByteOrderMark", "\xEF\xBB\xBFGIMP Palette\n7 8 9\n", {{7, 8, 9}}},
        GoodGimpCase{"TabsAndManySpaces", "GIMP Palette\n\t1\t\t2 \t 3\t\n", {{1, 2, 3}}},
        GoodGimpCase{"LeadingZeros", "GIMP Palette\n007 0255 000\n", {{7, 255, 0}}},
        GoodGimpCase{"NoLineEndAtTheEnd", "GIMP Palette\n1 1 1\n2 2 2", {{1, 1, 1}, {2, 2, 2}}},
        GoodGimpCase{"TrailingBlanksOnTheFirstLine", "GIMP Palette \t\r\n3 3 3\n", {{3, 3, 3}}},
        // The same colour twice is two places on the ramp, not one.
        GoodGimpCase{"RepeatedColour", "GIMP Palette\n9 9 9\n9 9 9\n0 0 0\n", {{9, 9, 9}, {9, 9, 9}, {0, 0, 0}}}),
    [](const testing::TestParamInfo<GoodGimpCase> &info) { return std::string(info.param.name); });

struct BadGimpCase
{
    const char *name;
    std::string_view text;
    std::string message;
};

void PrintTo(const BadGimpCase &row, std::ostream *out)
{
    *out << row.name;
}

class BadGimpTest : public testing::TestWithParam<BadGimpCase>
{
};

TEST_P(BadGimpTest, RefusesWithFileAndLine)
{
    const BadGimpCase &row = GetParam();
    EXPECT_EQ(refusal(std::string(row.text)), row.message);
}

constexpr const char *NotGimp = "warm.gpl:1: not a GIMP palette (the first line must be \"GIMP Palette\")";
constexpr const char *NotThree = "expected three numbers from 0 to 255 (red green blue)";

std::string at(int line, const char *message)
{
    return "warm.gpl:" + std::to_string(line) + ": " + message;
}

INSTANTIATE_TEST_SUITE_P(
    PaletteGimpFiles, BadGimpTest,
    testing::Values(BadGimpCase{"Empty", "", NotGimp}, BadGimpCase{"OnlyAByteOrderMark", "\xEF\xBB\xBF", NotGimp},
                    BadGimpCase{"BlankFirstLine", "\nGIMP Palette\n1 2 3\n", NotGimp},
                    BadGimpCase{"OtherCase", "gimp palette\n1 2 3\n", NotGimp},
                    BadGimpCase{"OtherFormat", "JASC-PAL\n0100\n1\n1 2 3\n", NotGimp},
                    BadGimpCase{"Utf16", "\xFF\xFEG\0I\0M\0P\0"sv, NotGimp},
                    BadGimpCase{"HeaderOnly", "GIMP Palette\nName: Warm\nColumns: 0\n# nothing yet\n",
                                "warm.gpl: holds no colours"},
                    BadGimpCase{"HeaderOnlyNoLineEnd", "GIMP Palette", "warm.gpl: holds no colours"},
                    BadGimpCase{"TwoNumbers", "GIMP Palette\n1 2 3\n4 5\n", at(3, NotThree)},
                    BadGimpCase{"Above255", "GIMP Palette\n256 0 0\n", at(2, NotThree)},
                    BadGimpCase{"FarAbove255", "GIMP Palette\n0 0 99999999999999999999999\n", at(2, NotThree)},
                    BadGimpCase{"Negative", "GIMP Palette\n-1 0 0\n", at(2, NotThree)},
                    BadGimpCase{"Signed", "GIMP Palette\n+1 0 0\n", at(2, NotThree)},
                    BadGimpCase{"Fraction", "GIMP Palette\n0.5 0 0\n", at(2, NotThree)},
                    BadGimpCase{"Commas", "GIMP Palette\n1,2,3\n", at(2, NotThree)},
                    BadGimpCase{"Hexadecimal", "GIMP Palette\n0x10 0 0\n", at(2, NotThree)},
                    BadGimpCase{"NameTouchingTheNumbers", "GIMP Palette\n1 2 3Red\n", at(2, NotThree)},
                    BadGimpCase{"AWord", "GIMP Palette\nred\n", at(2, NotThree)},
                    // The header's fields come before the colours; later they are a mistaken line.
                    BadGimpCase{"NameAfterColours", "GIMP Palette\n1 2 3\nName: Warm\n", at(3, NotThree)},
                    // Line numbers count CRLF lines once, and the byte-order mark is no line.
                    BadGimpCase{"LineNumberWithCrLf", "\xEF\xBB\xBFGIMP Palette\r\n\r\n1 2 3\r\n4 5 six\r\n",
                                at(4, NotThree)},
                    // A carriage return alone ends no line.
                    BadGimpCase{"OldMacLineEnds", "GIMP Palette\r1 2 3\r", NotGimp}),
    [](const testing::TestParamInfo<BadGimpCase> &info) { return std::string(info.param.name); });

// ---- The bounds on a palette file ---------------------------------------------------------------

// A stream that cannot seek and so cannot tell its size, handing out one text over and over
// without end, or up to `length` bytes; it counts what was read from it.
class RepeatingStream : public std::streambuf
{
public:
    static constexpr std::uint64_t Endless = ~std::uint64_t(0);

    RepeatingStream(std::string head, std::string pattern, std::uint64_t length = Endless)
        : m_head(std::move(head))
        , m_pattern(std::move(pattern))
        , m_length(length)
    {
    }

    std::uint64_t handedOut() const { return m_handedOut; }

protected:
    int_type underflow() override
    {
        if (m_handedOut >= m_length)
            return traits_type::eof();
        m_buffer = m_handedOut == 0 ? m_head : m_pattern;
        if (m_length != Endless)
            m_buffer.resize(std::size_t(std::min<std::uint64_t>(m_buffer.size(), m_length - m_handedOut)));
        m_handedOut += m_buffer.size();
        setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + m_buffer.size());
        return traits_type::to_int_type(m_buffer.front());
    }

private:
    std::string m_head;
    std::string m_pattern;
    std::uint64_t m_length;
    std::string m_buffer;
    std::uint64_t m_handedOut = 0;
};

constexpr std::size_t MiB = std::size_t(1) << 20;

TEST(PaletteBounds, RefusesAnEndlessStreamAfterReadingLittleMoreThanTheBound)
{
    RepeatingStream stream("GIMP Palette\n", "# more to come\n");
    std::istream in(&stream);
    EXPECT_EQ(refusal(in), "warm.gpl: is larger than 1 MiB");
    // Not all of a never-ending stream: the bound and one buffer's worth at most.
    EXPECT_LE(stream.handedOut(), MiB + 64 * 1024);
}

TEST(PaletteBounds, RefusesAFileThatTellsItsSizeBeforeReadingIt)
{
    // A seekable stream one byte over the bound: refused by its size, so nothing is read.
    std::istringstream in("GIMP Palette\n1 2 3\n" + std::string(MiB, '\n'));
    EXPECT_EQ(refusal(in), "warm.gpl: is larger than 1 MiB");
    EXPECT_EQ(in.tellg(), 0);
}

struct BoundCase
{
    const char *name;
    std::string text;
    std::string message; // "" when the file is read
};

void PrintTo(const BoundCase &row, std::ostream *out)
{
    *out << row.name;
}

class PaletteBoundTest : public testing::TestWithParam<BoundCase>
{
};

// Each bound admits what is just inside it and refuses one more, from a seekable stream and from
// one that cannot tell its size.
TEST_P(PaletteBoundTest, AdmitsUpToTheBound)
{
    const BoundCase &row = GetParam();
    std::istringstream seekable(row.text);
    EXPECT_EQ(refusal(seekable), row.message);
    RepeatingStream stream(row.text, "", row.text.size());
    std::istream unseekable(&stream);
    EXPECT_EQ(refusal(unseekable), row.message);
}

const std::string header = "GIMP Palette\n1 2 3\n";

// `lines` colour lines after the header, the first at line 2.
std::string colourLines(std::size_t lines)
{
    std::string text = "GIMP Palette\n";
    for (std::size_t i = 0; i < lines; ++i)
        text += "1 2 3\n";
    return text;
}

// A colour line of exactly `bytes` bytes before its line end, by the length of its name.
std::string colourLineOf(std::size_t bytes, const char *lineEnd)
{
    return "GIMP Palette\n1 2 3 " + std::string(bytes - 6, 'n') + lineEnd;
}

INSTANTIATE_TEST_SUITE_P(
    PaletteLimits, PaletteBoundTest,
    testing::Values(
        BoundCase{"FileOfTheMostBytes", header + std::string(MiB - header.size(), '\n'), ""},
        BoundCase{"FileOneByteLarger", header + std::string(MiB - header.size() + 1, '\n'),
                  "warm.gpl: is larger than 1 MiB"},
        // The byte-order mark counts: the bound is on the file, not its text.
        BoundCase{"ByteOrderMarkCounts", "\xEF\xBB\xBF" + header + std::string(MiB - header.size() - 2, '\n'),
                  "warm.gpl: is larger than 1 MiB"},
        BoundCase{"LineOfTheMostBytes", colourLineOf(PaletteLineMaxBytes, "\n"), ""},
        // The line end is not part of the line, whether LF or CRLF.
        BoundCase{"LineOfTheMostBytesWithCrLf", colourLineOf(PaletteLineMaxBytes, "\r\n"), ""},
        BoundCase{"LineOneByteLonger", colourLineOf(PaletteLineMaxBytes + 1, "\n"),
                  "warm.gpl:2: the line is longer than 4096 bytes"},
        BoundCase{"LongCommentIsStillALine", "GIMP Palette\n1 2 3\n#" + std::string(PaletteLineMaxBytes, '#') + "\n",
                  "warm.gpl:3: the line is longer than 4096 bytes"},
        BoundCase{"MostColours", colourLines(PaletteMaxColours), ""},
        BoundCase{"OneColourMore", colourLines(PaletteMaxColours + 1), "warm.gpl:65538: more than 65536 colours"}),
    [](const testing::TestParamInfo<BoundCase> &info) { return std::string(info.param.name); });

// ---- Colours by name or number ------------------------------------------------------------------

struct ColourCase
{
    const char *text;
    Rgb expected;
};

void PrintTo(const ColourCase &row, std::ostream *out)
{
    *out << '"' << row.text << '"';
}

class ParseColourTest : public testing::TestWithParam<ColourCase>
{
};

TEST_P(ParseColourTest, ReadsTheColour)
{
    const ColourCase &row = GetParam();
    EXPECT_EQ(parseColour(row.text), toColourF(row.expected));
}

INSTANTIATE_TEST_SUITE_P(
    Colours, ParseColourTest,
    testing::Values(
        ColourCase{"#000000", {0, 0, 0}}, ColourCase{"#ffffff", {255, 255, 255}}, ColourCase{"#FFA500", {255, 165, 0}},
        ColourCase{"#1a2B3c", {0x1a, 0x2b, 0x3c}}, ColourCase{"#09aF90", {0x09, 0xaf, 0x90}},
        ColourCase{"white", {255, 255, 255}}, ColourCase{"black", {0, 0, 0}}, ColourCase{"red", {255, 0, 0}},
        // HTML's green, not #00ff00 (which is lime).
        ColourCase{"green", {0, 128, 0}}, ColourCase{"blue", {0, 0, 255}}, ColourCase{"yellow", {255, 255, 0}},
        ColourCase{"cyan", {0, 255, 255}}, ColourCase{"aqua", {0, 255, 255}}, ColourCase{"magenta", {255, 0, 255}},
        ColourCase{"fuchsia", {255, 0, 255}}, ColourCase{"gray", {128, 128, 128}}, ColourCase{"grey", {128, 128, 128}},
        ColourCase{"silver", {192, 192, 192}}, ColourCase{"maroon", {128, 0, 0}}, ColourCase{"olive", {128, 128, 0}},
        ColourCase{"lime", {0, 255, 0}}, ColourCase{"navy", {0, 0, 128}}, ColourCase{"purple", {128, 0, 128}},
        ColourCase{"teal", {0, 128, 128}}, ColourCase{"orange", {255, 165, 0}}, ColourCase{"White", {255, 255, 255}},
        ColourCase{"GREY", {128, 128, 128}}, ColourCase{"oRaNgE", {255, 165, 0}}));

TEST(ColourText, RefusesAnythingElse)
{
    for (const std::string_view text :
         {""sv,        "#"sv,           "#fff"sv,    "#12345"sv,       "#1234567"sv,    "#12345g"sv,
          "#-12345"sv, "#+12345"sv,     "123456"sv,  "0x123456"sv,     "# 12345"sv,     " red"sv,
          "red "sv,    "light green"sv, "darkred"sv, "rgb(0, 0, 0)"sv, "transparent"sv, "re"sv,
          "redd"sv,    "gr\xC3\xA9y"sv, "red\0"sv})
        EXPECT_FALSE(parseColour(text)) << '"' << text << '"';
}

TEST(ColourText, GreenIsTheWindowsGreen)
{
    // --colour green draws in the colour of the window's points, so the two programs agree.
    EXPECT_EQ(parseColour("green"), toColourF(PlotColour));
    EXPECT_EQ(Palette::single(toColourF(PlotColour)).at(ShadeOne / 2), toColourF(PlotColour));
}

TEST(ColourF, EightBitEndsAreExactlyZeroAndOne)
{
    // The ends of the channels must stay the ends: a background of white is 1.0, not 0.999...
    EXPECT_EQ(toColourF(Rgb{0, 255, 51}), (ColourF{0.0, 1.0, 0.2}));
}

} // namespace
