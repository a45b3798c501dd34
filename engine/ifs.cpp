/*
 * Reads the text of an IFS file into entries, picks one by name and works out how often each of
 * its maps is to be chosen. parseIfs() goes line by line with one entry open at a time, and the
 * helpers above it split lines, convert numbers and check an entry when it closes. Faults leave as
 * IfsError from wherever they are found, so a caller gets the whole list or nothing. An entry then
 * goes through ifsMaps(), which normalises its probabilities or derives them from determinants and
 * collects warnings; presetIfs() fills the same result from the catalogue.
 */
#include "ifs.h"

#include "presetcatalogue.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace {

// The count of numbers on a line decides its kind: 6 or 7 make a plane map, 13 a space map. 12 is
// taken only in an entry already known as 3-D.
constexpr int PlaneNumbers = 6;
constexpr int PlaneNumbersWithProbability = 7;
constexpr int SpaceNumbersWithProbability = 13;
constexpr int SpaceNumbers = 12;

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

// The carriage return counts as blank because std::getline leaves it at the end of a line that
// ends in CR LF.
bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

// The result is a view into the caller's characters, so it is valid only as long as they are.
std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// The sizes are compared first because std::equal reads as many characters from `right` as `left`
// has.
bool equalIgnoringCase(std::string_view left, std::string_view right)
{
    return left.size() == right.size()
           && std::equal(left.begin(), left.end(), right.begin(),
                         [](char l, char r) { return asciiLower(l) == asciiLower(r); });
}

// The bound is written as i + 4 <= size because size - 4 would wrap round for a name shorter than
// four characters.
bool namesThreeD(std::string_view name)
{
    for (std::size_t i = 0; i + 4 <= name.size(); ++i)
        if (equalIgnoringCase(name.substr(i, 4), "(3d)"))
            return true;
    return false;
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
        // Each test stops a different word: "+" leaves no digits, "+-5" would pass as -5 once its
        // plus is skipped, "0.5x" stops before its end, and from_chars itself accepts "inf" and
        // "nan".
        if (digits.empty() || (plus && digits.front() == '-') || error != std::errc()
            || stop != digits.data() + digits.size() || !std::isfinite(value))
            fail(fileName, line, "'" + std::string(word) + "' is not a number");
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
        fail(fileName, line, "entry '" + entry.name + "' has no maps");
    const auto given = std::count(hasProbability.begin(), hasProbability.end(), true);
    if (given != 0 && std::size_t(given) != hasProbability.size()) {
        // Blames the rarer kind, at its first line. With 1 of 4 maps giving a probability, 2 < 4
        // searches for true; with 3 of 4, 6 < 4 fails and it searches for false. A tie blames a
        // map without one. The search always succeeds, since both kinds are present here.
        const auto odd = std::find(hasProbability.begin(), hasProbability.end(), given * 2 < std::ptrdiff_t(hasProbability.size()));
        const int oddLine = entry.mapLines[std::size_t(odd - hasProbability.begin())];
        fail(fileName, oddLine,
             *odd ? "this map gives a probability, but other maps of '" + entry.name + "' do not"
                  : "this map gives no probability, but other maps of '" + entry.name + "' do");
    }
    // The list then holds only the zeros parseIfs() put in; emptying it tells ifsMaps() to weigh
    // by determinant.
    if (given == 0)
        entry.probabilities.clear();
}

} // namespace

std::vector<IfsEntry> parseIfs(std::istream &in, const std::string &fileName)
{
    std::vector<IfsEntry> entries;
    // Points into `entries`, which grows only while this is null, so a reallocation cannot leave
    // it dangling.
    IfsEntry *open = nullptr;
    std::vector<bool> hasProbability;
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        std::string_view rest(text);
        // The comment goes before braces are looked for, so a brace after ';' neither opens nor
        // closes an entry.
        rest = rest.substr(0, std::min(rest.find(';'), rest.size()));
        rest = trimmed(rest);

        if (!open) {
            if (rest.empty())
                continue;
            if (rest.front() == '}')
                fail(fileName, line, "'}' without an entry to close");
            const std::size_t brace = rest.find('{');
            if (brace == std::string_view::npos)
                fail(fileName, line, "expected an entry: a name followed by '{'");
            const std::string_view name = trimmed(rest.substr(0, brace));
            if (name.empty())
                fail(fileName, line, "an entry needs a name before '{'");
            if (!trimmed(rest.substr(brace + 1)).empty())
                fail(fileName, line, "the maps of an entry start on the line after '{'");
            IfsEntry entry;
            entry.name = std::string(name);
            entry.line = line;
            entry.threeD = namesThreeD(name);
            entries.push_back(std::move(entry));
            open = &entries.back();
            // Runs parallel to the maps of the open entry, so it starts empty for each one.
            hasProbability.clear();
            continue;
        }

        // A closing brace may share the line with the last map, as in "0.5 0 0 0.5 0 0 }"; what
        // stands before it is still parsed below.
        const std::size_t brace = rest.find('}');
        const bool closes = brace != std::string_view::npos;
        if (closes) {
            if (!trimmed(rest.substr(brace + 1)).empty())
                fail(fileName, line, "unexpected text after '}'");
            rest = trimmed(rest.substr(0, brace));
        }
        // Without this test the header of the next entry would be reported as a bad number instead
        // of a missing '}'.
        if (rest.find('{') != std::string_view::npos)
            fail(fileName, line, "entry '" + open->name + "' is not closed with '}' before the next one");
        if (!rest.empty()) {
            const std::vector<double> numbers = numbersOf(rest, fileName, line);
            const auto count = int(numbers.size());
            // A line of 13 numbers makes the entry 3-D even when its name does not say so. From
            // then on plane lines are still checked but not kept, and maps stored earlier are
            // dropped when the entry closes.
            if (count == SpaceNumbersWithProbability || (open->threeD && count == SpaceNumbers)) {
                open->threeD = true;
            } else if (count == PlaneNumbers || count == PlaneNumbersWithProbability) {
                if (!open->threeD) {
                    open->maps.push_back({numbers[0], numbers[1], numbers[2], numbers[3], numbers[4], numbers[5]});
                    open->mapLines.push_back(line);
                    hasProbability.push_back(count == PlaneNumbersWithProbability);
                    // The 0.0 only keeps this list in step with the maps; finishEntry() refuses a
                    // mixture and clears a list made up of these alone.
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
                open->maps.clear();
                open->mapLines.clear();
                open->probabilities.clear();
            }
            open = nullptr;
        }
    }
    // The loop ends alike at the end of the file and on a read error. This comes first so that a
    // failed read is not reported as an unclosed entry.
    if (in.bad())
        throw IfsError(fileName + ": cannot be read");
    if (open)
        fail(fileName, open->line, "entry '" + open->name + "' is not closed with '}'");
    if (entries.empty())
        throw IfsError(fileName + ": holds no entries");
    return entries;
}

const IfsEntry *findEntry(const std::vector<IfsEntry> &entries, const std::string &name)
{
    // Two passes, so that an exact match further down wins over an earlier one that differs in
    // case.
    for (const IfsEntry &entry : entries)
        if (entry.name == name)
            return &entry;
    for (const IfsEntry &entry : entries)
        if (equalIgnoringCase(entry.name, name))
            return &entry;
    return nullptr;
}

double stretchFactor(const AffineMap &map)
{
    // The singular values of [[a, b], [c, d]] are the square roots of the eigenvalues of its
    // Gram matrix: (s ± sqrt(s² - 4·det²)) / 2, with s the sum of the squared entries.
    const double s = map.a * map.a + map.b * map.b + map.c * map.c + map.d * map.d;
    const double det = map.a * map.d - map.b * map.c;
    // Rounding can take the difference slightly below 0 when both singular values are equal, and
    // the root would then be NaN. For a = d = 0.5 and b = c = 0, s is 0.5 and det 0.25, so this is
    // 0 and the result is sqrt(0.25) = 0.5.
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
            // Checked map by map, since a negative value could be hidden in a sum that is still
            // positive.
            if (entry.probabilities[k] < 0)
                fail(fileName, entry.mapLines[k], "a probability cannot be negative");
            sum += entry.probabilities[k];
        }
        // Guards the division below; finite probabilities can still overflow to infinity when
        // added.
        if (!(sum > 0) || !std::isfinite(sum))
            fail(fileName, entry.line, "the probabilities of '" + entry.name + "' must sum to more than 0");
        if (std::abs(sum - 1) > SumTolerance) {
            std::ostringstream message;
            message << where(fileName, entry.line) << "warning: the probabilities of '" << entry.name
                    << "' sum to " << sum << "; they are scaled to sum to 1";
            warnings.push_back(message.str());
        }
        for (double p : entry.probabilities)
            result.probabilities.push_back(p / sum);
    } else {
        std::vector<double> weights;
        for (const AffineMap &map : entry.maps)
            weights.push_back(std::abs(map.a * map.d - map.b * map.c));
        // Needs at least one map, so a 3-D entry, whose maps were cleared, must not be passed in.
        const double largest = *std::max_element(weights.begin(), weights.end());
        double sum = 0;
        // A flat map would never be chosen with weight 0, so it gets a small share. Determinants
        // 0.5, 0.3 and 0 weigh 0.5, 0.3 and 0.005, which sum to 0.805 and give about 0.621, 0.373
        // and 0.006.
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

    for (std::size_t k = 0; k < n; ++k) {
        const double stretch = stretchFactor(entry.maps[k]);
        // Negated so that a NaN stretch warns too, as does a stretch of exactly 1.
        if (!(stretch < 1)) {
            std::ostringstream message;
            message << where(fileName, entry.mapLines[k]) << "warning: map " << k + 1 << " of '" << entry.name
                    << "' does not contract (it stretches by " << stretch << "); its points may run off";
            warnings.push_back(message.str());
        }
    }
    return result;
}

IfsMaps presetIfs(int position)
{
    // The position is used as an index directly, so the caller must keep it in range. The preset's
    // probabilities are converted as they stand, without the scaling ifsMaps() does.
    const Preset &preset = presetCatalogue()[std::size_t(position)];
    IfsMaps result;
    for (std::size_t k = 0; k < preset.maps.size(); ++k) {
        const PresetMap &map = preset.maps[k];
        result.maps.push_back({map.a.toDouble(), map.b.toDouble(), map.c.toDouble(), map.d.toDouble(),
                               map.e.toDouble(), map.f.toDouble()});
        result.probabilities.push_back(preset.probabilities[k].toDouble());
    }
    return result;
}
