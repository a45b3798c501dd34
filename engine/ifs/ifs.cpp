#include "ifs.h"

#include "inputfile.h"
#include "plaintext.h"
#include "presetcatalogue.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <locale.h>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <wctype.h>

namespace {

constexpr int PlaneNumbers = 6;
constexpr int PlaneNumbersWithProbability = 7;
constexpr int SpaceNumbersWithProbability = 13;
constexpr int SpaceNumbers = 12;

// How much of the file is read at a time: a stream that is not text is refused after one piece.
constexpr std::size_t ReadPiece = std::size_t(64) << 10;
// How far the given probabilities may sum from 1 before the user is told.
constexpr double SumTolerance = 0.001;
// The weight of a map with a zero determinant, against the largest weight.
constexpr double FlatMapShare = 0.01;

std::string where(const std::string &fileName, int line)
{
    return fileName + ':' + std::to_string(line) + ": ";
}

[[noreturn]] void fail(const std::string &fileName, int line, const std::string &message)
{
    throw IfsError(where(fileName, line) + message);
}

std::string hexByte(unsigned char byte)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", unsigned(byte));
    return text;
}

} // namespace

std::string quotedText(std::string_view text)
{
    std::string result = "'";
    std::size_t characters = 0;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // A UTF-8 character starts with any byte but a continuation byte, 10xxxxxx.
        if ((byte & 0xC0) != 0x80 && characters++ == QuotedCharacters)
            return result + "...'";
        if (c == '\t')
            result += "\\t";
        else if (c == '\r')
            result += "\\r";
        else if (c == '\f')
            result += "\\f";
        else if (byte < 0x20 || byte == 0x7F)
            result += "\\x" + hexByte(byte).substr(2);
        else
            result += c;
    }
    return result + "'";
}

namespace {

// Bytes no text file holds: the C0 control characters other than tab, line feed, form feed and
// carriage return, and DEL.
bool isBinary(unsigned char byte)
{
    return (byte < 0x20 && byte != '\t' && byte != '\n' && byte != '\f' && byte != '\r') || byte == 0x7F;
}

// One character of UTF-8 text: its code point and its length in bytes, 0 when the bytes at that
// place are not UTF-8 (a stray continuation byte, a sequence cut short, an overlong form, a
// surrogate or a code point above U+10FFFF).
struct Utf8Character
{
    char32_t codePoint = 0;
    std::size_t length = 0;
};

Utf8Character decodeUtf8(std::string_view text, std::size_t pos)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[pos + i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return {lead, 1};
    std::size_t length = 0;
    // The range of the second byte, narrower than 80..BF where that excludes overlong forms,
    // surrogates and code points above U+10FFFF.
    unsigned char low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            low = 0xA0;
        else if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        else if (lead == 0xF4)
            high = 0x8F;
    } else {
        return {};
    }
    if (pos + length > text.size() || byte(1) < low || byte(1) > high)
        return {};
    char32_t codePoint = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return {};
        codePoint = (codePoint << 6) | (byte(i) & 0x3F);
    }
    return {codePoint, length};
}

// Refuses text that is not UTF-8, or that holds a C1 control character (U+0080 to U+009F); C0
// control bytes were refused while reading.
void checkUtf8(std::string_view text, const std::string &fileName, const TextFormat &format)
{
    int line = 1;
    for (std::size_t pos = 0; pos < text.size();) {
        const unsigned char byte = static_cast<unsigned char>(text[pos]);
        if (byte < 0x80) {
            line += byte == '\n';
            ++pos;
            continue;
        }
        const Utf8Character character = decodeUtf8(text, pos);
        if (character.length == 0)
            fail(fileName, line,
                 "not valid UTF-8 (byte " + hexByte(byte) + "); " + format.withArticle() + " is UTF-8 text");
        if (character.codePoint <= 0x9F) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", unsigned(character.codePoint));
            throw IfsError(fileName + ": not a text " + std::string(format.name) + " (character " + code + " on line "
                           + std::to_string(line) + ")");
        }
        pos += character.length;
    }
}

bool startsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

// The bytes from `in`'s position to its end, without a UTF-8 byte-order mark at the start. Stops
// at the first byte that makes it too large or not text, so that at most IfsFileMaxBytes (and
// one piece) are ever read.
std::string readText(std::istream &in, const std::string &fileName, const TextFormat &format)
{
    const auto tooLarge = [&] { return IfsError(fileName + ": is larger than 64 MiB"); };
    static_assert(IfsFileMaxBytes == std::size_t(64) << 20 && IfsLineMaxBytes == std::size_t(1) << 20,
                  "the messages name the bounds");
    std::streambuf *buffer = in.rdbuf();
    if (!buffer)
        throw IfsError(fileName + ": cannot be read");

    // A file tells its size: a large one is refused before any of it is read.
    const std::streampos start = buffer->pubseekoff(0, std::ios::cur, std::ios::in);
    std::size_t expected = 0;
    if (start != std::streampos(-1)) {
        const std::streampos end = buffer->pubseekoff(0, std::ios::end, std::ios::in);
        if (buffer->pubseekpos(start, std::ios::in) != start)
            throw IfsError(fileName + ": cannot be read");
        const std::streamoff size = end == std::streampos(-1) ? 0 : std::streamoff(end) - std::streamoff(start);
        if (size > std::streamoff(IfsFileMaxBytes))
            throw tooLarge();
        expected = std::size_t(std::max<std::streamoff>(size, 0));
    }

    std::string text;
    text.reserve(expected);
    std::string piece(ReadPiece, '\0');
    std::size_t fileBytes = 0;
    std::size_t lineBytes = 0;
    int line = 1;
    bool first = true;
    while (in) {
        // One byte past the bound is enough to know that the file passes it.
        in.read(piece.data(), std::streamsize(std::min(ReadPiece, IfsFileMaxBytes + 1 - fileBytes)));
        const auto count = std::size_t(in.gcount());
        if (count == 0)
            break;
        fileBytes += count;
        std::string_view got(piece.data(), count);
        if (first) {
            first = false;
            // "\0\0\xFE\xFF" would be refused for its NUL bytes, but this says why.
            if (startsWith(got, "\xFF\xFE") || startsWith(got, "\xFE\xFF")
                || startsWith(got, std::string_view("\0\0\xFE\xFF", 4)))
                throw IfsError(fileName + ": not a text " + std::string(format.name)
                               + " (UTF-16 or UTF-32; save it as UTF-8)");
            if (startsWith(got, "\xEF\xBB\xBF"))
                got.remove_prefix(3);
        }
        for (char c : got) {
            if (c == '\n') {
                ++line;
                lineBytes = 0;
                continue;
            }
            if (++lineBytes > IfsLineMaxBytes)
                fail(fileName, line, "the line is longer than 1 MiB");
            if (isBinary(static_cast<unsigned char>(c)))
                throw IfsError(fileName + ": not a text " + std::string(format.name) + " (byte "
                               + hexByte(static_cast<unsigned char>(c)) + " on line " + std::to_string(line) + ")");
        }
        if (fileBytes > IfsFileMaxBytes)
            throw tooLarge();
        // Grown by doubling, but never past the bound.
        if (text.capacity() < text.size() + got.size())
            text.reserve(std::min(IfsFileMaxBytes, std::max(2 * text.capacity(), text.size() + got.size())));
        text += got;
    }
    if (in.bad())
        throw IfsError(fileName + ": cannot be read");
    return text;
}

// Case folding of code points by the C.UTF-8 locale, which glibc installs on every system
// (Debian's libc-bin), so that the user's own locale plays no part.
locale_t utf8Locale()
{
    static const locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t(0));
    return locale;
}

char32_t foldedCase(char32_t c)
{
    if (c < 0x80)
        return c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c;
    const locale_t locale = utf8Locale();
    if (!locale)
        return c;
    // Through the capital, so that the lower-case letters with one capital meet: σ and ς, s and ſ.
    return char32_t(towlower_l(towupper_l(wint_t(c), locale), locale));
}

// The next character of `text` at `pos` for comparing names, folded; a byte that is not UTF-8
// stands for itself, above every code point, so that it equals only the same byte.
char32_t nextFolded(std::string_view text, std::size_t &pos)
{
    const Utf8Character character = decodeUtf8(text, pos);
    if (character.length == 0)
        return 0x110000 + static_cast<unsigned char>(text[pos++]);
    pos += character.length;
    return foldedCase(character.codePoint);
}

bool equalFoldingCase(std::string_view left, std::string_view right)
{
    std::size_t l = 0, r = 0;
    while (l < left.size() && r < right.size())
        if (nextFolded(left, l) != nextFolded(right, r))
            return false;
    return l == left.size() && r == right.size();
}

// The numbers of a data line, separated by blanks or commas.
std::vector<double> numbersOf(std::string_view text, const std::string &fileName, int line)
{
    std::vector<double> numbers;
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (isBlank(text[pos]) || text[pos] == ',') {
            ++pos;
            continue;
        }
        std::size_t end = pos;
        while (end < text.size() && !isBlank(text[end]) && text[end] != ',')
            ++end;
        const std::string_view word = text.substr(pos, end - pos);
        // from_chars takes no leading plus sign, so it is skipped here.
        const bool plus = word.front() == '+';
        const std::string_view digits = plus ? word.substr(1) : word;
        double value = 0;
        const auto [stop, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (digits.empty() || (plus && digits.front() == '-') || error != std::errc()
            || stop != digits.data() + digits.size() || !std::isfinite(value))
            fail(fileName, line, quotedText(word) + " is not a number");
        numbers.push_back(value);
        pos = end;
    }
    return numbers;
}

// Closes the entry that ends at `line`: every map must be of the same kind.
void finishEntry(IfsEntry &entry, std::vector<bool> &hasProbability, const std::string &fileName, int line)
{
    if (entry.threeD)
        return;
    if (entry.maps.empty())
        fail(fileName, line, "entry " + quotedText(entry.name) + " has no maps");
    const auto given = std::count(hasProbability.begin(), hasProbability.end(), true);
    if (given != 0 && std::size_t(given) != hasProbability.size()) {
        const auto odd = std::find(hasProbability.begin(), hasProbability.end(),
                                   given * 2 < std::ptrdiff_t(hasProbability.size()));
        const int oddLine = entry.mapLines[std::size_t(odd - hasProbability.begin())];
        fail(fileName, oddLine,
             *odd ? "this map gives a probability, but other maps of " + quotedText(entry.name) + " do not"
                  : "this map gives no probability, but other maps of " + quotedText(entry.name) + " do");
    }
    if (given == 0)
        entry.probabilities = {};
}

} // namespace

std::string readFormatText(std::istream &in, const std::string &fileName, const TextFormat &format)
{
    std::string text = readText(in, fileName, format);
    checkUtf8(text, fileName, format);
    return text;
}

bool namesThreeD(std::string_view name)
{
    for (std::size_t i = 0; i + 4 <= name.size(); ++i)
        if (equalIgnoringCase(name.substr(i, 4), "(3d)"))
            return true;
    return false;
}

std::vector<IfsEntry> parseIfs(std::istream &in, const std::string &fileName)
{
    const std::string text = readFormatText(in, fileName, {"IFS file", "an"});

    std::vector<IfsEntry> entries;
    IfsEntry *open = nullptr;
    std::vector<bool> hasProbability;
    // A name alone on its line, waiting for the '{' that many files put on the next line.
    std::string_view pendingName;
    int pendingLine = 0;
    int line = 0;
    for (std::size_t next = 0; next < text.size();) {
        ++line;
        const std::size_t end = std::min(text.find('\n', next), text.size());
        std::string_view rest(text.data() + next, end - next);
        next = end + 1;
        rest = rest.substr(0, std::min(rest.find(';'), rest.size()));
        rest = trimmed(rest);

        if (!open) {
            if (rest.empty())
                continue;
            const std::size_t brace = rest.find('{');
            if (!pendingName.empty() && brace != 0)
                fail(fileName, pendingLine, "expected an entry: a name followed by '{' on its line or the next");
            if (rest.front() == '}')
                fail(fileName, line, "'}' without an entry to close");
            if (brace == std::string_view::npos) {
                pendingName = rest;
                pendingLine = line;
                continue;
            }
            const std::string_view name = brace == 0 ? pendingName : trimmed(rest.substr(0, brace));
            if (name.empty())
                fail(fileName, line, "an entry needs a name before '{'");
            if (!trimmed(rest.substr(brace + 1)).empty())
                fail(fileName, line, "the maps of an entry start on the line after '{'");
            IfsEntry entry;
            entry.name = std::string(name);
            entry.line = brace == 0 ? pendingLine : line;
            pendingName = {};
            entry.threeD = namesThreeD(name);
            entries.push_back(std::move(entry));
            open = &entries.back();
            hasProbability.clear();
            continue;
        }

        const std::size_t brace = rest.find('}');
        const bool closes = brace != std::string_view::npos;
        if (closes) {
            if (!trimmed(rest.substr(brace + 1)).empty())
                fail(fileName, line, "unexpected text after '}'");
            rest = trimmed(rest.substr(0, brace));
        }
        if (rest.find('{') != std::string_view::npos)
            fail(fileName, line, "entry " + quotedText(open->name) + " is not closed with '}' before the next one");
        if (!rest.empty()) {
            const std::vector<double> numbers = numbersOf(rest, fileName, line);
            const auto count = int(numbers.size());
            if (count == SpaceNumbersWithProbability || (open->threeD && count == SpaceNumbers)) {
                open->threeD = true;
            } else if (count == PlaneNumbers || count == PlaneNumbersWithProbability) {
                if (!open->threeD) {
                    open->maps.push_back({numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]});
                    open->mapLines.push_back(line);
                    hasProbability.push_back(count == PlaneNumbersWithProbability);
                    open->probabilities.push_back(count == PlaneNumbersWithProbability ? numbers[6] : 0.0);
                }
            } else {
                fail(fileName, line,
                     "a map needs 6 or 7 numbers (a b c d e f [p]), this line has " + std::to_string(count));
            }
        }
        if (closes) {
            finishEntry(*open, hasProbability, fileName, line);
            if (open->threeD) {
                open->maps = {};
                open->mapLines = {};
                open->probabilities = {};
            }
            open = nullptr;
        }
    }
    if (open)
        fail(fileName, open->line, "entry " + quotedText(open->name) + " is not closed with '}'");
    if (!pendingName.empty())
        fail(fileName, pendingLine, "expected an entry: a name followed by '{' on its line or the next");
    if (entries.empty())
        throw IfsError(fileName + ": holds no entries");
    return entries;
}

std::vector<std::size_t> findEntries(const std::vector<IfsEntry> &entries, std::string_view name)
{
    std::vector<std::size_t> found;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (entries[i].name == name)
            found.push_back(i);
    if (found.empty())
        for (std::size_t i = 0; i < entries.size(); ++i)
            if (equalFoldingCase(entries[i].name, name))
                found.push_back(i);
    return found;
}

bool sameNameIgnoringCase(std::string_view left, std::string_view right)
{
    return equalFoldingCase(left, right);
}

const IfsEntry *findEntry(const std::vector<IfsEntry> &entries, const std::string &name)
{
    const std::vector<std::size_t> found = findEntries(entries, name);
    return found.empty() ? nullptr : &entries[found.front()];
}

std::vector<std::vector<std::size_t>> sameNamedEntries(const std::vector<IfsEntry> &entries)
{
    std::vector<std::vector<std::size_t>> groups;
    // The first entry of each name, and the group of each name that a second entry has.
    std::map<std::string_view, std::size_t> firstOf;
    std::map<std::string_view, std::size_t> groupOf;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto [first, isNew] = firstOf.emplace(entries[i].name, i);
        if (isNew)
            continue;
        const auto [group, isNewGroup] = groupOf.emplace(entries[i].name, groups.size());
        if (isNewGroup)
            groups.push_back({first->second});
        groups[group->second].push_back(i);
    }
    std::sort(groups.begin(), groups.end(), [](const auto &l, const auto &r) { return l.front() < r.front(); });
    return groups;
}

double stretchFactor(const AffineMap &map)
{
    // The singular values of [[a, b], [c, d]] are the square roots of the eigenvalues of its
    // Gram matrix: (s ± sqrt(s² - 4·det²)) / 2, with s the sum of the squared entries.
    const double s = map.a * map.a + map.b * map.b + map.c * map.c + map.d * map.d;
    const double det = map.a * map.d - map.b * map.c;
    const double discriminant = std::max(0.0, s * s - 4 * det * det);
    return std::sqrt((s + std::sqrt(discriminant)) / 2);
}

IfsMaps ifsMaps(const IfsEntry &entry, const std::string &fileName, std::vector<std::string> &warnings)
{
    IfsMaps result;
    result.maps = entry.maps;
    const std::size_t n = entry.maps.size();

    if (!entry.probabilities.empty()) {
        double sum = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (entry.probabilities[k] < 0)
                fail(fileName, entry.mapLines[k], "a probability cannot be negative");
            sum += entry.probabilities[k];
        }
        if (!(sum > 0) || !std::isfinite(sum))
            fail(fileName, entry.line, "the probabilities of " + quotedText(entry.name) + " must sum to more than 0");
        if (std::abs(sum - 1) > SumTolerance) {
            std::ostringstream message;
            message << where(fileName, entry.line) << "warning: the probabilities of " << quotedText(entry.name)
                    << " sum to " << sum << "; they are scaled to sum to 1";
            warnings.push_back(message.str());
        }
        for (double p : entry.probabilities)
            result.probabilities.push_back(p / sum);
    } else {
        std::vector<double> weights;
        for (const AffineMap &map : entry.maps)
            weights.push_back(std::abs(map.a * map.d - map.b * map.c));
        const double largest = *std::max_element(weights.begin(), weights.end());
        double sum = 0;
        for (double &weight : weights) {
            if (largest == 0 || !std::isfinite(largest))
                weight = 1;
            else if (weight == 0)
                weight = largest * FlatMapShare;
            sum += weight;
        }
        for (double weight : weights)
            result.probabilities.push_back(weight / sum);
    }

    // Where no map that is ever chosen contracts and, on average, they spread areas (the mean of
    // ln |det| over the choices is above 0, so products of the maps stretch some direction without
    // bound), the points run off to infinity from wherever they start: there is no attractor to
    // draw, only an empty picture.
    bool anyContracts = false;
    double meanLogArea = 0;
    for (std::size_t k = 0; k < n; ++k) {
        if (!(result.probabilities[k] > 0))
            continue;
        anyContracts = anyContracts || stretchFactor(entry.maps[k]) < 1;
        const AffineMap &map = entry.maps[k];
        meanLogArea += result.probabilities[k] * std::log(std::abs(map.a * map.d - map.b * map.c));
    }
    if (!anyContracts && meanLogArea > 0) {
        std::ostringstream message;
        message << "entry " << quotedText(entry.name)
                << " cannot be drawn: none of its maps contracts, and together they spread areas (by "
                << std::exp(meanLogArea) << " a step on average), so its points run off to infinity";
        fail(fileName, entry.line, message.str());
    }

    for (std::size_t k = 0; k < n; ++k) {
        const double stretch = stretchFactor(entry.maps[k]);
        if (!(stretch < 1)) {
            std::ostringstream message;
            message << where(fileName, entry.mapLines[k]) << "warning: map " << k + 1 << " of "
                    << quotedText(entry.name) << " does not contract (it stretches by " << stretch
                    << "); its points may run off";
            warnings.push_back(message.str());
        }
    }
    return result;
}

IfsMaps presetIfs(int position)
{
    const Preset &preset = presetCatalogue()[std::size_t(position)];
    IfsMaps result;
    for (std::size_t k = 0; k < preset.maps.size(); ++k) {
        const PresetMap &map = preset.maps[k];
        result.maps.push_back({map.a.toDouble(), map.b.toDouble(), map.c.toDouble(), map.d.toDouble(), map.e.toDouble(),
                               map.f.toDouble()});
        result.probabilities.push_back(preset.probabilities[k].toDouble());
    }
    return result;
}

std::vector<IfsEntry> readIfsFile(const std::string &path)
{
    std::ifstream in;
    try {
        in = openInputFile(path);
    } catch (const InputFileError &error) {
        throw IfsError(error.what());
    }
    return parseIfs(in, path);
}
