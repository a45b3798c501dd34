#pragma once

// Iterated function systems of any size, as IFS files hold them.
//
// parseIfs() reads the text format that IFS programs share into IfsEntry values, one an entry of
// the file, and findEntries() finds an entry by its name. ifsMaps() turns the chosen entry into
// what the chain renderer iterates: its maps and the normalised probability of each, by the rules
// of the format (weights from the determinants when the file gives none). presetIfs() gives a
// catalogue preset in the same form.

#include <cstddef>
#include <istream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// The largest IFS file parseIfs() takes, and its longest line (the bytes before the line feed).
// Real files are a few kilobytes; the bounds keep an endless stream such as /dev/zero, or a large
// file that is not an IFS file, from filling the memory.
constexpr std::size_t IfsFileMaxBytes = std::size_t(64) << 20;
constexpr std::size_t IfsLineMaxBytes = std::size_t(1) << 20;

// The map (x, y) -> ((a·x + b·y) + e, (c·x + d·y) + f).
struct AffineMap
{
    double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0;

    friend bool operator==(const AffineMap &, const AffineMap &) = default;
};

struct IfsEntry
{
    std::string name;
    // The line of the file that opens the entry, and the line of each map.
    int line = 0;
    std::vector<int> mapLines;
    // A 3-D entry keeps no maps: it is listed but cannot be drawn.
    bool threeD = false;
    std::vector<AffineMap> maps;
    // One for each map when the file gives them, else empty.
    std::vector<double> probabilities;
};

// A malformed file. what() is the whole message, "FILE:LINE: message", or "FILE: message" when
// the fault is the whole file's.
class IfsError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Reads every entry of an IFS file from `in`'s position to its end; `fileName` names it in
// messages. Throws IfsError at the first fault.
//
// The file must be text in UTF-8 (a UTF-8 byte-order mark at its start is skipped), and it is
// checked as such before its syntax. While it is read, reading stops at the first of:
//   "FILE: is larger than 64 MiB"  (told at once when the stream can tell its size)
//   "FILE:LINE: the line is longer than 1 MiB"
//   "FILE: not a text IFS file (UTF-16 or UTF-32; save it as UTF-8)"  (by its byte-order mark)
//   "FILE: not a text IFS file (byte 0x00 on line LINE)"  (a NUL, or a control byte other than
//       tab, line feed, form feed and carriage return, DEL included; a UTF-16 file without a
//       byte-order mark ends here too)
// so that no more than about IfsFileMaxBytes is read or kept. Then, over the whole text:
//   "FILE:LINE: not valid UTF-8 (byte 0xE8); an IFS file is UTF-8 text"
//   "FILE: not a text IFS file (character U+0085 on line LINE)"  (the C1 control characters)
// and last the syntax, each fault as "FILE:LINE: message". Text of the file quoted in a message
// shows tab, carriage return and form feed as \t, \r, \f, and a word or name longer than 64
// characters is cut short with "...", so that a message is always one short line.
std::vector<IfsEntry> parseIfs(std::istream &in, const std::string &fileName);

// A line-based text format of the program's own, as messages name it: "IFS file", "an".
struct TextFormat
{
    std::string_view name;
    std::string_view article;

    std::string withArticle() const { return std::string(article) + " " + std::string(name); }
};

// The text of a file in such a format, from `in`'s position to its end, read and checked as
// parseIfs() reads an IFS file (the same bounds, the same checks of its text and the same
// messages, which name `format`). Throws IfsError.
std::string readFormatText(std::istream &in, const std::string &fileName, const TextFormat &format);

// Reads the IFS file at `path` with parseIfs(). Throws IfsError for a file that cannot be opened
// ("FILE: No such file or directory", "FILE: is a directory", "FILE: cannot be read: ...") as
// well as for a malformed one. Both programs read their files with it, so they take the same
// files and say the same of the others.
std::vector<IfsEntry> readIfsFile(const std::string &path);

// The entries called `name`, by index in file order: those whose names equal it byte for byte,
// or when there are none, those whose names match it ignoring case. Case is folded character by
// character on Unicode letters as the C library's C.UTF-8 locale knows them (Latin, Greek,
// Cyrillic and the rest; final sigma and long s fold as σ and s), whatever the user's locale;
// where that locale is missing, on ASCII letters only. Letters are not stripped of their accents,
// and foldings that change the length (ß against SS) are not made. More than one index means
// `name` is ambiguous.
std::vector<std::size_t> findEntries(const std::vector<IfsEntry> &entries, std::string_view name);

// Whether two names are the same but for case, as findEntries() compares them: Cyrillic, Greek
// and other letters as well as Latin.
bool sameNameIgnoringCase(std::string_view left, std::string_view right);

// The first entry findEntries() gives, or nullptr when none matches.
const IfsEntry *findEntry(const std::vector<IfsEntry> &entries, const std::string &name);

// The entries that share their name, byte for byte, with another entry: one group a name, in
// the order the names first occur, each group's indices in file order. Such entries cannot be
// told apart by name (entries whose names differ only in case can).
std::vector<std::vector<std::size_t>> sameNamedEntries(const std::vector<IfsEntry> &entries);

// Text of a file, a name say, as a message shows it: in quotes, a control byte (a tab, say)
// escaped, and cut short after QuotedCharacters characters, so that a message stays one short line.
inline constexpr std::size_t QuotedCharacters = 64;
std::string quotedText(std::string_view text);

// Whether an entry's name says that it is 3-D: it holds "(3D)", in any case.
bool namesThreeD(std::string_view name);

// What the renderer iterates: at least one map, each with its probability; the probabilities
// are at least 0 and sum to 1 up to rounding.
struct IfsMaps
{
    std::vector<AffineMap> maps;
    std::vector<double> probabilities;
    // The colour coordinate, from 0 to 1, that each map pulls its points towards, one a map; empty
    // for the usual k / (n - 1) of map k of n (0 for a lone map). Only the frames of an animation
    // between its keys give their own.
    std::vector<double> colours = {};
};

// The colour coordinate of map `k`: its own, else k / (n - 1).
inline double colourCoordinate(const IfsMaps &maps, std::size_t k)
{
    if (!maps.colours.empty())
        return maps.colours[k];
    const std::size_t n = maps.maps.size();
    return n == 1 ? 0 : double(k) / double(n - 1);
}

// The maps of a 2-D entry with their probabilities. Given probabilities are normalised; without
// them each map weighs |a·d - b·c|, a map whose determinant is 0 weighing 1% of the largest one
// (all equal when every determinant is 0). Throws IfsError for a probability below 0 or a sum of
// 0. Each message in `warnings` (a sum off 1 by more than 0.001, a map that does not contract)
// is a whole line, "FILE:LINE: warning: ...".
IfsMaps ifsMaps(const IfsEntry &entry, const std::string &fileName, std::vector<std::string> &warnings);

// The largest factor by which the linear part of `map` stretches a vector (its largest singular
// value). A map contracts when this is below 1.
double stretchFactor(const AffineMap &map);

// The catalogue preset at `position` (0 to 6) as an IFS of four maps.
IfsMaps presetIfs(int position);
