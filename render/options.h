#pragma once

// The command line of zarnik1-render, parsed into one plain struct.

#include "accumulator.h"
#include "ifs.h"
#include "pictureshader.h"
#include "simdpath.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A failure with the exit status it ends the program with and a one-line message.
class RenderError : public std::runtime_error
{
public:
    static constexpr int BadInput = 2;
    static constexpr int RunTime = 1;

    RenderError(int status, const std::string &message)
        : std::runtime_error(message)
        , m_status(status)
    {
    }
    int status() const { return m_status; }

private:
    int m_status;
};

// A part of a picture's work, or of an animation's frames: shard `index` of `count`.
struct ShardSpec
{
    std::uint32_t index = 0;
    std::uint32_t count = 1;
};

// A frame's shutter is open half its time by default, as a film camera's.
inline constexpr double DefaultShutter = 0.5;
inline constexpr int MaxMotionSamples = 256;

struct RenderOptions
{
    // What to draw: a preset of the window's list, or an entry of an IFS file.
    std::optional<int> preset;
    std::string ifsFile;
    std::string entryName;
    // The entry's position in the file, from 1, as --list numbers them.
    std::optional<std::size_t> entryNumber;
    // With listFile set, nothing is drawn: the file's entries are listed.
    std::string listFile;
    // Whether every 2-D entry of the IFS file is drawn, each into the file `output` names with %n
    // (the entry's name made safe for a file name) or %i (its number).
    bool allEntries = false;
    // Whether the picture is only planned: what it would take is printed, and nothing drawn.
    bool dryRun = false;
    // With --recipe: the PNG file, and the name and maps its recipe holds, drawn in place of the
    // IFS file's entry (which is not read) or checked against the preset's. The options above
    // are the recipe's command with the user's options in place of its own.
    std::string recipeFile;
    std::string recipeName;
    std::optional<IfsMaps> recipeMaps;
    std::vector<IfsMaps> recipeInstants;
    // The colours of the --palette file: those the recipe holds, or those read from the file once
    // the picture is set up; what the picture is coloured with, and what its own recipe holds.
    std::optional<std::vector<ColourF>> paletteColours;
    // Whether the --palette file is one a recipe named, which holds no colours of it (a recipe of
    // an earlier version): messages about it say so.
    bool paletteFromRecipe = false;

    // An animation: its scene file, or --morph's entries (of ifsFile, else presets) and seconds.
    std::string sceneFile;
    std::vector<std::string> morph;
    std::optional<double> seconds;
    // Unset: the scene's.
    std::optional<double> framesPerSecond;
    // The one frame drawn as a picture, or the first and last frames of the sequence drawn.
    std::optional<std::uint64_t> frame;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> frames;
    // Whether the frames of a sequence whose files are there are drawn again.
    bool overwrite = false;
    // The instants a frame's points are spread over, within the share of the frame's time its
    // shutter is open: one instant draws the frame without blur.
    // The encoder's rate factor for a video; unset: its default.
    std::optional<int> quality;
    int motionSamples = 1;
    double shutter = DefaultShutter;

    std::string output;
    // The part of the work drawn, into a part file that `zarnik1-render merge` takes, or for an
    // animation the share of its frames drawn.
    std::optional<ShardSpec> shard;
    std::uint64_t points = 10000;
    int width = 293;
    int height = 229;
    Shading shading = Shading::Plain;
    Colouring colouring = Colouring::Green;
    // XMIN, YMIN, XMAX, YMAX.
    std::optional<std::array<double, 4>> view;
    // Whether the view fills the picture exactly, each axis with its own scale.
    bool stretch = false;
    // Whether a preset is framed as IFS entries are (fitted to the picture, equal scales, centred)
    // rather than in the window's own view of it.
    bool fit = false;
    // Unset: one chain where the picture is the window's, DefaultChains otherwise.
    std::optional<std::uint32_t> chains;
    // As asked; unset: one for each processor. Drawing uses at most processorsAvailable() of them.
    std::optional<int> threads;
    // The instructions the chains are drawn with: the widest the processor has, unless the
    // environment's ZARNIK1_SIMD names one. It does not change the picture.
    SimdPath simd = SimdPath::None;
    // Unset: the window's own sequence from the start of the program.
    std::optional<std::uint64_t> seed;
    bool quiet = false;
    // Where the drawing keeps its state, and how often, in seconds; neither changes the picture.
    std::string checkpoint;
    double checkpointEvery = 300;
    // The bytes the picture's buffers may take; a picture that needs more is drawn in bands.
    // Unset: half of the machine's physical memory.
    std::optional<std::uint64_t> memory;

    // How the hits become a picture. Unset: DefaultLogSupersample with log shading, 1 with plain.
    std::optional<int> supersample;
    // Unset: chosen for the picture by pictureOf() (resolve.h).
    std::optional<EstimatorSettings> estimator;
    double filterRadius = DefaultFilterRadius;
    // Brightness, gamma, vibrancy, background, transparency and depth.
    ToneSettings tone;
    // A palette's name, or a GIMP palette file: the colours of --colour maps.
    std::string palette = "viridis";

    // Whether the options draw an animation (a sequence, or one of its frames).
    bool animated() const { return !sceneFile.empty() || !morph.empty(); }
};

// The largest side of a picture, in pixels.
inline constexpr int MaxSide = 100000;
inline constexpr int MaxSupersample = 4;

inline constexpr std::uint64_t MaxPoints = 1'000'000'000'000;
inline constexpr std::uint32_t DefaultChains = 64;
// Chains start 2^40 draws apart, so 2^24 of them use up the generator's period.
inline constexpr std::uint32_t MaxChains = 1u << 24;
// The most parts a picture's work or an animation's frames are cut into.
inline constexpr std::uint32_t MaxShards = 1u << 20;
inline constexpr int MaxThreads = 256;
inline constexpr double MaxCheckpointEvery = 86400;

// What parsing ended with: options to act on, or an answer already printed (--help, --version).
struct ParsedCommandLine
{
    std::optional<RenderOptions> options;
    int exitStatus = 0;
};

// Parses the command line. Prints --help, --version and the short usage of a command line with no
// arguments itself; throws RenderError for bad usage, with a message in the program's own words
// whatever found the fault. With --recipe it reads the PNG file's recipe, and parses its command
// with the same options, then again with the user's options in place of the recipe's; a file
// without a recipe this version can read is bad input.
ParsedCommandLine parseCommandLine(int argc, const char *const argv[]);

class CommandParser;

// The options of a recipe, `description`, read from `file`: its command with the user's options
// in place of its own, and its maps. Throws RenderError (bad input) for a recipe this version
// cannot draw, told as `file`'s.
RenderOptions optionsOfRecipe(const CommandParser &user, const std::string &file, const std::string &description);

// The path ZARNIK1_SIMD asks for (the widest the processor has when it is unset or "auto").
// Throws RenderError for a name it does not know and for a path this processor lacks.
SimdPath simdPathFromEnvironment();
