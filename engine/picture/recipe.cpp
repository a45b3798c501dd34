/*
 * Writes the recipe text of a picture piece by piece and reads it back. The writers each return a
 * piece that ends its own lines or starts with its own space, so that callers can simply join
 * them. readRecipe() goes the other way: it checks the format line at the end first, splits the
 * command with shellWords(), then reads the blocks of maps and the palette's colours between them.
 * Both directions must agree to the character on headings, number forms and quoting, so a change
 * to a writer needs its match in the reader. Anything that does not fit ends in a RecipeError.
 */
#include "recipe.h"

#include "presetcatalogue.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

std::string shellWord(std::string_view word)
{
    // An empty word is not plain: it must become '' or it would vanish from the command. The
    // characters listed are those of PlainCharacters, which shellWords() accepts outside quotes.
    const bool plain = !word.empty()
                       && word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                 "0123456789_-+=.,:/@%")
                              == std::string_view::npos;
    if (plain)
        return std::string(word);
    std::string quoted = "'";
    // A quote cannot stand inside single quotes, so each one closes them, adds an escaped quote
    // and opens them again: it's becomes 'it'\''s'.
    for (char c : word)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string shortestNumber(double value)
{
    char text[32];
    // Without a precision, to_chars gives the shortest text that reads back as the same double,
    // whatever the locale: 0.1 stays "0.1". It writes no terminating zero, so the string ends at
    // result.ptr.
    const auto result = std::to_chars(text, text + sizeof text, value);
    return std::string(text, result.ptr);
}

std::string subjectArguments(const RecipeSubject &subject)
{
    // A frame's arguments take the place of all others and go in as they are, so they must bring
    // their own leading space, as the other two forms do.
    if (!subject.frame.empty())
        return subject.frame;
    if (subject.preset)
        return std::string(" --preset ") + presetAlias(*subject.preset);
    // An entry number is preferred to the name.
    return " --ifs " + shellWord(subject.file)
           + (subject.entryNumber ? " --entry " + std::to_string(*subject.entryNumber)
                                  : " --name " + shellWord(subject.name));
}

std::string mapsRecipe(const std::string &name, const IfsMaps &maps)
{
    const bool colours = !maps.colours.empty();
    // This heading has to equal MapsHeading, with ColourHeading after it when there are colours,
    // or readMapsBlock() rejects the block.
    std::string text = name + ": " + std::to_string(maps.maps.size())
                       + " maps (x, y) -> (a x + b y + e, c x + d y + f), one a line: a b c d e f probability"
                       + (colours ? " colour\n" : "\n");
    for (std::size_t k = 0; k < maps.maps.size(); ++k) {
        const AffineMap &map = maps.maps[k];
        for (double value : {map.a, map.b, map.c, map.d, map.e, map.f})
            text += shortestNumber(value) + " ";
        // Probabilities, and colours where there are some, are indexed along with the maps, so
        // both lists must be at least as long as the maps.
        text += shortestNumber(maps.probabilities[k]);
        text += colours ? " " + shortestNumber(maps.colours[k]) + "\n" : "\n";
    }
    return text;
}

std::string shadingArguments(const ShadingSettings &settings, const std::string *palette)
{
    const EstimatorSettings &estimator = settings.estimator;
    const ToneSettings &tone = settings.tone;
    std::string text = " --supersample " + std::to_string(settings.supersample);
    // Plain shading leaves out the estimator, filter and tone options. With log shading, the
    // estimate from the maps replaces the three kernel numbers.
    if (settings.shading == Shading::Log) {
        text += estimator.fromMaps ? std::string(" --estimator maps")
                                   : " --estimator " + shortestNumber(estimator.radius) + ","
                                         + shortestNumber(estimator.minimum) + "," + shortestNumber(estimator.curve);
        text += " --filter " + shortestNumber(settings.filterRadius);
        text += " --brightness " + shortestNumber(tone.brightness) + " --gamma " + shortestNumber(tone.gamma);
        text += " --gamma-threshold " + shortestNumber(tone.gammaThreshold) + " --vibrancy "
                + shortestNumber(tone.vibrancy);
    }
    if (palette)
        text += " --palette " + shellWord(*palette);
    // "#" starts a comment in a shell: a colour without a name is quoted.
    text += " --background " + shellWord(colourText(tone.background));
    if (tone.transparent)
        text += " --transparent";
    return text + " --depth " + std::to_string(tone.depth);
}

// The end of the line that starts the palette's colours: "palette: N colours, ...".
constexpr std::string_view PaletteHeading = " colours, one a line: red green blue, 0 to 255";

std::string paletteRecipe(const std::vector<ColourF> &colours)
{
    std::string text = "palette: " + std::to_string(colours.size()) + std::string(PaletteHeading) + "\n";
    // Channels from 0 to 1 become whole numbers from 0 to 255, halves rounded away from zero: 0.5
    // gives 127.5 and so 128. A channel that was n / 255 to begin with comes back unchanged from
    // readRecipe().
    const auto sample = [](double channel) { return std::to_string(std::lround(channel * 255)); };
    for (const ColourF &colour : colours)
        text += sample(colour.red) + " " + sample(colour.green) + " " + sample(colour.blue) + "\n";
    return text;
}

std::string instantName(std::size_t k, std::size_t count)
{
    // Counted from 1 in the text: k = 0 of 4 gives "instant 1 of 4". readRecipe() builds the same
    // names to check the order of the blocks.
    return "instant " + std::to_string(k + 1) + " of " + std::to_string(count);
}

std::string recipeVersionLine(int version)
{
    // Goes last in a recipe, where readRecipe() looks for it before it reads anything else.
    return "zarnik1-render recipe " + std::to_string(version) + "\n";
}

namespace {

constexpr std::string_view PlainCharacters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+=.,:/@%";
constexpr std::string_view MapsHeading
    = " maps (x, y) -> (a x + b y + e, c x + d y + f), one a line: a b c d e f probability";
constexpr std::string_view ColourHeading = " colour";
constexpr std::string_view VersionPrefix = "zarnik1-render recipe ";

bool readNumber(std::string_view text, double &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be used up, so "1.5x" fails. from_chars also takes "inf" and "nan",
    // which isfinite() turns away.
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

bool readCount(std::string_view text, std::size_t &value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // A sign, trailing characters or a number too large for size_t all make this false.
    return !text.empty() && error == std::errc() && end == text.data() + text.size();
}

[[noreturn]] void damaged(std::size_t line, const std::string &what)
{
    // `line` counts from 0, the message from 1.
    throw RecipeError("its recipe is damaged: line " + std::to_string(line + 1) + ": " + what);
}

// Whether the line is the heading of a block of maps.
bool isMapsHeading(std::string_view line)
{
    // Compared from the end of the line, since the name in front may hold almost any text.
    return line.ends_with(MapsHeading) || line.ends_with(std::string(MapsHeading) + std::string(ColourHeading));
}

// A block of maps: the name before its heading, the maps, and the line after them.
struct MapsBlock
{
    std::string name;
    IfsMaps maps;
    std::size_t next = 0;
};

// Reads the block of maps whose heading, "NAME: N maps (x, y) -> ...", is line `first`; its maps
// end before line `end` or the next block's heading. The name may hold ": " itself, the heading's
// end does not. From format 3 on, the maps may each end with their colour coordinate.
MapsBlock readMapsBlock(const std::vector<std::string_view> &lines, std::size_t first, std::size_t end,
                        std::size_t version)
{
    std::string_view heading = lines[first];
    // In an earlier format the colour suffix stays on the heading, which then fails the check
    // below.
    const bool colours = version >= std::size_t(RecipeVersionWithColours) && heading.ends_with(ColourHeading);
    if (colours)
        heading.remove_suffix(ColourHeading.size());
    if (!heading.ends_with(MapsHeading))
        damaged(first, "not the heading of the maps");
    const std::string_view beforeHeading = heading.substr(0, heading.size() - MapsHeading.size());
    // The last ": " parts the name from the count, so "a: b: 3" gives the name "a: b" and the
    // count 3. MapsHeading holds a ": " too, which is why it is cut off first.
    const std::size_t colon = beforeHeading.rfind(": ");
    std::size_t count = 0;
    if (colon == std::string_view::npos || !readCount(beforeHeading.substr(colon + 2), count))
        damaged(first, "not the heading of the maps");
    MapsBlock block;
    block.name = std::string(beforeHeading.substr(0, colon));
    std::size_t mapLines = 0;
    // Earlier formats have a single block, so there a second heading is counted as a map line and
    // the count no longer fits.
    while (first + 1 + mapLines < end
           && !(version >= std::size_t(RecipeVersionWithColours) && isMapsHeading(lines[first + 1 + mapLines])))
        ++mapLines;
    if (count == 0 || count != mapLines)
        damaged(first, "the heading counts " + std::to_string(count) + " maps, and " + std::to_string(mapLines)
                           + " lines follow it");

    double sum = 0;
    IfsMaps &maps = block.maps;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t line = first + 1 + k;
        std::string_view rest = lines[line];
        std::array<double, 8> values{};
        const std::size_t numbers = colours ? 8 : 7;
        for (std::size_t v = 0; v < numbers; ++v) {
            // The last number takes all that is left of the line, so an extra number or a trailing
            // space makes it unreadable. Two spaces in a row fail as well, as an empty number.
            const std::size_t space = v + 1 < numbers ? rest.find(' ') : rest.size();
            if (space == std::string_view::npos || !readNumber(rest.substr(0, space), values[v]))
                damaged(line, colours ? "not a map as eight finite numbers, a b c d e f probability colour"
                                      : "not a map as seven finite numbers, a b c d e f probability");
            // No space follows the last number; the minimum keeps the cut within the line.
            rest.remove_prefix(std::min(space + 1, rest.size()));
        }
        const double probability = values[6];
        if (probability < 0)
            damaged(line, "the probability is below 0");
        if (colours && !(values[7] >= 0 && values[7] <= 1))
            damaged(line, "the colour coordinate is not from 0 to 1");
        maps.maps.push_back({values[0], values[1], values[2], values[3], values[4], values[5]});
        maps.probabilities.push_back(probability);
        if (colours)
            maps.colours.push_back(values[7]);
        sum += probability;
    }
    // The probabilities need not sum to 1 and single ones may be 0, but at least one must be above
    // 0.
    if (!(sum > 0))
        damaged(first, "the probabilities sum to 0");
    block.next = first + 1 + count;
    return block;
}

} // namespace

std::optional<std::vector<std::string>> shellWords(std::string_view line)
{
    // Undoes shellWord() and understands little more of a shell than that: spaces, single quotes,
    // an escaped quote and plain characters. Anything else gives nullopt rather than a guess at
    // what a shell would do.
    std::vector<std::string> words;
    std::string word;
    // Tells an empty quoted word, which counts, from a run of spaces, which gives no word.
    bool inWord = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == ' ') {
            if (inWord)
                words.push_back(std::move(word));
            // A moved-from string has no known content, so it is emptied before the next word.
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\'') {
            const std::size_t close = line.find('\'', i + 1);
            if (close == std::string_view::npos)
                return std::nullopt;
            // Added to the word rather than ending it, so the pieces of 'it'\''s' join into the
            // one word it's.
            word += line.substr(i + 1, close - i - 1);
            i = close;
        } else if (c == '\\' && i + 1 < line.size() && line[i + 1] == '\'') {
            word += '\'';
            ++i;
        } else if (PlainCharacters.find(c) != std::string_view::npos) {
            word += c;
        } else {
            return std::nullopt;
        }
    }
    if (inWord)
        words.push_back(std::move(word));
    return words;
}

RecordedRecipe readRecipe(std::string_view text)
{
    // The lines are views into `text`. A line feed at the very end adds no empty line, so the
    // format line stays the last; empty lines elsewhere are kept, and the line numbers in messages
    // hold.
    std::vector<std::string_view> lines;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    if (lines.empty() || lines.back().substr(0, VersionPrefix.size()) != VersionPrefix)
        throw RecipeError("has no recipe: its Description is not one that zarnik1-render wrote");
    const std::string_view versionText = lines.back().substr(VersionPrefix.size());
    std::size_t version = 0;
    if (!readCount(versionText, version))
        throw RecipeError("has no recipe: its Description is not one that zarnik1-render wrote");
    // Checked before the rest is read, so a recipe of an unknown format is reported as such and
    // not as damaged.
    if (version < std::size_t(RecipeVersion) || version > std::size_t(RecipeVersionWithColours))
        throw RecipeError("its recipe is of format " + std::string(versionText)
                          + ", which this zarnik1-render cannot read (it reads formats " + std::to_string(RecipeVersion)
                          + " to " + std::to_string(RecipeVersionWithColours) + ")");
    // The command, the maps' heading and the format line at least.
    if (lines.size() < 3)
        damaged(lines.size() - 1, "the command or the maps are missing");

    RecordedRecipe recipe;
    std::optional<std::vector<std::string>> words = shellWords(lines[0]);
    if (!words || words->empty() || words->front() != "zarnik1-render")
        throw RecipeError("its recipe's command is not a zarnik1-render command");
    recipe.command = std::move(*words);

    // Format 2 ends with the palette's colours, and format 3 may: where they start, the maps end.
    std::size_t paletteLine = lines.size() - 1;
    if (version >= std::size_t(RecipeVersionWithPalette)) {
        // The search starts after the first maps heading, so a subject whose name begins with
        // "palette: " is not mistaken for the colours. Without a palette it stops at the format
        // line.
        paletteLine = 2;
        while (paletteLine + 1 < lines.size() && lines[paletteLine].substr(0, 9) != "palette: ")
            ++paletteLine;
        if (paletteLine + 1 >= lines.size() && version == std::size_t(RecipeVersionWithPalette))
            damaged(lines.size() - 1, "the palette's colours are missing");
    }
    MapsBlock block = readMapsBlock(lines, 1, paletteLine, version);
    recipe.name = std::move(block.name);
    recipe.maps = std::move(block.maps);
    // Format 3 may hold the maps of each instant of a frame blurred by its motion.
    std::vector<std::size_t> instantLines;
    // Each block tells where the next one starts, until the palette or the format line is reached.
    while (block.next < paletteLine) {
        instantLines.push_back(block.next);
        block = readMapsBlock(lines, block.next, paletteLine, version);
        recipe.instants.push_back(std::move(block.maps));
        if (block.name.rfind("instant ", 0) != 0)
            damaged(instantLines.back(), "not the heading of an instant's maps");
    }
    // The names hold the total, which is known only once all blocks are read. This check then
    // catches instants that are missing, repeated or out of order.
    for (std::size_t k = 0; k < instantLines.size(); ++k)
        if (lines[instantLines[k]].substr(0, instantName(k, instantLines.size()).size() + 2)
            != instantName(k, instantLines.size()) + ": ")
            damaged(instantLines[k], "not the heading of " + instantName(k, instantLines.size()));
    // False when `paletteLine` is the format line itself, that is, when there are no colours.
    if (paletteLine + 1 < lines.size()) {
        const std::string_view heading = lines[paletteLine];
        std::size_t colours = 0;
        // 9 is the length of "palette: ", so the count lies between there and the next space.
        const std::size_t countEnd = heading.find(' ', 9);
        if (countEnd == std::string_view::npos || heading.substr(countEnd) != PaletteHeading
            || !readCount(heading.substr(9, countEnd - 9), colours))
            damaged(paletteLine, "not the heading of the palette's colours");
        // The colours lie between their heading and the format line: with 10 lines and the heading
        // at index 5, 10 - 2 - 5 = 3 colours, at 6, 7 and 8.
        if (colours == 0 || colours != lines.size() - 2 - paletteLine)
            damaged(paletteLine, "the heading counts " + std::to_string(colours) + " colours, and "
                                     + std::to_string(lines.size() - 2 - paletteLine) + " lines follow it");
        recipe.palette.emplace();
        for (std::size_t line = paletteLine + 1; line + 1 < lines.size(); ++line) {
            std::array<std::size_t, 3> channels{};
            std::string_view rest = lines[line];
            for (std::size_t c = 0; c < channels.size(); ++c) {
                const std::size_t space = c + 1 < channels.size() ? rest.find(' ') : rest.size();
                if (space == std::string_view::npos || !readCount(rest.substr(0, space), channels[c])
                    || channels[c] > 255)
                    damaged(line, "not a colour as three whole numbers from 0 to 255, red green blue");
                rest.remove_prefix(std::min(space + 1, rest.size()));
            }
            recipe.palette->push_back(
                {double(channels[0]) / 255, double(channels[1]) / 255, double(channels[2]) / 255});
        }
    }
    return recipe;
}
