#include "options.h"

#include "ifs.h"
#include "palette.h"
#include "pixelfilter.h"
#include "plaintext.h"
#include "pngtext.h"
#include "presetcatalogue.h"
#include "recipe.h"
#include "systemfacts.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <limits>
#include <memory>
#include <sched.h>
#include <stdexcept>
#include <thread>

namespace {

constexpr const char *Usage = "Usage: zarnik1-render (--preset K | --ifs FILE [--name ENTRY | --entry K]) -o OUT.png "
                              "[OPTION]...\n"
                              "   or: zarnik1-render --recipe OLD.png -o NEW.png [OPTION]...\n"
                              "   or: zarnik1-render --list FILE.ifs\n"
                              "Try 'zarnik1-render --help' for more information.\n";

// The text with each Cyrillic р (U+0440) written as a Latin p, and Р (U+0420) as P: the list's
// texts mix the two, and nobody can see which one they type.
std::string latinEr(const std::string &text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\xd1' && i + 1 < text.size() && text[i + 1] == '\x80') {
            result += 'p';
            ++i;
        } else if (text[i] == '\xd0' && i + 1 < text.size() && text[i + 1] == '\xa0') {
            result += 'P';
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

// A whole number in decimal digits from `least` to `most`, else bad usage naming the option.
std::uint64_t parseWhole(const std::string &option, const std::string &text, std::uint64_t least, std::uint64_t most)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size() || value < least || value > most)
        throw RenderError(RenderError::BadInput, option + ": '" + text + "' is not a number from "
                                                     + std::to_string(least) + " to " + std::to_string(most));
    return value;
}

// One of `words`, else bad usage naming the option and the words it takes.
std::string parseWord(const std::string &option, const std::string &text, std::initializer_list<const char *> words)
{
    std::string choices;
    for (const char *word : words) {
        if (text == word)
            return text;
        choices += std::string(choices.empty() ? "" : " or ") + word;
    }
    throw RenderError(RenderError::BadInput, option + ": '" + text + "' is not " + choices);
}

// An option as messages name it: the output by the short name everyone types.
std::string shownName(const std::string &name)
{
    return name == "--output" ? "-o" : name;
}

// The option nearest to `typed`, an option nobody knows: the one it begins, else the one it
// misspells by the fewest letters left out, added, changed or swapped (case aside), if that is
// few; empty when none is near.
std::string nearestOption(const std::string &typed, const std::vector<std::string> &names)
{
    const std::string word = typed.substr(0, typed.find('='));
    std::vector<std::string> begun;
    for (const std::string &name : names)
        if (word.size() > 2 && name.compare(0, word.size(), word) == 0)
            begun.push_back(name);
    // One option begun, or several that all begin with the shortest of them (--checkpoint and
    // --checkpoint-every).
    std::sort(begun.begin(), begun.end());
    if (!begun.empty() && std::all_of(begun.begin(), begun.end(), [&](const std::string &name) {
            return name.compare(0, begun.front().size(), begun.front()) == 0;
        }))
        return begun.front();
    const auto distance = [](const std::string &a, const std::string &b) {
        // Damerau-Levenshtein distance, the optimal string alignment variant.
        std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
        for (std::size_t i = 0; i <= a.size(); ++i)
            d[i][0] = i;
        for (std::size_t j = 0; j <= b.size(); ++j)
            d[0][j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i)
            for (std::size_t j = 1; j <= b.size(); ++j) {
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] != b[j - 1])});
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        return d[a.size()][b.size()];
    };
    std::string nearest;
    // A letter off in a short name, two in one of six letters or more.
    std::size_t best = std::max<std::size_t>(1, (word.size() - std::min<std::size_t>(word.size(), 2)) / 3) + 1;
    for (const std::string &name : names) {
        const std::size_t apart = distance(asciiLower(word), name);
        if (apart < best) {
            best = apart;
            nearest = name;
        }
    }
    return nearest;
}

// `text` broken into lines of at most `width` columns at spaces (a word longer than that stands on
// a line of its own); the line feeds it holds stay. Columns are counted in UTF-8 characters.
std::string wrapped(const std::string &text, std::size_t width)
{
    const auto columns = [](std::string_view part) {
        return std::size_t(std::count_if(part.begin(), part.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    };
    std::string result;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        const std::string_view line(text.data() + start, end - start);
        std::size_t used = 0;
        std::size_t at = 0;
        const std::size_t indent
            = line.find_first_not_of(' ') == std::string_view::npos ? 0 : line.find_first_not_of(' ');
        result.append(line.substr(0, indent));
        used = indent;
        at = indent;
        bool first = true;
        while (at < line.size()) {
            const std::size_t wordEnd = std::min(line.find(' ', at), line.size());
            const std::string_view word = line.substr(at, wordEnd - at);
            if (!word.empty()) {
                if (!first && used + 1 + columns(word) > width) {
                    result += '\n';
                    result.append(indent, ' ');
                    used = indent;
                } else if (!first) {
                    result += ' ';
                    ++used;
                }
                result.append(word);
                used += columns(word);
                first = false;
            }
            at = wordEnd + 1;
        }
        if (end == text.size())
            break;
        result += '\n';
        start = end + 1;
    }
    return result;
}

// Help as GNU programs give it: within 80 columns, each option's description wrapped in the
// column beside it.
class WrappingFormatter : public CLI::Formatter
{
public:
    static constexpr std::size_t Width = 80;

    std::string make_option_desc(const CLI::Option *option) const override
    {
        return wrapped(CLI::Formatter::make_option_desc(option), Width - get_column_width());
    }
    std::string make_description(const CLI::App *app) const override
    {
        return wrapped(CLI::Formatter::make_description(app), Width);
    }
    std::string make_footer(const CLI::App *app) const override
    {
        return wrapped(CLI::Formatter::make_footer(app), Width);
    }
};

// What CLI11 found wrong, in the program's own words.
std::string usageFault(const CLI::App &app, const CLI::ParseError &error)
{
    // An option whose value is missing takes the next option as its value: "--points -o out.png"
    // leaves out.png over.
    for (const CLI::Option *option : app.get_options())
        for (const std::string &value : option->results())
            if (value.size() > 1 && value.front() == '-' && app.get_option_no_throw(value.substr(0, value.find('=')))) {
                return "option '" + shownName(option->get_name()) + "' needs a value";
            }
    if (dynamic_cast<const CLI::ExtrasError *>(&error)) {
        const std::vector<std::string> extra = app.remaining();
        if (extra.empty())
            return "unexpected arguments";
        const std::string &first = extra.front();
        if (first.size() > 1 && first.front() == '-') {
            std::vector<std::string> names;
            for (const CLI::Option *option : app.get_options())
                if (option->get_name().rfind("--", 0) == 0)
                    names.push_back(option->get_name());
            const std::string nearest = nearestOption(first, names);
            return "unrecognized option '" + first + "'" + (nearest.empty() ? "" : "; did you mean " + nearest + "?");
        }
        return "unexpected argument '" + first + "'";
    }
    if (dynamic_cast<const CLI::ArgumentMismatch *>(&error)) {
        for (const CLI::Option *option : app.get_options())
            if (option->count() > 1)
                return shownName(option->get_name()) + ": given more than once";
        // "NAME: 1 required TYPE missing", and the like: an option without its value.
        const std::string text = error.what();
        const std::size_t colon = text.find(':');
        if (colon != std::string::npos && text.front() == '-')
            return "option '" + shownName(text.substr(0, colon)) + "' needs a value";
    }
    std::string text = error.what();
    if (!text.empty() && text.front() >= 'A' && text.front() <= 'Z')
        text.front() = char(text.front() - 'A' + 'a');
    return text;
}

bool parseDouble(std::string_view text, double &value)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && error == std::errc() && end == text.data() + text.size() && std::isfinite(value);
}

// A number from `least` to `most`, else bad usage naming the option.
double parseNumber(const std::string &option, const std::string &text, double least, double most)
{
    double value = 0;
    if (!parseDouble(text, value) || value < least || value > most) {
        char range[64];
        std::snprintf(range, sizeof range, "%g to %g", least, most);
        throw RenderError(RenderError::BadInput, option + ": '" + text + "' is not a number from " + range);
    }
    return value;
}

// "R[,MIN[,CURVE]]" or "maps".
EstimatorSettings parseEstimator(const std::string &text)
{
    if (asciiLower(text) == "maps")
        return FromTheMaps;
    EstimatorSettings settings = DefaultKernel;
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    if (parts.size() > 3 || (!text.empty() && std::isalpha(static_cast<unsigned char>(text[0]))))
        throw RenderError(RenderError::BadInput,
                          "--estimator: '" + text + "' is neither RADIUS[,MIN[,CURVE]] nor maps");
    settings.radius = parseNumber("--estimator: RADIUS", parts[0], 0, Estimator::MaxRadius);
    if (parts.size() > 1) {
        double minimum = -1;
        if (!parseDouble(parts[1], minimum) || minimum < 0 || minimum > settings.radius) {
            char range[64];
            std::snprintf(range, sizeof range, "%g", settings.radius);
            throw RenderError(RenderError::BadInput,
                              "--estimator: MIN: '" + parts[1] + "' is not a number from 0 to RADIUS, " + range);
        }
        settings.minimum = minimum;
    } else {
        settings.minimum = std::min(settings.minimum, settings.radius);
    }
    if (parts.size() > 2)
        settings.curve = parseNumber("--estimator: CURVE", parts[2], 0, Estimator::MaxCurve);
    return settings;
}

// "WxH", each side 1 to the largest the density takes.
std::pair<int, int> parseSize(const std::string &text)
{
    const std::size_t x = text.find_first_of("xX");
    int width = 0;
    int height = 0;
    const auto whole = [](std::string_view part, int &value) {
        const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        return !part.empty() && error == std::errc() && end == part.data() + part.size();
    };
    const std::string_view all(text);
    if (x == std::string::npos || !whole(all.substr(0, x), width) || !whole(all.substr(x + 1), height))
        throw RenderError(RenderError::BadInput, "--size: '" + text + "' is not WIDTHxHEIGHT, for example 1920x1080");
    if (width < 1 || height < 1 || width > MaxSide || height > MaxSide)
        throw RenderError(RenderError::BadInput,
                          "--size: each side must be 1 to " + std::to_string(MaxSide) + " pixels, not " + text);
    return {width, height};
}

std::array<double, 4> parseView(const std::string &text)
{
    std::array<double, 4> corners{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const std::size_t comma = i + 1 < corners.size() ? text.find(',', start) : text.size();
        if (comma == std::string::npos || !parseDouble(std::string_view(text).substr(start, comma - start), corners[i]))
            throw RenderError(RenderError::BadInput, "--view: '" + text + "' is not four numbers XMIN,YMIN,XMAX,YMAX");
        start = comma + 1;
    }
    if (!(corners[0] < corners[2]) || !(corners[1] < corners[3]))
        throw RenderError(RenderError::BadInput,
                          "--view: the rectangle " + text + " is empty: XMIN must be below XMAX and YMIN below YMAX");
    return corners;
}

// A whole number of points from 0 to MaxPoints, in digits or as a power of ten such as 1e9 or
// 2.5e8.
std::uint64_t parsePoints(const std::string &text)
{
    std::uint64_t whole = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), whole);
    double value = -1;
    const bool digits = !text.empty() && error == std::errc() && end == text.data() + text.size();
    if (digits)
        value = double(whole);
    else if (text.find_first_of("eE") != std::string::npos && !parseDouble(text, value))
        value = -1;
    if ((!digits && (value < 0 || value != std::floor(value))) || value > double(MaxPoints) || whole > MaxPoints)
        throw RenderError(RenderError::BadInput,
                          "--points: must be a whole number from 0 to 1000000000000 (1e12), not '" + text + "'");
    return digits ? whole : std::uint64_t(value);
}

// A number of bytes: a number, alone or followed by a unit of 2^10, 2^20, 2^30 or 2^40 bytes,
// spelt as people spell it: K, KB, KiB, M, MB, MiB, G, GB, GiB, T, TB, TiB in any case, or B
// for bytes. A fraction is taken (1.5G) and the bytes rounded down.
std::uint64_t parseMemory(const std::string &text)
{
    const std::size_t unitStart = text.find_first_not_of("0123456789.");
    const std::string_view number = std::string_view(text).substr(0, unitStart);
    const std::string unit = asciiLower(unitStart == std::string::npos ? std::string() : text.substr(unitStart));
    int shift = -1;
    constexpr std::array<std::pair<char, int>, 4> Prefixes{{{'k', 10}, {'m', 20}, {'g', 30}, {'t', 40}}};
    if (unit.empty() || unit == "b")
        shift = 0;
    for (const auto &[prefix, bits] : Prefixes)
        if (!unit.empty() && unit[0] == prefix && (unit.size() == 1 || unit.substr(1) == "b" || unit.substr(1) == "ib"))
            shift = bits;
    double value = -1;
    if (!number.empty() && number.find_first_not_of("0123456789.") == std::string_view::npos
        && std::count(number.begin(), number.end(), '.') <= 1 && number != ".")
        parseDouble(number, value);
    const double bytes = std::ldexp(value, std::max(shift, 0));
    if (shift < 0 || value < 0 || !(bytes < 0x1p64))
        throw RenderError(RenderError::BadInput, "--memory: '" + text
                                                     + "' is not a size such as 512M, 4GB or 2GiB (bytes, or K, M, G "
                                                       "or T of 1024, 1024^2, 1024^3 or 1024^4 bytes)");
    return std::uint64_t(bytes);
}

// The formats people name a file by that zarnik1-render does not write, by the extension in lower
// case.
constexpr std::array<std::pair<const char *, const char *>, 22> OtherFormats{
    {{"jpg", "JPEG"},       {"jpeg", "JPEG"},     {"jpe", "JPEG"},      {"gif", "GIF"},   {"bmp", "BMP"},
     {"tif", "TIFF"},       {"tiff", "TIFF"},     {"webp", "WebP"},     {"avif", "AVIF"}, {"heic", "HEIF"},
     {"heif", "HEIF"},      {"jxl", "JPEG XL"},   {"jp2", "JPEG 2000"}, {"svg", "SVG"},   {"pdf", "PDF"},
     {"eps", "PostScript"}, {"ps", "PostScript"}, {"ppm", "PPM"},       {"pgm", "PGM"},   {"pnm", "PNM"},
     {"exr", "OpenEXR"},    {"tga", "TGA"}}};

// Refuses an output name whose extension names a format other than PNG: the file would hold PNG
// data under another format's name. A name without an extension, or with one no format is known
// by, is the user's choice.
void checkOutputFormat(const std::string &output)
{
    const std::string name = output.substr(output.find_last_of('/') + 1);
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || dot == 0)
        return;
    const std::string extension = asciiLower(name.substr(dot + 1));
    for (const auto &[known, format] : OtherFormats)
        if (extension == known)
            throw RenderError(RenderError::BadInput, "-o: " + output + " names a " + format
                                                         + " file, and zarnik1-render writes PNG: name it "
                                                         + output.substr(0, output.size() - extension.size()) + "png");
}

} // namespace

std::optional<int> presetPosition(const std::string &text)
{
    for (int i = 0; i < PresetCount; ++i) {
        if (text == std::to_string(i) || sameNameIgnoringCase(latinEr(text), latinEr(PresetListTexts[std::size_t(i)]))
            || asciiLower(text) == presetAlias(i))
            return i;
    }
    return std::nullopt;
}

int supersampleOf(const RenderOptions &options)
{
    return options.supersample.value_or(options.shading == Shading::Log ? DefaultLogSupersample : 1);
}

EstimatorSettings estimatorOf(const RenderOptions &options)
{
    if (options.estimator)
        return *options.estimator;
    // The estimator of a log picture depends on what it shows; plain shading estimates nothing.
    if (options.shading == Shading::Log)
        throw std::logic_error("the estimator of a log picture is read before settleEstimator() chose it");
    return DefaultKernel;
}

SimdPath simdPathFromEnvironment()
{
    const char *const value = std::getenv("ZARNIK1_SIMD");
    const std::string text = value ? value : "";
    const std::optional<SimdPath> path = simdPathFromText(text);
    if (!path)
        throw RenderError(RenderError::BadInput,
                          "ZARNIK1_SIMD=" + text + ": unknown path (auto, none, avx2 or avx512)");
    if (!simdPathAvailable(*path))
        throw RenderError(RenderError::BadInput, "ZARNIK1_SIMD=" + text + ": this processor cannot run it");
    return *path;
}

namespace {

// The options as the command line gives them, before they are checked: what CLI11 fills in.
struct OptionTexts
{
    RenderOptions options;
    std::string recipe;
    std::string presetText;
    std::string entryText;
    std::string sizeText = "293x229";
    std::string viewText;
    std::string shadeText = "plain";
    std::string colourText = "green";
    std::string chainsText;
    std::string threadsText;
    std::string seedText;
    std::string pointsText = "10000";
    std::string supersampleText, estimatorText, filterText, brightnessText, gammaText, thresholdText, vibrancyText;
    std::string backgroundText = "white";
    std::string depthText = "8";
    std::string checkpointEveryText = "300";
    std::string memoryText;
};

// The options that only log shading takes.
constexpr std::array<const char *, 6> LogOptions{"--estimator", "--filter",          "--brightness",
                                                 "--gamma",     "--gamma-threshold", "--vibrancy"};

// The options a recipe's command holds: what describe() writes.
constexpr std::array<const char *, 24> RecipeOptions{"--preset",
                                                     "--ifs",
                                                     "--name",
                                                     "--entry",
                                                     "--points",
                                                     "--size",
                                                     "--shade",
                                                     "--colour",
                                                     "--view",
                                                     "--stretch",
                                                     "--fit",
                                                     "--supersample",
                                                     "--estimator",
                                                     "--filter",
                                                     "--brightness",
                                                     "--gamma",
                                                     "--gamma-threshold",
                                                     "--vibrancy",
                                                     "--palette",
                                                     "--background",
                                                     "--transparent",
                                                     "--depth",
                                                     "--chains",
                                                     "--seed"};

// The largest Description read back from a PNG file. A recipe is a few kilobytes: a line a map.
constexpr std::size_t MaxRecipeBytes = std::size_t(16) << 20;

// One parse of one command line: the user's, or the command a recipe recorded. Both go through the
// same options, so a recipe means what the same words mean typed.
class CommandParser
{
public:
    CommandParser();
    CommandParser(const CommandParser &) = delete;
    CommandParser &operator=(const CommandParser &) = delete;

    // Parses the words, the program's name first. Returns the exit status of an answer already
    // printed (--help, --version); throws RenderError for bad usage, with `context` before the
    // message.
    std::optional<int> parse(const std::vector<std::string> &words, const std::string &context = {});

    bool given(const std::string &name) const { return m_app.get_option(name)->count() > 0; }
    // Each option given, in the order the parser holds them, as "--name=value" or "--flag" words.
    std::vector<std::string> givenWords(const std::function<bool(const std::string &)> &keep) const;
    // The options given, by their long names.
    std::vector<std::string> givenNames() const;
    const OptionTexts &texts() const { return m_texts; }
    // The options checked and filled in; without `needsOutput`, a missing -o is no fault. Throws
    // RenderError for bad usage.
    RenderOptions options(bool needsOutput = true) const;

private:
    OptionTexts m_texts;
    CLI::App m_app;
};

std::vector<std::string> CommandParser::givenWords(const std::function<bool(const std::string &)> &keep) const
{
    std::vector<std::string> words;
    for (const CLI::Option *option : m_app.get_options()) {
        const std::string name = option->get_name();
        if (option->count() == 0 || !keep(name))
            continue;
        if (option->get_type_size_max() == 0) {
            words.push_back(name);
            continue;
        }
        // "--name=VALUE": the value stays one word with the option, whatever it starts with.
        for (const std::string &value : option->results())
            words.push_back(name + "=" + value);
    }
    return words;
}

std::vector<std::string> CommandParser::givenNames() const
{
    std::vector<std::string> names;
    for (const CLI::Option *option : m_app.get_options())
        if (option->count() > 0)
            names.push_back(option->get_name());
    return names;
}

CommandParser::CommandParser()
    : m_app("Draws a fractal of an iterated function system (IFS) by random iteration, without a "
            "window, into a PNG file: one of the seven fractals of zarnik1's list, or an entry "
            "of an IFS file.",
            "zarnik1-render")
{
    CLI::App &app = m_app;
    RenderOptions &options = m_texts.options;
    std::string &presetText = m_texts.presetText;
    std::string &entryText = m_texts.entryText;
    std::string &sizeText = m_texts.sizeText;
    std::string &viewText = m_texts.viewText;
    std::string &shadeText = m_texts.shadeText;
    std::string &colourText = m_texts.colourText;
    std::string &chainsText = m_texts.chainsText;
    std::string &threadsText = m_texts.threadsText;
    std::string &seedText = m_texts.seedText;
    std::string &pointsText = m_texts.pointsText;
    std::string &supersampleText = m_texts.supersampleText;
    std::string &estimatorText = m_texts.estimatorText;
    std::string &filterText = m_texts.filterText;
    std::string &brightnessText = m_texts.brightnessText;
    std::string &gammaText = m_texts.gammaText;
    std::string &thresholdText = m_texts.thresholdText;
    std::string &vibrancyText = m_texts.vibrancyText;
    std::string &backgroundText = m_texts.backgroundText;
    std::string &depthText = m_texts.depthText;

    app.set_version_flag("--version", "zarnik1-render " ZARNIK_VERSION);
    app.formatter(std::make_shared<WrappingFormatter>());
    app.get_formatter()->column_width(34);

    const std::string input = "What to draw";
    app.add_option("--preset", presetText,
                   "A fractal of the window's list: its position 0-6, its text as the list shows it, or "
                   "triangle, fern, tree, square, snail, pug, leaf; drawn in the window's own view of it, "
                   "stretched to the picture's shape (see --fit)")
        ->group(input)
        ->type_name("K");
    app.add_option("--ifs", options.ifsFile, "An IFS file")->group(input)->type_name("FILE");
    app.add_option("--name", options.entryName,
                   "The entry of the IFS file to draw, by its name (exactly, else ignoring case); needed "
                   "when the file holds several")
        ->group(input)
        ->type_name("ENTRY");
    app.add_option("--entry", entryText, "The entry of the IFS file to draw, by its number in --list")
        ->group(input)
        ->type_name("K");
    app.add_flag("--all", options.allEntries,
                 "Draw every 2-D entry of the --ifs file, each into the file -o names with %n, the entry's "
                 "name made safe for a file name, or %i, its number (%% is a %); an entry that fails is named "
                 "and the others are drawn")
        ->group(input);
    app.add_option("--list", options.listFile, "Print the IFS file's entries, numbered, one a line, and stop")
        ->group(input)
        ->type_name("FILE");
    app.add_option("--recipe", m_texts.recipe,
                   "Draw again the picture of a PNG file that zarnik1-render or zarnik1 saved, from the recipe in "
                   "it alone (no IFS file needed): the same bytes, unless options given here replace the recipe's")
        ->group(input)
        ->type_name("OLD.png");

    const std::string picture = "The picture";
    app.add_option("-o,--output", options.output,
                   "The PNG file to write, or - for standard output; it appears whole or not at all")
        ->group(picture)
        ->type_name("OUT.png");
    app.add_option("--points", pointsText, "How many points to draw, 0 to 10^12 (1e12)")
        ->group(picture)
        ->type_name("N")
        ->capture_default_str();
    app.add_option("--size", sizeText, "The picture's size in pixels, each side 1 to 100000")
        ->group(picture)
        ->type_name("WxH")
        ->capture_default_str();
    app.add_option("--shade", shadeText,
                   "plain: every pixel hit is coloured; log: the colour deepens with the logarithm of the hits")
        ->group(picture)
        ->type_name("plain|log")
        ->capture_default_str();
    app.add_option("--colour,--color", colourText,
                   "green: the window's green; maps: a palette by the maps that led to each point")
        ->group(picture)
        ->type_name("green|maps")
        ->capture_default_str();
    app.add_option("--view", viewText,
                   "The rectangle of the plane to show, y growing upward, centred with equal scales "
                   "(default: the preset's own, or the whole attractor of an IFS entry)")
        ->group(picture)
        ->type_name("XMIN,YMIN,XMAX,YMAX");
    app.add_flag("--stretch", options.stretch,
                 "Stretch the --view rectangle over the whole picture, each axis with its own scale")
        ->group(picture);
    app.add_flag("--fit", options.fit,
                 "Frame a --preset as IFS entries are framed: the whole fractal, one scale for both axes, "
                 "centred, with a margin of 5% on its tighter side (default: the window's own view of the "
                 "preset, stretched to the picture's shape, as the window draws it)")
        ->group(picture);

    const std::string quality = "Quality and colours";
    app.add_option("--supersample", supersampleText,
                   "Count the points in S x S cells a pixel, 1 to 4, for smooth edges and fine detail "
                   "(default: 2 with --shade log, 1 with plain); with plain shading a pixel takes the "
                   "colour in proportion to the share of its cells hit")
        ->group(quality)
        ->type_name("S");
    app.add_option("--estimator", estimatorText,
                   "Density estimation with --shade log. 'maps' pushes the hits through the IFS maps, far "
                   "less grainy at few points; it needs the whole attractor in view and the picture in "
                   "memory at once, and can lose where one likely map shrinks little. A RADIUS, 0 to 20, spreads each "
                   "cell's hits over a kernel of RADIUS / hits^CURVE output pixels, not below MIN, so that "
                   "thin parts are smooth and dense parts sharp; MIN is at most RADIUS (default 0), CURVE 0 "
                   "to 4 (default 0.7); 0 turns it off. Default: maps for a picture of up to 2^26 cells "
                   "(16,777,216 pixels with --supersample 2, such as 5120x2880; 4,194,304 with 4) whose maps "
                   "all shrink and whose view holds the whole attractor, else 4,0,0.7")
        ->group(quality)
        ->type_name("R[,MIN[,CURVE]]|maps");
    app.add_option("--filter", filterText,
                   "With --shade log, gather the cells into pixels with a Gaussian of this radius in "
                   "pixels, 0 to 10; 0 adds each pixel's own cells (default: 1)")
        ->group(quality)
        ->type_name("R");
    app.add_option("--brightness", brightnessText,
                   "With --shade log, scale the density before its logarithm: higher brings out thin "
                   "parts, lower keeps dense parts apart, more than 0 up to 1000 (default: 1)")
        ->group(quality)
        ->type_name("B");
    app.add_option("--gamma", gammaText,
                   "With --shade log, the gamma applied to the logarithmic density, 0.1 to 10; higher "
                   "lifts faint parts (default: 2.2)")
        ->group(quality)
        ->type_name("G");
    app.add_option("--gamma-threshold", thresholdText,
                   "Below this amount, 0 to 1, the gamma curve runs straight to black, so the faintest "
                   "parts fade without grain (default: 0.01)")
        ->group(quality)
        ->type_name("T");
    app.add_option("--vibrancy", vibrancyText,
                   "With --shade log, 0 to 1: 1 keeps colours full however faint, 0 lets each channel "
                   "take the gamma on its own, paling faint colours (default: 1)")
        ->group(quality)
        ->type_name("V");
    app.add_option("--palette", options.palette,
                   "The colours of --colour maps: viridis, magma, inferno, plasma, cividis, or a GIMP "
                   "palette file (.gpl); implies --colour maps (default: viridis). A part of it after a colon: "
                   "FROM-TO, each 0 to 1, such as magma:0.2-1 to leave out the darkest fifth (for a dark "
                   "background), or reverse (inferno:reverse), which is 1-0")
        ->group(quality)
        ->type_name("NAME|FILE.gpl");
    app.add_option("--background", backgroundText,
                   "The colour behind the fractal: white, black, red, green, blue, yellow, cyan, magenta, "
                   "gray, silver, maroon, olive, lime, navy, purple, teal, orange or #rrggbb")
        ->group(quality)
        ->type_name("COLOUR")
        ->capture_default_str();
    app.add_flag("--transparent", options.tone.transparent,
                 "No background: an RGBA picture whose alpha is the fractal's opacity, its colours not "
                 "mixed with any background (--background is kept in the file as a hint for viewers)")
        ->group(quality);
    app.add_option("--depth", depthText, "Bits a channel: 8, or 16 for the full range 0 to 65535")
        ->group(quality)
        ->type_name("8|16")
        ->capture_default_str();

    const std::string running = "How it is drawn";
    app.add_option("--chains", chainsText,
                   "Independent chains that share the points, 1 to 16777216 (default: 1 for a preset or an "
                   "entry drawn as the window draws it, 64 otherwise); the picture depends on it")
        ->group(running)
        ->type_name("C");
    app.add_option("--threads", threadsText,
                   "Threads that draw the chains, 1 to 256, at most one for each processor the program may "
                   "run on (default: one for each); the picture does not depend on it")
        ->group(running)
        ->type_name("T");
    app.add_option("--seed", seedText,
                   "Start the generator from this state, 0 to 18446744073709551615 (default: the window's "
                   "own sequence)")
        ->group(running)
        ->type_name("S");
    app.add_option("--memory", m_texts.memoryText,
                   "The memory the picture's buffers may take, such as 512M, 4GB or 2GiB, in binary units "
                   "(4GB is 4 GiB) (default: half of the "
                   "machine's, or of what ulimit -v or -d allows); a picture that needs more is drawn in "
                   "horizontal bands, each running all the points again, to the same bytes, unless its density "
                   "is estimated from the maps (by default up to 2^26 cells), which is refused naming the memory "
                   "it needs")
        ->group(running)
        ->type_name("SIZE");
    app.add_flag("--dry-run", options.dryRun,
                 "Print what the picture would take (its size and cells, the estimator, the bands and memory, "
                 "and the time, estimated from a short run of it that is measured) and stop; nothing is written, "
                 "and -o may be left out")
        ->group(running);
    app.add_flag("-q,--quiet", options.quiet, "Show no progress bar, nor notes of what was chosen by default")
        ->group(running);
    app.add_option("--checkpoint", options.checkpoint,
                   "Keep the drawing's state in this file, from time to time and when SIGINT, SIGTERM or SIGHUP "
                   "stops it; started again with the same options, the drawing goes on from it (--points may "
                   "have grown). In bands, the finished bands' rows are kept beside it in FILE.rows. Both are "
                   "removed once the picture is written; FILE may be neither the picture nor an input file")
        ->group(running)
        ->type_name("FILE");
    app.add_option("--checkpoint-every", m_texts.checkpointEveryText, "Seconds between checkpoints, 0.1 to 86400")
        ->group(running)
        ->type_name("SECONDS")
        ->capture_default_str();

    app.footer("Examples:\n"
               "  zarnik1-render --preset fern -o fern.png\n"
               "      the fern exactly as the window draws it after one Refresh\n"
               "  zarnik1-render --preset tree --fit --points 100000000 --size 3000x2000 \\\n"
               "      --shade log -o tree.png\n"
               "  zarnik1-render --list dragons.ifs\n"
               "  zarnik1-render --ifs dragons.ifs --name 'Heighway dragon' --points 10000000 \\\n"
               "      --shade log --colour maps -o dragon.png\n"
               "  zarnik1-render --ifs dragons.ifs --all --shade log --colour maps -o '%n.png'\n"
               "      every entry of the file, each into a file named after it\n"
               "  zarnik1-render --recipe fern.png --size 1200x940 --points 100000 \\\n"
               "      -o fern-large.png\n"
               "      the first example's fern drawn again, larger, from fern.png alone\n"
               "  zarnik1-render --preset fern --fit --shade log --points 1e9 \\\n"
               "      --size 20000x20000 --memory 1G -o poster.png\n"
               "      a poster beyond 1 GiB of memory, drawn in bands that each run all the\n"
               "      points; with --dry-run, what it would take, without drawing it\n"
               "The IFS files of the examples are in /usr/share/doc/zarnik1-render/examples/.\n"
               "\n"
               "Exit status: 0 done, 1 failed while drawing or writing, 2 bad usage or input.");
}

std::optional<int> CommandParser::parse(const std::vector<std::string> &words, const std::string &context)
{
    std::vector<const char *> argv;
    for (const std::string &word : words)
        argv.push_back(word.c_str());
    try {
        m_app.parse(int(argv.size()), argv.data());
    } catch (const CLI::ParseError &e) {
        const bool answer = dynamic_cast<const CLI::CallForHelp *>(&e) || dynamic_cast<const CLI::CallForAllHelp *>(&e)
                            || dynamic_cast<const CLI::CallForVersion *>(&e);
        if (answer && context.empty())
            return m_app.exit(e);
        throw RenderError(RenderError::BadInput, context + (answer ? "it asks for help" : usageFault(m_app, e)));
    }
    return std::nullopt;
}

RenderOptions CommandParser::options(bool needsOutput) const
{
    RenderOptions options = m_texts.options;
    const OptionTexts &t = m_texts;
    const std::string &presetText = t.presetText;
    const std::string &entryText = t.entryText;
    const std::string &sizeText = t.sizeText;
    const std::string &viewText = t.viewText;
    const std::string &shadeText = t.shadeText;
    const std::string &colourText = t.colourText;
    const std::string &chainsText = t.chainsText;
    const std::string &threadsText = t.threadsText;
    const std::string &seedText = t.seedText;
    const std::string &pointsText = t.pointsText;
    const std::string &supersampleText = t.supersampleText;
    const std::string &estimatorText = t.estimatorText;
    const std::string &filterText = t.filterText;
    const std::string &brightnessText = t.brightnessText;
    const std::string &gammaText = t.gammaText;
    const std::string &thresholdText = t.thresholdText;
    const std::string &vibrancyText = t.vibrancyText;
    const std::string &backgroundText = t.backgroundText;
    const std::string &depthText = t.depthText;

    const auto given = [this](const char *name) { return this->given(name); };
    options.threads = given("--threads") ? int(parseWhole("--threads", threadsText, 1, MaxThreads))
                                         : std::min(processorsAvailable(), MaxThreads);
    if (given("--list")) {
        for (const char *other : {"--preset", "--ifs", "--name", "--entry", "--output", "--recipe"})
            if (given(other))
                throw RenderError(RenderError::BadInput, "--list takes no " + shownName(other));
        if (options.listFile.empty())
            throw RenderError(RenderError::BadInput, "--list: the file's name is empty");
        return options;
    }
    if (given("--preset") == given("--ifs"))
        throw RenderError(RenderError::BadInput, "give one of --preset K and --ifs FILE");
    options.simd = simdPathFromEnvironment();
    for (const char *option : {"--name", "--entry"})
        if (given(option) && !given("--ifs"))
            throw RenderError(RenderError::BadInput, std::string(option) + " goes with --ifs");
    if (given("--name") && given("--entry"))
        throw RenderError(RenderError::BadInput, "give one of --name ENTRY and --entry K");
    if (given("--all")) {
        if (!given("--ifs"))
            throw RenderError(RenderError::BadInput, "--all goes with --ifs FILE");
        for (const char *other : {"--name", "--entry", "--checkpoint"})
            if (given(other))
                throw RenderError(RenderError::BadInput, std::string("--all takes no ") + other);
        const std::string &output = m_texts.options.output;
        if (given("--output") && output.find("%n") == std::string::npos && output.find("%i") == std::string::npos)
            throw RenderError(RenderError::BadInput, "--all: -o must hold %n (the entry's name) or %i (its number), "
                                                     "such as 'pictures/%n.png', so that each entry has a file");
    }
    if (given("--ifs") && options.ifsFile.empty())
        throw RenderError(RenderError::BadInput, "--ifs: the file's name is empty");
    if (given("--preset")) {
        options.preset = presetPosition(presetText);
        if (!options.preset)
            throw RenderError(
                RenderError::BadInput,
                "--preset: '" + presetText
                    + "' is none of 0-6, the list's texts, triangle, fern, tree, square, snail, pug, leaf");
    }
    if (given("--entry"))
        options.entryNumber = parseWhole("--entry", entryText, 1, std::numeric_limits<std::uint32_t>::max());
    if (!given("--output") && needsOutput && !options.dryRun)
        throw RenderError(RenderError::BadInput, "give the PNG file to write with -o OUT.png");
    if (given("--output") && options.output.empty())
        throw RenderError(RenderError::BadInput, "-o: the file's name is empty");
    if (given("--output"))
        checkOutputFormat(options.output);

    options.points = parsePoints(pointsText);
    std::tie(options.width, options.height) = parseSize(sizeText);
    options.shading = parseWord("--shade", shadeText, {"plain", "log"}) == "log" ? Shading::Log : Shading::Plain;
    options.colouring
        = parseWord("--colour", colourText, {"green", "maps"}) == "maps" ? Colouring::ByMap : Colouring::Green;
    if (given("--view"))
        options.view = parseView(viewText);
    if (options.stretch && !options.view)
        throw RenderError(RenderError::BadInput, "--stretch goes with --view");
    if (options.fit && !given("--preset"))
        throw RenderError(RenderError::BadInput, "--fit goes with --preset: IFS entries are always fitted");
    if (options.fit && options.view)
        throw RenderError(RenderError::BadInput, "give one of --fit and --view");
    if (given("--chains"))
        options.chains = std::uint32_t(parseWhole("--chains", chainsText, 1, MaxChains));
    if (given("--seed"))
        options.seed = parseWhole("--seed", seedText, 0, std::numeric_limits<std::uint64_t>::max());
    if (given("--checkpoint-every") && !given("--checkpoint"))
        throw RenderError(RenderError::BadInput, "--checkpoint-every goes with --checkpoint");
    if (given("--checkpoint") && options.checkpoint.empty())
        throw RenderError(RenderError::BadInput, "--checkpoint: the file's name is empty");
    options.checkpointEvery = parseNumber("--checkpoint-every", t.checkpointEveryText, 0.1, MaxCheckpointEvery);

    if (given("--palette")) {
        if (given("--colour") && options.colouring == Colouring::Green)
            throw RenderError(RenderError::BadInput, "--palette colours by the maps: it goes with --colour maps");
        if (options.palette.empty())
            throw RenderError(RenderError::BadInput, "--palette: the name is empty");
        options.colouring = Colouring::ByMap;
    }
    if (options.shading == Shading::Plain)
        for (const char *option :
             {"--estimator", "--filter", "--brightness", "--gamma", "--gamma-threshold", "--vibrancy"})
            if (given(option))
                throw RenderError(RenderError::BadInput, std::string(option)
                                                             + " goes with --shade log: plain shading colours the "
                                                               "pixels hit, in the share of their cells hit");
    if (given("--palette")) {
        const std::optional<PalettePart> part = parsePalettePart(options.palette);
        if (!part)
            throw RenderError(RenderError::BadInput,
                              "--palette: '" + options.palette.substr(options.palette.rfind(':') + 1)
                                  + "' is not a part of a palette: FROM-TO, each 0 to 1 (such as 0.2-1), or reverse");
        // A named palette is written in lower case, its part as given.
        if (Palette::named(asciiLower(part->name)))
            options.palette = asciiLower(part->name) + options.palette.substr(part->name.size());
    }
    if (given("--supersample"))
        options.supersample = int(parseWhole("--supersample", supersampleText, 1, MaxSupersample));
    if (given("--memory"))
        options.memory = parseMemory(t.memoryText);
    if (given("--estimator"))
        options.estimator = parseEstimator(estimatorText);
    if (given("--filter"))
        options.filterRadius = parseNumber("--filter", filterText, 0, PixelFilter::MaxRadius);
    if (given("--brightness")) {
        options.tone.brightness = parseNumber("--brightness", brightnessText, 0, 1000);
        if (options.tone.brightness == 0)
            throw RenderError(RenderError::BadInput, "--brightness: must be more than 0");
    }
    if (given("--gamma"))
        options.tone.gamma = parseNumber("--gamma", gammaText, 0.1, 10);
    if (given("--gamma-threshold"))
        options.tone.gammaThreshold = parseNumber("--gamma-threshold", thresholdText, 0, 1);
    if (given("--vibrancy"))
        options.tone.vibrancy = parseNumber("--vibrancy", vibrancyText, 0, 1);
    const std::optional<ColourF> background = parseColour(backgroundText);
    if (!background)
        throw RenderError(RenderError::BadInput, "--background: '" + backgroundText
                                                     + "' is not a colour: a name such as white or black, or #rrggbb");
    options.tone.background = *background;
    options.tone.depth = parseWord("--depth", depthText, {"8", "16"}) == "16" ? 16 : 8;
    return options;
}

// Whether a recorded --estimator is one the program chooses by itself for some pictures: it may
// have been chosen, not asked for.
bool defaultsMayChoose(const std::string &estimatorText)
{
    try {
        const EstimatorSettings estimator = parseEstimator(estimatorText);
        return estimator == FromTheMaps || estimator == DefaultKernel;
    } catch (const RenderError &) {
        return false;
    }
}

// The words of the recipe's command with the user's options in place of the recipe's. Where the
// user changes the shading, the recipe's options that follow from it (the supersampling, the
// options of log shading, the chains) are left to the new shading's defaults; where the user
// changes the colouring, so are the chains, and a palette when the colouring becomes green. Where
// the user changes what the default estimator is chosen by (the size, the supersampling, the
// view), an estimator the recipe may have had by default is chosen again.
std::vector<std::string> mergedCommand(const CommandParser &recorded, const CommandParser &user)
{
    const auto colourOf = [](const CommandParser &parser) {
        return parser.given("--palette") && !parser.given("--colour") ? std::string("maps") : parser.texts().colourText;
    };
    const bool shadeChanges = user.given("--shade") && user.texts().shadeText != recorded.texts().shadeText;
    const bool colourChanges
        = (user.given("--colour") || user.given("--palette")) && colourOf(user) != colourOf(recorded);
    const bool pictureChanges = user.given("--size") || user.given("--supersample") || user.given("--view")
                                || user.given("--stretch") || user.given("--fit");
    const auto kept = [&](const std::string &name) {
        if (user.given(name))
            return false;
        const bool logOption = std::find(LogOptions.begin(), LogOptions.end(), name) != LogOptions.end();
        if (shadeChanges && (logOption || name == "--supersample" || name == "--chains"))
            return false;
        if (colourChanges && (name == "--chains" || (name == "--palette" && colourOf(user) == "green")))
            return false;
        if (pictureChanges && name == "--estimator" && defaultsMayChoose(recorded.texts().estimatorText))
            return false;
        // A view given replaces the recipe's framing, and a framing given its view.
        if ((name == "--fit" && user.given("--view"))
            || ((name == "--view" || name == "--stretch") && user.given("--fit")))
            return false;
        return true;
    };
    std::vector<std::string> words{"zarnik1-render"};
    for (const std::string &word : recorded.givenWords(kept))
        words.push_back(word);
    for (const std::string &word : user.givenWords([](const std::string &name) { return name != "--recipe"; }))
        words.push_back(word);
    return words;
}

} // namespace

ParsedCommandLine parseCommandLine(int argc, const char *const argv[])
{
    if (argc <= 1) {
        std::fputs(Usage, stderr);
        return {std::nullopt, RenderError::BadInput};
    }
    CommandParser user;
    if (const std::optional<int> answered = user.parse(std::vector<std::string>(argv, argv + argc)))
        return {std::nullopt, *answered};
    if (!user.given("--recipe"))
        return {user.options(), 0};

    const std::string &file = user.texts().recipe;
    for (const char *other : {"--preset", "--ifs", "--name", "--entry", "--list"})
        if (user.given(other))
            throw RenderError(RenderError::BadInput,
                              std::string("--recipe takes no ") + other + ": the recipe names what to draw");
    if (file.empty())
        throw RenderError(RenderError::BadInput, "--recipe: the file's name is empty");
    if (!user.given("--output"))
        throw RenderError(RenderError::BadInput, "give the PNG file to write with -o NEW.png");
    checkOutputFormat(user.texts().options.output);

    std::optional<std::string> description;
    try {
        description = readPngText(file, "Description", MaxRecipeBytes);
    } catch (const PngTextError &error) {
        throw RenderError(RenderError::BadInput, error.what());
    }
    if (!description)
        throw RenderError(RenderError::BadInput, file + ": has no recipe: the file holds no Description");
    RecordedRecipe recipe;
    try {
        recipe = readRecipe(*description);
    } catch (const RecipeError &error) {
        throw RenderError(RenderError::BadInput, file + ": " + error.what());
    }

    // The recorded command alone must be one this version draws, so that a fault in it is told as
    // the recipe's and not as the user's (the environment's, told first, is neither).
    simdPathFromEnvironment();
    const std::string context = file + ": its recipe's command: ";
    CommandParser recorded;
    recorded.parse(recipe.command, context);
    for (const std::string &name : recorded.givenNames())
        if (std::find(RecipeOptions.begin(), RecipeOptions.end(), name) == RecipeOptions.end())
            throw RenderError(RenderError::BadInput, context + shownName(name) + " is not an option a recipe holds");
    try {
        recorded.options(false);
    } catch (const RenderError &error) {
        throw RenderError(RenderError::BadInput, context + error.what());
    }

    CommandParser merged;
    merged.parse(mergedCommand(recorded, user));
    RenderOptions options = merged.options();
    options.recipeFile = file;
    options.recipeName = recipe.name;
    options.recipeMaps = std::move(recipe.maps);
    // The recipe's palette, unless the user gave another.
    if (!user.given("--palette") && options.colouring == Colouring::ByMap) {
        options.paletteColours = std::move(recipe.palette);
        options.paletteFromRecipe = !options.paletteColours;
    }
    return {options, 0};
}
