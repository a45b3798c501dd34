#include "resolve.h"

#include "animation.h"

#include "inputfile.h"
#include "lcgrandom.h"
#include "recipe.h"
#include "systemfacts.h"

#include <fstream>
#include <limits>

std::string kernelByDefaultBecause(const PictureDescription &description)
{
    const std::uint64_t supersample = std::uint64_t(description.shading.supersample);
    const std::uint64_t cells
        = std::uint64_t(description.width) * std::uint64_t(description.height) * supersample * supersample;
    if (!description.instants.empty())
        return "the frame is blurred over " + std::to_string(description.instants.size())
               + " instants, whose maps differ";
    if (cells > MapsByDefaultCells)
        return "the picture has more than 2^26 cells (" + std::to_string(description.width) + "x"
               + std::to_string(description.height) + " with --supersample " + std::to_string(supersample) + ")";
    // The passes rest on the maps carrying the attractor onto itself, which a map that does not
    // shrink need not do: its points may wander, and the passes would spread what they never hit.
    for (std::size_t k = 0; k < description.maps.maps.size(); ++k)
        if (description.maps.probabilities[k] != 0 && !(stretchFactor(description.maps.maps[k]) < 1))
            return "a map of " + quotedText(description.subject.name) + " does not shrink";
    if (!description.holdsAttractor(description.pixelView()))
        return "the view does not hold the whole attractor";
    return {};
}

namespace {

// The supersampling the options ask for, with the default filled in.
int supersampleOf(const RenderOptions &options)
{
    return options.supersample.value_or(options.shading == Shading::Log ? DefaultLogSupersample : 1);
}

std::uint32_t chainCount(const RenderOptions &options)
{
    return drawsAsWindow(options) ? 1 : options.chains.value_or(DefaultChains);
}

// The picture of the options as they are, its estimator the one given or the kernel's defaults.
PictureDescription describedPicture(const RenderOptions &options, const Subject &subject)
{
    PictureDescription description;
    description.subject = {subject.preset, options.ifsFile, subject.name, subject.sharedNameNumber,
                           options.frame ? frameArguments(options) : std::string()};
    description.maps = subject.maps;
    description.instants = subject.instants;
    description.points = options.points;
    description.width = options.width;
    description.height = options.height;
    description.shading = {options.shading, supersampleOf(options), options.estimator.value_or(DefaultKernel),
                           options.filterRadius, options.tone};
    description.colouring = options.colouring;
    description.palette = options.palette;
    description.paletteColours = options.paletteColours;
    description.view = options.view;
    description.stretch = options.stretch;
    description.fit = options.fit;
    description.chains = chainCount(options);
    description.seed = options.seed.value_or(LcgRandom::StartState);
    description.windowWay = drawsAsWindow(options);
    return description;
}

// The part of the --palette word.
PalettePart palettePartOf(const RenderOptions &options)
{
    const std::optional<PalettePart> part = parsePalettePart(options.palette);
    if (!part)
        throw RenderError(RenderError::BadInput, "--palette: '" + options.palette + "' is no palette");
    return *part;
}

// The colours of the --palette file. Throws RenderError, bad input, where it is no palette file
// or cannot be read.
std::vector<ColourF> readPaletteFile(const RenderOptions &options)
{
    const std::string name = palettePartOf(options).name;
    if (name.find('/') == std::string::npos && name.find('.') == std::string::npos) {
        std::string names;
        for (const std::string &known : Palette::names())
            names += (names.empty() ? "" : ", ") + known;
        throw RenderError(RenderError::BadInput,
                          "--palette: '" + name + "' is none of " + names + ", nor a GIMP palette file (FILE.gpl)");
    }
    // A file named by a recipe of an earlier version, which holds no colours of it, is told as
    // the recipe's.
    const std::string whose = options.paletteFromRecipe ? options.recipeFile + ": its recipe's --palette: " : "";
    try {
        std::ifstream in = openInputFile(name);
        return Palette::fromGimpPalette(in, name).colours();
    } catch (const InputFileError &error) {
        throw RenderError(RenderError::BadInput, whose + error.what());
    } catch (const PaletteError &error) {
        throw RenderError(RenderError::BadInput, whose + error.what());
    }
}

} // namespace

PictureDescription pictureOf(const RenderOptions &options, const Subject &subject)
{
    PictureDescription description = describedPicture(options, subject);
    if (!options.estimator && description.shading.shading == Shading::Log
        && kernelByDefaultBecause(description).empty())
        description.shading.estimator = FromTheMaps;
    if (description.namesPaletteFile() && !description.paletteColours)
        description.paletteColours = readPaletteFile(options);
    return description;
}

bool drawsAsWindow(const RenderOptions &options)
{
    // renderRun counts points in 32 bits, as the window does.
    return options.shading == Shading::Plain && options.colouring == Colouring::Green && !options.view && !options.fit
           && options.points <= std::uint64_t(std::numeric_limits<std::int32_t>::max())
           && options.chains.value_or(1) == 1 && supersampleOf(options) == 1;
}

RunPlan runPlanOf(const RenderOptions &options)
{
    RunPlan plan;
    plan.output = options.output;
    plan.threads = options.threads.value_or(std::min(processorsAvailable(), MaxThreads));
    plan.simd = options.simd;
    plan.memory = options.memory;
    plan.checkpoint = options.checkpoint;
    plan.checkpointEvery = options.checkpointEvery;
    plan.quiet = options.quiet;
    return plan;
}

Palette loadPalette(const PictureDescription &description)
{
    if (description.colouring == Colouring::Green)
        return Palette::single(toColourF(PlotColour));
    const std::optional<PalettePart> part = parsePalettePart(description.palette);
    if (!part)
        throw RenderError(RenderError::BadInput, "--palette: '" + description.palette + "' is no palette");
    if (std::optional<Palette> named = Palette::named(part->name))
        return named->part(part->from, part->to);
    return Palette::fromColours(description.paletteColours.value()).part(part->from, part->to);
}
