// Reading IFS files: well-formed entries, the faults of malformed ones, and the bounds on what is
// read.

#include "ifs.h"
#include "ifstext.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <string_view>

namespace {

using namespace std::literals;

// What a well-formed file must give: the entries' names and kinds, each one's map count, and the
// maps and probabilities of the first entry.
struct GoodFile
{
    // Becomes part of the test's name through the generator of the instantiation, so it may hold
    // only letters, digits and underscores and must differ from the other rows' names.
    const char *name;
    const char *text;
    std::vector<std::string> names;
    std::vector<bool> threeD;
    // Counts only the maps kept: a 3D entry is expected with 0, although its text holds a map
    // line.
    std::vector<std::size_t> mapCounts;
    std::vector<AffineMap> firstMaps;
    // Stays empty when the first entry's maps give no seventh number.
    std::vector<double> firstProbabilities;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name on a failure;
// without it the report would dump the bytes of the struct.
void PrintTo(const GoodFile &row, std::ostream *out)
{
    *out << row.name;
}

class GoodFileTest : public testing::TestWithParam<GoodFile>
{
};

// Compares names, kinds and map counts for each entry, but the numbers themselves only for the
// first, so a row that is to check numbers must put them in its first entry.
TEST_P(GoodFileTest, ReadsEveryEntry)
{
    const GoodFile &file = GetParam();
    const std::vector<IfsEntry> entries = parse(file.text);
    // Stops the test on a mismatch, since the loop below indexes the row's lists by the number of
    // entries read and the checks after it use entries[0].
    ASSERT_EQ(entries.size(), file.names.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].name, file.names[i]);
        // The cast turns the proxy object that std::vector<bool> returns into a plain bool that
        // can be compared and printed.
        EXPECT_EQ(entries[i].threeD, bool(file.threeD[i])) << entries[i].name;
        EXPECT_EQ(entries[i].maps.size(), file.mapCounts[i]) << entries[i].name;
    }
    EXPECT_EQ(entries[0].maps, file.firstMaps);
    // Compared without a tolerance, which works because the probabilities used in the rows, 0.25,
    // 0.5 and 0.75, are exact in binary.
    EXPECT_EQ(entries[0].probabilities, file.firstProbabilities);
}

const AffineMap Half{0.5, 0, 0, 0.5, 0, 0};
const AffineMap HalfRight{0.5, 0, 0, 0.5, 0.5, 0};

// Many rows spell the same two maps differently, with commas, signs, exponents or other blanks,
// and expect the same Half and HalfRight. A map line of 13 numbers makes its entry 3D even when
// the name does not say so, as the entry "unnamed" shows.
INSTANTIATE_TEST_SUITE_P(
    IfsFiles, GoodFileTest,
    testing::Values(
        GoodFile{"SpacesInTheName",
                 "my pretty dust {\n0.5 0 0 0.5 0 0 0.5\n0.5 0 0 0.5 0.5 0 0.5\n}\n",
                 {"my pretty dust"},
                 {false},
                 {2},
                 {Half, HalfRight},
                 {0.5, 0.5}},
        GoodFile{"TabBeforeTheBraceAndComments",
                 "; a collection\ndust\t{ ; the brace line may hold a comment\n"
                 "  0.5 0 0 0.5 0 0 ; no probability\n  0.5 0 0 0.5 0.5 0\n}  ; done\n",
                 {"dust"},
                 {false},
                 {2},
                 {Half, HalfRight},
                 {}},
        GoodFile{"CrlfAndCommas",
                 "dust {\r\n0.5,0,0,0.5,0,0,0.25\r\n0.5, 0, 0, 0.5, 0.5, 0, 0.75\r\n}\r\n",
                 {"dust"},
                 {false},
                 {2},
                 {Half, HalfRight},
                 {0.25, 0.75}},
        GoodFile{"SignsAndExponents",
                 "dust {\n+5e-1 0 -0 .5 0 0\n0.5 0 0 0.5 5E-1 0\n}\n",
                 {"dust"},
                 {false},
                 {2},
                 {Half, HalfRight},
                 {}},
        GoodFile{"BraceAfterTheLastMap",
                 "dust {\n0.5 0 0 0.5 0 0\n0.5 0 0 0.5 0.5 0 }\n",
                 {"dust"},
                 {false},
                 {2},
                 {Half, HalfRight},
                 {}},
        GoodFile{"ThreeDByNameAndByCount",
                 "dust {\n0.5 0 0 0.5 0 0\n}\nfern (3d) {\n1 2 3 4 5 6 7 8 9 10 11 12 0.5\n}\n"
                 "unnamed {\n1 2 3 4 5 6 7 8 9 10 11 12 1\n}\n",
                 {"dust", "fern (3d)", "unnamed"},
                 {false, true, true},
                 {1, 0, 0},
                 {Half},
                 {}},
        GoodFile{"Utf8ByteOrderMarkSkipped",
                 "\xEF\xBB\xBF"
                 "dust {\n0.5 0 0 0.5 0 0\n}\n",
                 {"dust"},
                 {false},
                 {1},
                 {Half},
                 {}},
        GoodFile{"Utf8NamesAndFormFeeds",
                 "Папоротник {\f\n0.5 0 0 0.5 0 0\n}\n\f\nΣπείρα\f{ ; Ελληνικά\n\f0.5 0 0 0.5 0 0\n}\n",
                 {"Папоротник", "Σπείρα"},
                 {false, false},
                 {1, 1},
                 {Half},
                 {}},
        // Collections gathered over the years put the '{' on the name's line or alone on the next
        // one, at times after a blank or comment line, mixed in one file.
        GoodFile{"BraceOnTheNextLine",
                 "dust\n{\n0.5 0 0 0.5 0 0 0.5\n0.5 0 0 0.5 0.5 0 0.5\n}\n",
                 {"dust"},
                 {false},
                 {2},
                 {Half, HalfRight},
                 {0.5, 0.5}},
        GoodFile{"BraceAfterBlankAndCommentLines",
                 "dust ; the name\r\n\r\n; its maps\r\n  {  ; here\r\n0.5 0 0 0.5 0 0\r\n}\r\n",
                 {"dust"},
                 {false},
                 {1},
                 {Half},
                 {}},
        GoodFile{
            "LayoutsMixed",
            "a {\n0.5 0 0 0.5 0 0\n}\nb\n{\n0.5 0 0 0.5 0 0\n0.5 0 0 0.5 1 0\n}\n\tc d\t\n\t{\n0.5 0 0 0.5 0 0\n}\n",
            {"a", "b", "c d"},
            {false, false, false},
            {1, 2, 1},
            {Half},
            {}},
        GoodFile{"ManyMaps",
                 [] {
                     // Static because the row keeps only a pointer to the characters: a local
                     // string would be gone by the time the test reads them.
                     static std::string text = "many {\n";
                     for (int i = 0; i < 150; ++i)
                         text += "0.5 0 0 0.5 0 0\n";
                     // The closing brace is added before c_str() is taken, because growing the
                     // string may move its characters and leave an earlier pointer dangling.
                     return (text += "}\n").c_str();
                 }(),
                 {"many"},
                 {false},
                 {150},
                 std::vector<AffineMap>(150, Half),
                 {}}),
    [](const testing::TestParamInfo<GoodFile> &info) { return info.param.name; });

// A malformed file is refused with the file and line of the fault, never read half-way.
struct BadFile
{
    const char *name;
    // A view and not a const char *, since some rows hold NUL bytes: their sv literals carry the
    // full length, where a plain pointer would end at the first NUL.
    std::string_view text;
    const char *message; // the start of what() up to its first words
};

void PrintTo(const BadFile &row, std::ostream *out)
{
    *out << row.name;
}

// Serves two instantiations, one for faults of syntax and one for faults of the text itself; their
// prefixes must differ, as both register under this one suite.
class BadFileTest : public testing::TestWithParam<BadFile>
{
};

// Passes only if an IfsError is thrown: a normal return reaches FAIL, and an exception of another
// type escapes the handler and is reported by GoogleTest as a failure.
TEST_P(BadFileTest, NamesTheFileAndLine)
{
    try {
        // The copy into a std::string takes the view's length, so NUL bytes inside the text reach
        // the parser.
        parse(std::string(GetParam().text));
        FAIL() << "no error";
    } catch (const IfsError &error) {
        const std::string message = error.what();
        // Compares just as many characters as the row gives, so "test.ifs:1: expected an entry"
        // also accepts a message that goes on after it. A message shorter than that fails the
        // comparison, as substr stops at its end.
        EXPECT_EQ(message.substr(0, std::string(GetParam().message).size()), GetParam().message);
        // One line, whatever the file holds.
        EXPECT_TRUE(std::none_of(message.begin(), message.end(), [](char c) {
            // Without the cast, a platform with signed char would see the bytes of UTF-8 letters
            // as negative: 0xD0, the first byte of many Cyrillic letters, would be -48, below
            // 0x20, and pass for a control character.
            return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
        })) << message;
    }
}

// The line in a message depends on the fault. An entry still open at the end of the file is
// reported at the line of its name, but one interrupted by another entry at the line of the
// newcomer. The first map settles whether probabilities are given, and the first map that differs
// from it is the one named. Long words and names are cut after 64 characters, not bytes: the
// Cyrillic name keeps 64 letters, blanks and commas, though these take more than 100 bytes.
INSTANTIATE_TEST_SUITE_P(
    IfsFiles, BadFileTest,
    testing::Values(
        BadFile{"Empty", "; nothing\n\n", "test.ifs: holds no entries"},
        BadFile{"NoBrace", "dust\n0.5 0 0 0.5 0 0\n}\n", "test.ifs:1: expected an entry"},
        BadFile{"NoName", "\n  { \n0.5 0 0 0.5 0 0\n}\n", "test.ifs:2: an entry needs a name"},
        BadFile{"NameAtTheEnd", "a {\n0.5 0 0 0.5 0 0\n}\ndust\n; nothing more\n",
                "test.ifs:4: expected an entry: a name followed by '{' on its line or the next"},
        BadFile{"TwoNamesBeforeTheBrace", "dust\nfern\n{\n0.5 0 0 0.5 0 0\n}\n", "test.ifs:1: expected an entry"},
        BadFile{"NameBeforeANamedEntry", "dust\nfern {\n0.5 0 0 0.5 0 0\n}\n", "test.ifs:1: expected an entry"},
        BadFile{"NameBeforeAStrayBrace", "dust\n}\n", "test.ifs:1: expected an entry"},
        BadFile{"NotClosedAfterANameAlone", "a\n{\n0.5 0 0 0.5 0 0\n", "test.ifs:1: entry 'a' is not closed"},
        BadFile{"StrayClosingBrace", "}\n", "test.ifs:1: '}' without an entry"},
        BadFile{"NotClosed", "a {\n0.5 0 0 0.5 0 0\n\n", "test.ifs:1: entry 'a' is not closed"},
        BadFile{"NextEntryBeforeClosing", "a {\n0.5 0 0 0.5 0 0\nb {\n}\n", "test.ifs:3: entry 'a' is not closed"},
        BadFile{"TooFewNumbers", "a {\n0.5 0 0 0.5 0\n}\n", "test.ifs:2: a map needs 6 or 7 numbers"},
        BadFile{"TooManyNumbers", "a {\n0.5 0 0 0.5 0 0 1 1\n}\n", "test.ifs:2: a map needs 6 or 7"},
        BadFile{"NotANumber", "a {\n0.5 0 0 x 0 0\n}\n", "test.ifs:2: 'x' is not a number"},
        BadFile{"Infinity", "a {\n0.5 0 0 inf 0 0\n}\n", "test.ifs:2: 'inf' is not a number"},
        BadFile{"OutOfRange", "a {\n1e999 0 0 0.5 0 0\n}\n", "test.ifs:2: '1e999' is not a number"},
        BadFile{"DoubleSign", "a {\n+-1 0 0 0.5 0 0\n}\n", "test.ifs:2: '+-1' is not a number"},
        BadFile{"NoMaps", "a {\n}\n", "test.ifs:2: entry 'a' has no maps"},
        BadFile{"TextAfterClosingBrace", "a {\n0.5 0 0 0.5 0 0\n} b\n", "test.ifs:3: unexpected text"},
        BadFile{"ProbabilityOnSomeMapsOnly", "a {\n0.5 0 0 0.5 0 0 0.5\n0.5 0 0 0.5 1 0 0.5\n0.5 0 0 0.5 0 1\n}\n",
                "test.ifs:4: this map gives no probability"},
        BadFile{"ProbabilityOnOneMapOnly", "a {\n0.5 0 0 0.5 0 0\n0.5 0 0 0.5 1 0 0.5\n0.5 0 0 0.5 0 1\n}\n",
                "test.ifs:3: this map gives a probability"},
        // What the file shows of itself in a message stays on one short line.
        BadFile{"BlanksOfANameEscaped", "a\tb\rc\fd {\n}\n", "test.ifs:2: entry 'a\\tb\\rc\\fd' has no maps"},
        BadFile{"LongWordCut",
                "a {\n0.5 0 0 0.5 0 0123456789012345678901234567890123456789012345678901234567890123xyz\n}\n",
                "test.ifs:2: '0123456789012345678901234567890123456789012345678901234567890123...' is not a "
                "number"},
        BadFile{"LongNameCutByCharacters",
                "Папоротник Барнсли, нарисованный точками по четырём отображениям плоскости {\n}\n",
                "test.ifs:2: entry 'Папоротник Барнсли, нарисованный точками по четырём отображениям...' "
                "has no maps"}),
    [](const testing::TestParamInfo<BadFile> &info) { return info.param.name; });

// A file that is not UTF-8 text is refused as such, before its syntax: with the file's name
// alone when it is binary, UTF-16 or UTF-32, with the line when a line is not UTF-8.
INSTANTIATE_TEST_SUITE_P(
    IfsText, BadFileTest,
    testing::Values(
        BadFile{"Utf16LittleEndian",
                "\xFF\xFE"
                "a\0 \0{\0\n\0"sv,
                "test.ifs: not a text IFS file (UTF-16 or UTF-32; save it as UTF-8)"},
        BadFile{"Utf16BigEndian", "\xFE\xFF\0a\0 \0{\0\n"sv, "test.ifs: not a text IFS file (UTF-16"},
        BadFile{"Utf32LittleEndian", "\xFF\xFE\0\0a\0\0\0"sv, "test.ifs: not a text IFS file (UTF-16"},
        BadFile{"Utf32BigEndian", "\0\0\xFE\xFF\0\0\0a"sv, "test.ifs: not a text IFS file (UTF-16"},
        BadFile{"Utf16WithoutByteOrderMark", "a\0 \0{\0\n\0"sv, "test.ifs: not a text IFS file (byte 0x00 on line 1)"},
        BadFile{"NulInAComment", "a {\n0.5 0 0 0.5 0 0 ; x\0y\n}\n"sv,
                "test.ifs: not a text IFS file (byte 0x00 on line 2)"},
        BadFile{"NulAfterASyntaxFault", "}\n\n\0"sv, "test.ifs: not a text IFS file (byte 0x00 on line 3)"},
        BadFile{"Escape", "\x1B[31mred {\n0.5 0 0 0.5 0 0\n}\n", "test.ifs: not a text IFS file (byte 0x1B on line 1)"},
        BadFile{"VerticalTab", "a {\n0.5 0 0 0.5 0 0\v\n}\n", "test.ifs: not a text IFS file (byte 0x0B on line 2)"},
        BadFile{"Delete", "a\x7F {\n0.5 0 0 0.5 0 0\n}\n", "test.ifs: not a text IFS file (byte 0x7F on line 1)"},
        BadFile{"C1Control", "a {\n0.5 0 0 0.5 0 0 ; \xC2\x85\n}\n",
                "test.ifs: not a text IFS file (character U+0085 on line 2)"},
        BadFile{"Latin1", "Foug\xE8re {\n0.5 0 0 0.5 0 0\n}\n",
                "test.ifs:1: not valid UTF-8 (byte 0xE8); an IFS file is UTF-8 text"},
        BadFile{"StrayContinuationByte", "a {\n0.5 0 0 0.5 0 0 ; \x80\n}\n", "test.ifs:2: not valid UTF-8 (byte 0x80)"},
        BadFile{"Overlong", "a\xC0\xAF {\n", "test.ifs:1: not valid UTF-8 (byte 0xC0)"},
        BadFile{"OverlongThreeBytes", "a\xE0\x80\xAF {\n", "test.ifs:1: not valid UTF-8 (byte 0xE0)"},
        BadFile{"Surrogate", "a\xED\xA0\x80 {\n", "test.ifs:1: not valid UTF-8 (byte 0xED)"},
        BadFile{"AboveTheLastCodePoint", "a\xF4\x90\x80\x80 {\n", "test.ifs:1: not valid UTF-8 (byte 0xF4)"},
        BadFile{"CutShortByABlank", "a\xE2\x82 {\n", "test.ifs:1: not valid UTF-8 (byte 0xE2)"},
        BadFile{"CutShortByTheEnd", "a {\n0.5 0 0 0.5 0 0\n}\n\xF0\x9F\x8C",
                "test.ifs:4: not valid UTF-8 (byte 0xF0)"}),
    [](const testing::TestParamInfo<BadFile> &info) { return info.param.name; });

// A stream of `length` bytes (without end when Endless): `head`, then `pattern` over and over,
// then `tail`, made as it is read. It counts the bytes it hands out, and tells its size through
// seeking only when `seekable`, as a file does and a pipe or /dev/zero does not.
constexpr std::uint64_t Endless = std::numeric_limits<std::uint64_t>::max();

struct StreamShape
{
    std::string head;
    // Must not be empty: the stream's constructor repeats it until a buffer's worth is reached,
    // and positions are taken modulo its size.
    std::string pattern;
    std::string tail;
    // The size of the whole stream, head and tail included, so a finite length must be at least
    // the sum of the two; the pattern fills what lies between. With Endless the tail is never
    // reached.
    std::uint64_t length = Endless;
    bool seekable = false;
};

// Makes its bytes in a 64 KiB buffer on demand, so a stream of 3 GiB or one without end costs no
// more memory than a short one. Reading goes through underflow, which asks pieceAt for the bytes
// at m_next; seeking only moves m_next and drops the buffer.
class MadeStream : public std::streambuf
{
public:
    // Keeps a reference to the shape, which must therefore outlive the stream.
    explicit MadeStream(const StreamShape &shape)
        : m_shape(shape)
        , m_buffer(std::size_t(1) << 16, '\0')
    {
        // The pattern repeated to about the buffer's size, to copy from a piece at a time.
        while (m_repeated.size() < m_buffer.size())
            m_repeated += m_shape.pattern;
    }

    // Counts the bytes put into the buffer, whether or not the reader took them, so it grows in
    // steps of up to 64 KiB.
    std::uint64_t handedOut() const { return m_handedOut; }

protected:
    // Called by the base class when the buffer is used up. It refills the buffer from m_next on,
    // joining pieces where head, pattern and tail meet.
    int_type underflow() override
    {
        if (m_next >= m_shape.length)
            return traits_type::eof();
        // The smaller value is picked in 64 bits and only then narrowed; it is at most the
        // buffer's size, so it fits std::size_t even when the rest of the stream does not.
        const std::size_t count = std::size_t(std::min<std::uint64_t>(m_buffer.size(), m_shape.length - m_next));
        for (std::size_t i = 0; i < count;) {
            // Never empty before the end of the stream, so the loop always advances; substr cuts
            // the piece to the room left in the buffer.
            const std::string_view piece = pieceAt(m_next + i).substr(0, count - i);
            std::copy(piece.begin(), piece.end(), m_buffer.begin() + std::ptrdiff_t(i));
            i += piece.size();
        }
        m_next += count;
        m_handedOut += count;
        setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + count);
        // to_int_type keeps a byte such as 0xFF distinct from the end-of-file value.
        return traits_type::to_int_type(m_buffer[0]);
    }

    pos_type seekoff(off_type offset, std::ios::seekdir direction, std::ios::openmode) override
    {
        // m_next is the position after the whole buffer, so the bytes not yet read are taken off.
        // After 65536 bytes are made and 100 read, it is 65536 - 65436 = 100. With no buffer set
        // both pointers are null and the difference is 0.
        const std::uint64_t here = m_next - std::uint64_t(egptr() - gptr());
        const std::uint64_t base = direction == std::ios::beg ? 0 : direction == std::ios::cur ? here : m_shape.length;
        // A negative offset wraps around in unsigned arithmetic and the sum wraps back: -4 from a
        // length of 100 gives 96. A target before the start stays a huge number, which seekTo
        // refuses when the length is finite.
        return seekTo(base + std::uint64_t(offset));
    }

    pos_type seekpos(pos_type position, std::ios::openmode) override
    {
        return seekTo(std::uint64_t(off_type(position)));
    }

private:
    pos_type seekTo(std::uint64_t position)
    {
        // A refused seek returns -1, the failure value of stream buffers, and leaves position and
        // buffer as they were. The position just past the last byte is allowed, so that seeking to
        // the end can tell the size.
        if (!m_shape.seekable || position > m_shape.length)
            return pos_type(off_type(-1));
        m_next = position;
        // Emptying the buffer forces the next read through underflow; otherwise the reader would
        // still get bytes from the old position.
        setg(nullptr, nullptr, nullptr);
        return pos_type(off_type(position));
    }

    // The bytes from `position` on, as far as they come from one of head, pattern and tail.
    std::string_view pieceAt(std::uint64_t position) const
    {
        if (position < m_shape.head.size())
            return std::string_view(m_shape.head).substr(std::size_t(position));
        // Endless is a marker and not a size, so nothing is subtracted from it.
        const std::uint64_t tailStart = m_shape.length == Endless ? Endless : m_shape.length - m_shape.tail.size();
        if (position >= tailStart)
            return std::string_view(m_shape.tail).substr(std::size_t(position - tailStart));
        // The remainder finds the place within the pattern. With a head of 22 bytes and the 10
        // bytes of "; padding\n", position 65536 gives 65514 % 10 = 4, so the piece starts at the
        // first 'd'.
        const std::string_view repeated
            = std::string_view(m_repeated)
                  .substr(std::size_t((position - m_shape.head.size()) % m_shape.pattern.size()));
        // Ends the pattern where the tail starts, even in the middle of a repetition.
        return repeated.substr(0, std::size_t(std::min<std::uint64_t>(repeated.size(), tailStart - position)));
    }

    const StreamShape &m_shape;
    std::string m_buffer;
    std::string m_repeated;
    // The position in the stream of the first byte that is not yet in the buffer.
    std::uint64_t m_next = 0;
    // Seeking does not lower it, so a part read twice counts twice.
    std::uint64_t m_handedOut = 0;
};

// The bounds on a file and a line: what is just inside them is read, what passes them is refused
// after reading little more than the bound, and an endless stream is refused too.
struct BoundCase
{
    const char *name;
    StreamShape shape;
    const char *message; // the whole of what(), or "" when the file is read
    // Compared with handedOut(), so it must leave room for the reader's and the stream's
    // buffering: a line limit of 1 MiB is checked against 2 MiB. A value of 0 demands a refusal
    // before the first byte is read.
    std::uint64_t mostHandedOut;
};

void PrintTo(const BoundCase &row, std::ostream *out)
{
    *out << row.name;
}

class BoundTest : public testing::TestWithParam<BoundCase>
{
};

// Rows that are refused and rows that are read share this path: the message stays empty unless an
// IfsError is caught, and is then compared whole, not just by its start.
TEST_P(BoundTest, StopsReadingAtTheBound)
{
    const BoundCase &row = GetParam();
    // Declared before the istream, which only points to it, so that it is destroyed after it.
    MadeStream stream(row.shape);
    std::istream in(&stream);
    std::string message;
    try {
        const std::vector<IfsEntry> entries = parseIfs(in, "test.ifs");
        // Holds for each row that is read, as their heads contain a single entry and the rest is
        // comment or its closing brace.
        EXPECT_EQ(entries.size(), 1u);
    } catch (const IfsError &error) {
        message = error.what();
    }
    EXPECT_EQ(message, row.message);
    EXPECT_LE(stream.handedOut(), row.mostHandedOut);
}

// Complete and closed, so whatever follows it may only be blank or comment lines.
const std::string OneEntry = "a {\n0.5 0 0 0.5 0 0\n}\n";
// The head of a file whose second line is a comment as long as the rest of the file makes it.
const std::string LongSecondLine = "a {\n0.5 0 0 0.5 0 0 ;";
// Its first newline ends the long line, and the brace then closes the entry that LongSecondLine
// opened.
const std::string AfterLongLine = "\n}\n";
constexpr std::uint64_t MiB = 1 << 20;

// In the two line rows, 4 is the size of the first line "a {\n" and 3 that of the tail "\n}\n",
// which leaves exactly IfsLineMaxBytes for the second line without its newline. Adding 4 instead
// of 3 makes that line one byte too long. The endless zeros must be refused for their first byte,
// long before the line limit, hence the lower bound of 1 MiB.
INSTANTIATE_TEST_SUITE_P(
    IfsStreams, BoundTest,
    testing::Values(
        BoundCase{"LineOfTheMostBytes", {LongSecondLine, "x", AfterLongLine, 4 + IfsLineMaxBytes + 3}, "", 2 * MiB},
        BoundCase{"LineOneByteLonger",
                  {LongSecondLine, "x", AfterLongLine, 4 + IfsLineMaxBytes + 4},
                  "test.ifs:2: the line is longer than 1 MiB",
                  2 * MiB},
        BoundCase{"EndlessLine", {"a {\n", "x", "", Endless}, "test.ifs:2: the line is longer than 1 MiB", 2 * MiB},
        BoundCase{"EndlessZeros",
                  {"", std::string(1, '\0'), "", Endless},
                  "test.ifs: not a text IFS file (byte 0x00 on line 1)",
                  MiB},
        BoundCase{"FileOfTheMostBytes", {OneEntry, "; padding\n", "", IfsFileMaxBytes}, "", IfsFileMaxBytes},
        BoundCase{"FileOneByteLarger",
                  {OneEntry, "\n", "", IfsFileMaxBytes + 1},
                  "test.ifs: is larger than 64 MiB",
                  IfsFileMaxBytes + 1},
        BoundCase{"EndlessComments",
                  {OneEntry, "; more to come\n", "", Endless},
                  "test.ifs: is larger than 64 MiB",
                  IfsFileMaxBytes + MiB},
        // A stream that tells its size is measured before any of it is read.
        BoundCase{"SeekableOfTheMostBytes", {OneEntry, "; padding\n", "", IfsFileMaxBytes, true}, "", IfsFileMaxBytes},
        BoundCase{
            "SeekableOfThreeGiB", {OneEntry, "\n", "", 3 * 1024 * MiB, true}, "test.ifs: is larger than 64 MiB", 0}),
    [](const testing::TestParamInfo<BoundCase> &info) { return info.param.name; });

// The file is read from where the stream stands, and its lines are counted from there.
TEST(ParseIfs, StartsAtTheStreamsPosition)
{
    // The first two lines would be faults themselves if they were parsed, and the entry is left
    // open on purpose, so that the error shows which line number it is given.
    std::istringstream in("#!zarnik1-render --list\n}\na {\n0.5 0 0 0.5 0 0\n");
    std::string skipped;
    std::getline(in, skipped);
    std::getline(in, skipped);
    try {
        parseIfs(in, "test.ifs");
        FAIL() << "no error";
    } catch (const IfsError &error) {
        EXPECT_STREQ(error.what(), "test.ifs:1: entry 'a' is not closed with '}'");
    }
}

} // namespace
