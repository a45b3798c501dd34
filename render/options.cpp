#include "options.h"

#include "commandparser.h"
#include "optiontable.h"
#include "optionvalues.h"
#include "pngtext.h"
#include "recipe.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

constexpr const char *Usage = "Usage: zarnik1-render (--preset K | --ifs FILE [--name ENTRY | --entry K]) -o OUT.png "
                              "[OPTION]...\n"
                              "   or: zarnik1-render (--scene FILE | --morph A,B --seconds S) -o 'frames/%05d.png' "
                              "[OPTION]...\n"
                              "   or: zarnik1-render --recipe OLD.png -o NEW.png [OPTION]...\n"
                              "   or: zarnik1-render --list FILE.ifs\n"
                              "Try 'zarnik1-render --help' for more information.\n";

// The largest Description read back from a PNG file. A recipe is a few kilobytes: a line a map.
constexpr std::size_t MaxRecipeBytes = std::size_t(16) << 20;

// The options of a parsed command line, each read by its row of the table, in the table's order,
// after the rules of what goes with what to draw. Without `needsOutput`, a missing -o is no fault.
// Throws RenderError for bad usage.
RenderOptions checkedOptions(const CommandParser &parser, bool needsOutput = true)
{
    RenderOptions options;
    const OptionGiven given = [&parser](std::string_view name) { return parser.given(name); };
    const auto read = [&](const OptionRow &row) {
        const std::string name = row.name();
        if (row.isFlag() ? !parser.isSet(name) : !given(name) && !row.defaultText)
            return;
        if (row.logOnly && options.shading == Shading::Plain)
            throw RenderError(RenderError::BadInput, name
                                                         + " goes with --shade log: plain shading colours the "
                                                           "pixels hit, in the share of their cells hit");
        row.read(parser.text(name), options, given);
    };

    if (given("--list")) {
        for (const char *other :
             {"--preset", "--ifs", "--name", "--entry", "--output", "--recipe", "--scene", "--morph"})
            if (given(other))
                throw RenderError(RenderError::BadInput, "--list takes no " + shownName(other));
        read(optionRow("--threads"));
        options.listFile = parser.text("--list");
        if (options.listFile.empty())
            throw RenderError(RenderError::BadInput, "--list: the file's name is empty");
        return options;
    }
    if (given("--scene")) {
        for (const char *other : {"--preset", "--ifs", "--name", "--entry", "--all", "--morph"})
            if (given(other))
                throw RenderError(RenderError::BadInput,
                                  std::string("--scene takes no ") + other + ": the scene names what to draw");
    } else if (given("--morph")) {
        for (const char *other : {"--preset", "--name", "--entry", "--all"})
            if (given(other))
                throw RenderError(RenderError::BadInput, std::string("--morph takes no ") + other
                                                             + ": it names the entries of --ifs, or presets");
    } else if (given("--preset") == given("--ifs")) {
        throw RenderError(RenderError::BadInput, "give one of --preset K and --ifs FILE");
    }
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
    }
    for (const OptionRow &row : optionTable()) {
        // What to draw is told first, then the file to draw it into, then how.
        if (row.name() == "--output" && !given("--output") && needsOutput && !parser.isSet("--dry-run"))
            throw RenderError(RenderError::BadInput, "give the PNG file to write with -o OUT.png");
        if (row.read)
            read(row);
    }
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
        return parser.given("--palette") && !parser.given("--colour") ? std::string("maps") : parser.text("--colour");
    };
    const bool shadeChanges = user.given("--shade") && user.text("--shade") != recorded.text("--shade");
    const bool colourChanges
        = (user.given("--colour") || user.given("--palette")) && colourOf(user) != colourOf(recorded);
    const bool pictureChanges = user.given("--size") || user.given("--supersample") || user.given("--view")
                                || user.given("--stretch") || user.given("--fit");
    const auto kept = [&](const std::string &name) {
        if (user.given(name))
            return false;
        if (shadeChanges && (optionRow(name).logOnly || name == "--supersample" || name == "--chains"))
            return false;
        if (colourChanges && (name == "--chains" || (name == "--palette" && colourOf(user) == "green")))
            return false;
        if (pictureChanges && name == "--estimator" && defaultsMayChoose(recorded.text("--estimator")))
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

RenderOptions optionsOfRecipe(const CommandParser &user, const std::string &file, const std::string &description)
{
    RecordedRecipe recipe;
    try {
        recipe = readRecipe(description);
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
        if (!optionRow(name).inRecipe)
            throw RenderError(RenderError::BadInput, context + shownName(name) + " is not an option a recipe holds");
    try {
        checkedOptions(recorded, false);
    } catch (const RenderError &error) {
        throw RenderError(RenderError::BadInput, context + error.what());
    }

    CommandParser merged;
    merged.parse(mergedCommand(recorded, user));
    RenderOptions options = checkedOptions(merged);
    options.recipeFile = file;
    options.recipeName = recipe.name;
    options.recipeMaps = std::move(recipe.maps);
    options.recipeInstants = std::move(recipe.instants);
    // The recipe's palette, unless the user gave another.
    if (!user.given("--palette") && options.colouring == Colouring::ByMap) {
        options.paletteColours = std::move(recipe.palette);
        options.paletteFromRecipe = !options.paletteColours;
    }
    return options;
}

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
        return {checkedOptions(user), 0};

    const std::string &file = user.text("--recipe");
    // A frame's recipe holds the frame's maps: it cannot be made another frame of its animation.
    for (const char *other : {"--preset", "--ifs", "--name", "--entry", "--list", "--scene", "--morph", "--seconds",
                              "--fps", "--frame", "--frames", "--motion-blur"})
        if (user.given(other))
            throw RenderError(RenderError::BadInput,
                              std::string("--recipe takes no ") + other + ": the recipe names what to draw");
    if (file.empty())
        throw RenderError(RenderError::BadInput, "--recipe: the file's name is empty");
    if (!user.given("--output"))
        throw RenderError(RenderError::BadInput, "give the PNG file to write with -o NEW.png");
    checkOutputFormat(user.text("--output"));

    std::optional<std::string> description;
    try {
        description = readPngText(file, "Description", MaxRecipeBytes);
    } catch (const PngTextError &error) {
        throw RenderError(RenderError::BadInput, error.what());
    }
    if (!description)
        throw RenderError(RenderError::BadInput, file + ": has no recipe: the file holds no Description");
    return {optionsOfRecipe(user, file, *description), 0};
}
