#include "options.h"

#include "formdescription.h"
#include "presetcatalogue.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iostream>
#include <limits>
#include <sched.h>
#include <thread>

namespace {

constexpr const char *Usage = "Usage: zarnik1-render (--preset K | --ifs FILE [--name ENTRY | --entry K]) -o OUT.png "
                              "[OPTION]...\n"
                              "   or: zarnik1-render --list FILE.ifs\n"
                              "Try 'zarnik1-render --help' for more information.\n";

std::string lowerAscii(std::string text)
{
    for (char &c : text)
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    return text;
}

// The text with each Cyrillic р (U+0440) written as a Latin p: the list's texts mix the two, and
// nobody can see which one they type.
std::string latinEr(const std::string &text)
{
    std::string result;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\xd1' && i + 1 < text.size() && text[i + 1] == '\x80') {
            result += 'p';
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
        return first.size() > 1 && first.front() == '-' ? "unrecognized option '" + first + "'"
                                                        : "unexpected argument '" + first + "'";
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
    if (width < 1 || height < 1 || width > Density::MaxSide || height > Density::MaxSide)
        throw RenderError(RenderError::BadInput, "--size: each side must be 1 to " + std::to_string(Density::MaxSide)
                                                     + " pixels, not " + text);
    return {width, height};
}

std::array<double, 4> parseView(const std::string &text)
{
    std::array<double, 4> corners{};
    std::size_t start = 0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const std::size_t comma = i + 1 < corners.size() ? text.find(',', start) : text.size();
        if (comma == std::string::npos || !parseDouble(std::string_view(text).substr(start, comma - start), corners[i]))
            throw RenderError(RenderError::BadInput,
                              "--view: '" + text + "' is not four numbers XMIN,YMIN,XMAX,YMAX");
        start = comma + 1;
    }
    if (!(corners[0] < corners[2]) || !(corners[1] < corners[3]))
        throw RenderError(RenderError::BadInput, "--view: the rectangle " + text
                                                     + " is empty: XMIN must be below XMAX and YMIN below YMAX");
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

} // namespace

int processorsAvailable()
{
    cpu_set_t allowed;
    CPU_ZERO(&allowed);
    const int count = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed)
                                                                         : int(std::thread::hardware_concurrency());
    return std::max(count, 1);
}

std::optional<int> presetPosition(const std::string &text)
{
    for (int i = 0; i < PresetCount; ++i) {
        if (text == std::to_string(i) || latinEr(text) == latinEr(FormDescription::Combo1Entries[std::size_t(i)])
            || lowerAscii(text) == presetAlias(i))
            return i;
    }
    return std::nullopt;
}

ParsedCommandLine parseCommandLine(int argc, const char *const argv[])
{
    if (argc <= 1) {
        std::fputs(Usage, stderr);
        return {std::nullopt, RenderError::BadInput};
    }

    RenderOptions options;
    std::string presetText;
    std::string entryText;
    std::string sizeText = "293x229";
    std::string viewText;
    std::string shadeText = "plain";
    std::string colourText = "green";
    std::string chainsText;
    std::string threadsText;
    std::string seedText;

    CLI::App app("Draws a fractal of an iterated function system (IFS) by random iteration, without a "
                 "window, into a PNG file: one of the seven fractals of zarnik1's list, or an entry "
                 "of an IFS file.",
                 "zarnik1-render");
    app.set_version_flag("--version", "zarnik1-render " ZARNIK_VERSION);
    app.get_formatter()->column_width(34);

    const std::string input = "What to draw";
    app.add_option("--preset", presetText,
                   "A fractal of the window's list: its position 0-6, its text as the list shows it, or "
                   "triangle, fern, tree, square, snail, pug, leaf")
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
    app.add_option("--list", options.listFile, "Print the IFS file's entries, numbered, one a line, and stop")
        ->group(input)
        ->type_name("FILE");

    const std::string picture = "The picture";
    app.add_option("-o,--output", options.output,
                   "The PNG file to write, or - for standard output; it appears whole or not at all")
        ->group(picture)
        ->type_name("OUT.png");
    std::string pointsText = "10000";
    app.add_option("--points", pointsText, "How many points to draw, 0 to 10^12 (1e12)")
        ->group(picture)
        ->type_name("N")
        ->capture_default_str();
    app.add_option("--size", sizeText, "The picture's size in pixels, each side 1 to 32768")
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
    app.add_flag("-q,--quiet", options.quiet, "Show no progress bar")->group(running);

    app.footer("Examples:\n"
               "  zarnik1-render --preset fern -o fern.png\n"
               "      the fern exactly as the window draws it after one Refresh\n"
               "  zarnik1-render --preset tree --points 100000000 --size 3000x2000 --shade log -o tree.png\n"
               "  zarnik1-render --list dragons.ifs\n"
               "  zarnik1-render --ifs dragons.ifs --name 'Heighway dragon' --points 10000000 --shade log "
               "--colour maps -o dragon.png\n"
               "\n"
               "Exit status: 0 done, 1 failed while drawing or writing, 2 bad usage or input.");

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp &e) {
        return {std::nullopt, app.exit(e)};
    } catch (const CLI::CallForAllHelp &e) {
        return {std::nullopt, app.exit(e)};
    } catch (const CLI::CallForVersion &e) {
        return {std::nullopt, app.exit(e)};
    } catch (const CLI::ParseError &e) {
        throw RenderError(RenderError::BadInput, usageFault(app, e));
    }

    const auto given = [&app](const char *name) { return app.get_option(name)->count() > 0; };
    options.threads = given("--threads") ? int(parseWhole("--threads", threadsText, 1, MaxThreads))
                                         : std::min(processorsAvailable(), MaxThreads);
    if (given("--list")) {
        for (const char *other : {"--preset", "--ifs", "--name", "--entry", "--output"})
            if (given(other))
                throw RenderError(RenderError::BadInput, "--list takes no " + shownName(other));
        if (options.listFile.empty())
            throw RenderError(RenderError::BadInput, "--list: the file's name is empty");
        return {options, 0};
    }
    if (given("--preset") == given("--ifs"))
        throw RenderError(RenderError::BadInput, "give one of --preset K and --ifs FILE");
    for (const char *option : {"--name", "--entry"})
        if (given(option) && !given("--ifs"))
            throw RenderError(RenderError::BadInput, std::string(option) + " goes with --ifs");
    if (given("--name") && given("--entry"))
        throw RenderError(RenderError::BadInput, "give one of --name ENTRY and --entry K");
    if (given("--ifs") && options.ifsFile.empty())
        throw RenderError(RenderError::BadInput, "--ifs: the file's name is empty");
    if (given("--preset")) {
        options.preset = presetPosition(presetText);
        if (!options.preset)
            throw RenderError(RenderError::BadInput,
                              "--preset: '" + presetText
                                  + "' is none of 0-6, the list's texts, triangle, fern, tree, square, snail, pug, leaf");
    }
    if (given("--entry"))
        options.entryNumber = parseWhole("--entry", entryText, 1, std::numeric_limits<std::uint32_t>::max());
    if (!given("--output"))
        throw RenderError(RenderError::BadInput, "give the PNG file to write with -o OUT.png");
    if (options.output.empty())
        throw RenderError(RenderError::BadInput, "-o: the file's name is empty");

    options.points = parsePoints(pointsText);
    std::tie(options.width, options.height) = parseSize(sizeText);
    options.shading = parseWord("--shade", shadeText, {"plain", "log"}) == "log" ? Shading::Log : Shading::Plain;
    options.colouring = parseWord("--colour", colourText, {"green", "maps"}) == "maps" ? Colouring::ByMap
                                                                                      : Colouring::Green;
    if (given("--view"))
        options.view = parseView(viewText);
    if (options.stretch && !options.view)
        throw RenderError(RenderError::BadInput, "--stretch goes with --view");
    if (given("--chains"))
        options.chains = std::uint32_t(parseWhole("--chains", chainsText, 1, MaxChains));
    if (given("--seed"))
        options.seed = parseWhole("--seed", seedText, 0, std::numeric_limits<std::uint64_t>::max());
    return {options, 0};
}
