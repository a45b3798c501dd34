/*
 * Holds the table of command-line options: for an option, its spellings, help, group and a small
 * reader that turns its text into fields of RenderOptions. Readers run one after another on the
 * same RenderOptions, and several look at what an earlier row stored (--stretch at the view,
 * --palette at the colouring, --shard at the output name), so the order of the rows is part of the
 * behaviour. Where the order must not matter, a reader asks the OptionGiven argument whether
 * another option was given. Bad text or a bad combination ends in a RenderError with BadInput. The
 * functions after the table hand it out and look rows up by their long name.
 */
#include "optiontable.h"

#include "optionvalues.h"
#include "palette.h"
#include "pixelfilter.h"
#include "plaintext.h"
#include "presetcatalogue.h"
#include "scene.h"
#include "shards.h"
#include "videofile.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <stdexcept>

namespace {

// The help's group headings. The rows of a group need not stand together: --checkpoint and
// --checkpoint-every belong to Running but follow the --shard row, because a row's place is also
// its reading order. Code that prints by group has to gather the rows by heading, not start a new
// one whenever the heading changes.
constexpr const char *Input = "What to draw";
constexpr const char *Picture = "The picture";
constexpr const char *Quality = "Quality and colours";
constexpr const char *Running = "How it is drawn";
constexpr const char *Animation = "Animation";
constexpr const char *Shards = "Across machines";

// Asks what was given, not what has been stored, so a reader gets the same answer wherever its row
// stands. RenderOptions::animated() answers from sceneFile and morph instead, and so depends on
// those two having been read.
bool animated(const OptionGiven &given)
{
    return given("--scene") || given("--morph");
}

using Given = OptionGiven;

// A reader that tests a field of options must stand below the row that sets it. A null typeName
// marks a flag, whose reader ignores its text. --list and --recipe set no read, so code that walks
// the table must allow for that. defaultText repeats by hand the initial value in RenderOptions
// (10000 points, 293x229, 300 seconds), so change both together. inRecipe is left off options such
// as --threads, --memory and --quiet, which do not alter the picture. Designated initialisers must
// follow the order in which OptionRow declares its members.
const OptionRow Rows[] = {
    {.names = "--preset",
     .group = Input,
     .typeName = "K",
     .help = "A fractal of the window's list: its position 0-6, its text as the list shows it, or "
             "triangle, fern, tree, square, snail, pug, leaf; drawn in the window's own view of it, "
             "stretched to the picture's shape (see --fit)",
     .inRecipe = true,
     .read =
         [](const std::string &text, RenderOptions &options, const Given &) {
             // The result is empty when the text matches no preset; it goes straight into the
             // field and is tested there. The message below spells out the accepted words by hand,
             // as the help does, so a new preset name needs adding in both.
             options.preset = presetPosition(text);
             if (!options.preset)
                 throw RenderError(
                     RenderError::BadInput,
                     "--preset: '" + text
                         + "' is none of 0-6, the list's texts, triangle, fern, tree, square, snail, pug, leaf");
         }},
    {.names = "--ifs",
     .group = Input,
     .typeName = "FILE",
     .help = "An IFS file",
     .inRecipe = true,
     .read =
         [](const std::string &text, RenderOptions &options, const Given &) {
             // An empty ifsFile is how RenderOptions says that no IFS file was named, so an empty
             // name must be refused here or it would pass for a missing --ifs.
             if (text.empty())
                 throw RenderError(RenderError::BadInput, "--ifs: the file's name is empty");
             options.ifsFile = text;
         }},
    {.names = "--name",
     .group = Input,
     .typeName = "ENTRY",
     .help = "The entry of the IFS file to draw, by its name (exactly, else ignoring case); needed "
             "when the file holds several",
     .inRecipe = true,
     .read = [](const std::string &text, RenderOptions &options, const Given &) { options.entryName = text; }},
    {.names = "--entry",
     .group = Input,
     .typeName = "K",
     .help = "The entry of the IFS file to draw, by its number in --list",
     .inRecipe = true,
     .read =
         [](const std::string &text, RenderOptions &options, const Given &) {
             // Entries count from 1, as --list numbers them, so 0 is out of range. The upper limit
             // is that of 32 bits, which fits std::size_t even where that type is 32 bits wide.
             options.entryNumber = parseWhole("--entry", text, 1, std::numeric_limits<std::uint32_t>::max());
         }},
    {.names = "--all",
     .group = Input,
     .typeName = nullptr,
     .help = "Draw every 2-D entry of the --ifs file, each into the file -o names with %n, the entry's "
             "name made safe for a file name, or %i, its number (%% is a %); an entry that fails is named "
             "and the others are drawn",
     .read = [](const std::string &, RenderOptions &options, const Given &) { options.allEntries = true; }},
    {.names = "--list",
     .group = Input,
     .typeName = "FILE",
     .help = "Print the IFS file's entries, numbered, one a line, and stop"},
    {.names = "--recipe",
     .group = Input,
     .typeName = "OLD.png",
     .help = "Draw again the picture of a PNG file that zarnik1-render or zarnik1 saved, from the recipe in "
             "it alone (no IFS file needed): the same bytes, unless options given here replace the recipe's"},

    {.names = "--scene",
     .group = Input,
     .typeName = "FILE",
     .help = "Draw the animation of a scene file: IFS at times (keys) and how the frames go between them "
             "(see zarnik1-render(1), SCENE FILES); every frame is a picture of the options below",
     .inRecipe = true,
     .read =
         [](const std::string &text, RenderOptions &options, const Given &) {
             // Without this test, `--scene ""` would count as an animation for the readers here,
             // which ask whether --scene was given, but not for RenderOptions::animated(), which
             // asks whether sceneFile is non-empty.
             if (text.empty())
                 throw RenderError(RenderError::BadInput, "--scene: the file's name is empty");
             options.sceneFile = text;
         }},
    {.names = "--morph",
     .group = Input,
     .typeName = "A,B,...",
     .help = "Draw the animation from entry A of the --ifs file to entry B and on, by name (without --ifs, "
             "presets of the window's list), over --seconds; a scene file says more",
     .inRecipe = true,
     .read =
         [](const std::string &text, RenderOptions &options, const Given &given) {
             options.morph = splitMorph(text);
             // --morph and --seconds need one another, and each reader checks for its partner.
             // Both ask what was given, so it does not matter that --seconds is read later.
             if (!given("--seconds"))
                 throw RenderError(RenderError::BadInput, "--morph goes with --seconds: how long the animation lasts");
         }},
    {.names = "--seconds",
     .group = Input,
     .typeName = "S",
     .help = "How long --morph's animation lasts, from its first entry to its last",
     .inRecipe = true,
     .read =
         [](const std::string &text, RenderOptions &options, const Given &given) {
             // The other half of the pair: a length without --morph would have nothing to apply
             // to, since a scene file sets its own times.
             if (!given("--morph"))
                 throw RenderError(RenderError::BadInput, "--seconds goes with --morph");
             // The range given to parseNumber starts at 0, so zero itself needs the separate test
             // that follows. The upper end, 1e7 seconds, is about 115 days.
             options.seconds = parseNumber("--seconds", text, 0, 1e7);
             // Written as a negated comparison so that a NaN is refused along with zero: a NaN is
             // not greater than 0, while a plain test for <= 0 would let it through.
             if (!(*options.seconds > 0))
                 throw RenderError(RenderError::BadInput, "--seconds: must be more than 0");
         }},

    {.names = "-o,--output",
     .group = Picture,
     .typeName = "OUT.png",
     .help = "The PNG file to write, or - for standard output; it appears whole or not at all",
     .read =
         [](const std::string &text, RenderOptions &options, const Given &given) {
             // Without %n or %i the entries would share one file name and overwrite one another.
             // This comes before the test for an empty name, so with --all an empty -o gets this
             // message, which shows what to write.
             if (given("--all") && text.find("%n") == std::string::npos && text.find("%i") == std::string::npos)
                 throw RenderError(RenderError::BadInput,
                                   "--all: -o must hold %n (the entry's name) or %i (its number), "
                                   "such as 'pictures/%n.png', so that each entry has a file");
             if (text.empty())
                 throw RenderError(RenderError::BadInput, "-o: the file's name is empty");
             // The name alone decides between a video and pictures; the cases below combine that
             // with whether a sequence, one frame or a still picture is drawn.
             const bool video = VideoFile::formatOf(text).has_value();
             // A whole animation may go into a video file. The early return matters: a video name
             // must reach neither checkOutputFormat() nor checkFramePattern(), which are for the
             // picture files below.
             if (animated(given) && !given("--frame") && video) {
                 options.output = text;
                 return;
             }
             // Reached with a video name and an animation only when --frame was given, since the
             // case above has returned otherwise. The message proposes a name by swapping the
             // extension: for clip.mp4 it suggests clip.png.
             if (animated(given) && video)
                 throw RenderError(RenderError::BadInput, "-o: --frame K draws one frame, a PNG picture: name it "
                                                              + text.substr(0, text.rfind('.')) + ".png");
             // What is left is a picture or a numbered sequence of pictures. A video name given
             // without an animation also arrives here, so it is this check that has to deal with
             // it.
             checkOutputFormat(text);
             // A sequence written as separate files needs a place for the frame number in the
             // name, such as frames/%05d.png. With --frame there is one picture, so a plain name
             // will do.
             if (animated(given) && !given("--frame"))
                 checkFramePattern(text);
             options.output = text;
         }},
    {.names = "--points",
     .group = Picture,
     .typeName = "N",
     .help = "How many points to draw, 0 to 10^12 (1e12)",
     .defaultText = "10000",
     .inRecipe = true,
     .read
     = [](const std::string &text, RenderOptions &options, const Given &) { options.points = parsePoints(text); }},
    {.names = "--size",
     .group = Picture,
     .typeName = "WxH",
     .help = "The picture's size in pixels, each side 1 to 100000",
     .defaultText = "293x229",
     .inRecipe = true,
     .read = [](const std::string &text, RenderOptions &options,
                const Given &) { std::tie(options.width, options.height) = parseSize(text); }},
    {.names = "--shade",
     .group = Picture,
     .typeName = "plain|log",
     .help = "plain: every pixel hit is coloured; log: the colour deepens with the logarithm of the hits",
     .defaultText = "plain",
     .inRecipe = true,
     .read =
         [](const std::string &text, RenderOptions &options, const Given &) {
             // parseWord() is given the accepted words, and its result is compared with "log"
             // alone. A third kind of shading would need more than a new word in the list, because
             // whatever is not "log" becomes Plain here.
             options.shading = parseWord("--shade", text, {"plain", "log"}) == "log" ? Shading::Log : Shading::Plain;
         }},
    {.names = "--colour,--color",
     .group = Picture,
     .typeName = "green|maps",
     .help = "green: the window's green; maps: a palette by the maps that led to each point",
     .defaultText = "green",
     .inRecipe = true,
     .read =
         [](const std::string &text, RenderOptions &options, const Given &) {
             // Stored before --palette is read; that reader looks at this field to find a
             // conflict, so this row has to stay above it.
             options.colouring
                 = parseWord("--colour", text, {"green", "maps"}) == "maps" ? Colouring::ByMap : Colouring::Green;
         }},
    {.names = "--view",
     .group = Picture,
     .typeName = "XMIN,YMIN,XMAX,YMAX",
     .help = "The rectangle of the plane to show, y growing upward, centred with equal scales "
             "(default: the preset's own, or the whole attractor of an IFS entry)",
     .inRecipe = true,
     .read = [](const std::string &text, RenderOptions &options, const Given &) { options.view = parseView(text); }},
    {.names = "--stretch",
     .group = Picture,
     .typeName = nullptr,
     .help = "Stretch the --view rectangle over the whole picture, each axis with its own scale",
     .inRecipe = true,
     .read =
         [](const std::string &, RenderOptions &options, const Given &) {
             // Tests the stored view, not what was given, which works because the --view row
             // stands above this one. Stretching needs a rectangle to spread over the picture;
             // without --view there is none to take from the user.
             if (!options.view)
                 throw RenderError(RenderError::BadInput, "--stretch goes with --view");
             options.stretch = true;
         }},
    {.names = "--fit",
     .group = Picture,
     .typeName = nullptr,
     .help = "Frame a --preset as IFS entries are framed: the whole fractal, one scale for both axes, "
             "centred, with a margin of 5% on its tighter side (default: the window's own view of the "
             "preset, stretched to the picture's shape, as the window draws it)",
     .inRecipe = true,
     .read =
         [](const std::string &, RenderOptions &options, const Given &) {
             // Relies on --preset having been read already. The option chooses between two
             // framings that only a preset has, so with an IFS entry it would change nothing.
             if (!options.preset)
                 throw RenderError(RenderError::BadInput, "--fit goes with --preset: IFS entries are always fitted");
             // --view names the rectangle and --fit works one out, so they cannot both hold. As
             // --stretch demands a view, this also keeps --fit and --stretch apart.
             if (options.view)
                 throw RenderError(RenderError::BadInput, "give one of --fit and --view");
             options.fit = true;
         }},

    {.names = "--supersample",
     .group = Quality,
     .typeName = "S",
     .help = "Count the points in S x S cells a pixel, 1 to 4, for smooth edges and fine detail "
             "(default: 2 with --shade log, 1 with plain); with plain shading a pixel takes the "
             "colour in proportion to the share of its cells hit",
     .inRecipe = true,
     .read = [](const std::string &text, RenderOptions &options,
                const Given &) { options.supersample = int(parseWhole("--supersample", text, 1, MaxSupersample)); }},
    {.names = "--estimator",
     .group = Quality,
     .typeName = "R[,MIN[,CURVE]]|maps",
     .help = "Density estimation with --shade log. 'maps' pushes the hits through the IFS maps, far "
             "less grainy at few points; it needs the whole attractor in view and the picture in "
             "memory at once, and can lose where one likely map shrinks little. A RADIUS, 0 to 20, spreads each "
             "cell's hits over a kernel of RADIUS / hits^CURVE output pixels, not below MIN, so that "
             "thin parts are smooth and dense parts sharp; MIN is at most RADIUS (default 0), CURVE 0 "
             "to 4 (default 0.7); 0 turns it off. Default: maps for a picture of up to 2^26 cells "
             "(16,777,216 pixels with --supersample 2, such as 5120x2880; 4,194,304 with 4) whose maps "
             "all shrink and whose view holds the whole attractor, else 4,0,0.7",
     .inRecipe = true,
     .logOnly = true,
     .read = [](const std::string &text, RenderOptions &options,
                const Given &) { options.estimator = parseEstimator(text); }},
    {.names = "--filter",
     .group = Quality,
     .typeName = "R",
     .help = "With --shade log, gather the cells into pixels with a Gaussian of this radius in "
             "pixels, 0 to 10; 0 adds each pixel's own cells (default: 1)",
     .inRecipe = true,
     .logOnly = true,
     .read = [](const std::string &text, RenderOptions &options,
                const Given &) { options.filterRadius = parseNumber("--filter", text, 0, PixelFilter::MaxRadius); }},
    {.names = "--brightness",
     .group = Quality,
     .typeName = "B",
     .help = "With --shade log, scale the density before its logarithm: higher brings out thin "
             "parts, lower keeps dense parts apart, more than 0 up to 1000 (default: 1)",
     .inRecipe = true,
     .logOnly = true,
     .read =
         [](const std::string &text, RenderOptions &options, const Given &) {
             options.tone.brightness = parseNumber("--brightness", text, 0, 1000);
             // Zero lies within the range asked of parseNumber but would scale the density to
             // nothing, leaving its logarithm nothing to show, so it is refused separately.
             if (options.tone.brightness == 0)
                 throw RenderError(RenderError::BadInput, "--brightness: must be more than 0");
         }},
    {.names = "--gamma",
     .group = Quality,
     .typeName = "G",
     .help = "With --shade log, the gamma applied to the logarithmic density, 0.1 to 10; higher "
             "lifts faint parts (default: 2.2)",
     .inRecipe = true,
     .logOnly = true,
     .read = [](const std::string &text, RenderOptions &options,
                const Given &) { options.tone.gamma = parseNumber("--gamma", text, 0.1, 10); }},
    {.names = "--gamma-threshold",
     .group = Quality,
     .typeName = "T",
     .help = "Below this amount, 0 to 1, the gamma curve runs straight to black, so the faintest "
             "parts fade without grain (default: 0.01)",
     .inRecipe = true,
     .logOnly = true,
     .read = [](const std::string &text, RenderOptions &options,
                const Given &) { options.tone.gammaThreshold = parseNumber("--gamma-threshold", text, 0, 1); }},
    {.names = "--vibrancy",
     .group = Quality,
     .typeName = "V",
     .help = "With --shade log, 0 to 1: 1 keeps colours full however faint, 0 lets each channel "
             "take the gamma on its own, paling faint colours (default: 1)",
     .inRecipe = true,
     .logOnly = true,
     .read = [](const std::string &text, RenderOptions &options,
                const Given &) { options.tone.vibrancy = parseNumber("--vibrancy", text, 0, 1); }},
    {.names = "--palette",
     .group = Quality,
     .typeName = "NAME|FILE.gpl",
     .help = "The colours of --colour maps: viridis, magma, inferno, plasma, cividis, or a GIMP "
             "palette file (.gpl); implies --colour maps (default: viridis). A part of it after a colon: "
             "FROM-TO, each 0 to 1, such as magma:0.2-1 to leave out the darkest fifth (for a dark "
             "background), or reverse (inferno:reverse), which is 1-0",
     .inRecipe = true,
     .read =
         [](const std::string &text, RenderOptions &options, const Given &given) {
             // Green is also the default, so the field alone cannot tell a user's green from no
             // choice at all. Asking whether --colour was given makes the difference: `--palette
             // magma` alone is accepted, `--colour green --palette magma` is refused.
             if (given("--colour") && options.colouring == Colouring::Green)
                 throw RenderError(RenderError::BadInput, "--palette colours by the maps: it goes with --colour maps");
             if (text.empty())
                 throw RenderError(RenderError::BadInput, "--palette: the name is empty");
             // Naming a palette implies colouring by the maps, so --colour may be left out. Where
             // --colour maps was given, this changes nothing.
             options.colouring = Colouring::ByMap;
             // Splits the name from an optional part after a colon. For Magma:0.2-1 the name is
             // Magma; the assignment further down lowers it and appends the text from position 5
             // on, giving magma:0.2-1. Where no built-in palette has the name, the text is kept
             // exactly as given, since it may be a file name in which case matters.
             const std::optional<PalettePart> part = parsePalettePart(text);
             // The message quotes what follows the last colon. If there were no colon, rfind()
             // would give npos, adding 1 would wrap round to 0, and the whole text would be
             // quoted.
             if (!part)
                 throw RenderError(
                     RenderError::BadInput,
                     "--palette: '" + text.substr(text.rfind(':') + 1)
                         + "' is not a part of a palette: FROM-TO, each 0 to 1 (such as 0.2-1), or reverse");
             // A named palette is written in lower case, its part as given.
             options.palette = Palette::named(asciiLower(part->name))
                                   ? asciiLower(part->name) + text.substr(part->name.size())
                                   : text;
         }},
    {.names = "--background",
     .group = Quality,
     .typeName = "COLOUR",
     .help = "The colour behind the fractal: white, black, red, green, blue, yellow, cyan, magenta, "
             "gray, silver, maroon, olive, lime, navy, purple, teal, orange or #rrggbb",
     .defaultText = "white",
     .inRecipe = true,
     .read =
         [](const std::string &text, RenderOptions &options, const Given &) {
             const std::optional<ColourF> background = parseColour(text);
             // Must come before the value is taken out of the optional below: reading an empty one
             // with * is undefined.
             if (!background)
                 throw RenderError(RenderError::BadInput,
                                   "--background: '" + text
                                       + "' is not a colour: a name such as white or black, or #rrggbb");
             // Stored whether or not --transparent is given; a transparent picture does not mix it
             // in but still keeps it as a hint for viewers.
             options.tone.background = *background;
         }},
    {.names = "--transparent",
     .group = Quality,
     .typeName = nullptr,
     .help = "No background: an RGBA picture whose alpha is the fractal's opacity, its colours not "
             "mixed with any background (--background is kept in the file as a hint for viewers)",
     .inRecipe = true,
     .read = [](const std::string &, RenderOptions &options, const Given &) { options.tone.transparent = true; }},
    {.names = "--depth",
     .group = Quality,
     .typeName = "8|16",
     .help = "Bits a channel: 8, or 16 for the full range 0 to 65535",
     .defaultText = "8",
     .inRecipe = true,
     .read =
         [](const std::string &text, RenderOptions &options, const Given &) {
             // The two accepted words become the number of bits a channel, 8 being the result for
             // whatever is not "16".
             options.tone.depth = parseWord("--depth", text, {"8", "16"}) == "16" ? 16 : 8;
         }},

    {.names = "--chains",
     .group = Running,
     .typeName = "C",
     .help = "Independent chains that share the points, 1 to 16777216 (default: 1 for a preset or an "
             "entry drawn as the window draws it, 64 otherwise); the picture depends on it",
     .inRecipe = true,
     .read = [](const std::string &text, RenderOptions &options,
                const Given &) { options.chains = std::uint32_t(parseWhole("--chains", text, 1, MaxChains)); }},
    {.names = "--threads",
     .group = Running,
     .typeName = "T",
     .help = "Threads that draw the chains, 1 to 256, at most one for each processor the program may "
             "run on (default: one for each); the picture does not depend on it",
     .read = [](const std::string &text, RenderOptions &options,
                const Given &) { options.threads = int(parseWhole("--threads", text, 1, MaxThreads)); }},
    {.names = "--seed",
     .group = Running,
     .typeName = "S",
     .help = "Start the generator from this state, 0 to 18446744073709551615 (default: the window's "
             "own sequence)",
     .inRecipe = true,
     .read
     = [](const std::string &text, RenderOptions &options,
          const Given &) { options.seed = parseWhole("--seed", text, 0, std::numeric_limits<std::uint64_t>::max()); }},
    {.names = "--memory",
     .group = Running,
     .typeName = "SIZE",
     .help = "The memory the picture's buffers may take, such as 512M, 4GB or 2GiB, in binary units "
             "(4GB is 4 GiB) (default: half of the "
             "machine's, or of what ulimit -v or -d allows); a picture that needs more is drawn in "
             "horizontal bands, each running all the points again, to the same bytes, unless its density "
             "is estimated from the maps (by default up to 2^26 cells), which is refused naming the memory "
             "it needs",
     .read
     = [](const std::string &text, RenderOptions &options, const Given &) { options.memory = parseMemory(text); }},
    {.names = "--dry-run",
     .group = Running,
     .typeName = nullptr,
     .help = "Print what the picture would take (its size and cells, the estimator, the bands and memory, "
             "and the time, estimated from a short run of it that is measured) and stop; nothing is written, "
             "and -o may be left out",
     .read = [](const std::string &, RenderOptions &options, const Given &) { options.dryRun = true; }},
    {.names = "-q,--quiet",
     .group = Running,
     .typeName = nullptr,
     .help = "Show no progress bar, nor notes of what was chosen by default",
     .read = [](const std::string &, RenderOptions &options, const Given &) { options.quiet = true; }},
    {.names = "--fps",
     .group = Animation,
     .typeName = "N",
     .help = "Frames a second, up to 1000 (default: the scene's, else 30)",
     .inRecipe = true,
     .read =
         [](const std::string &text, RenderOptions &options, const Given &given) {
             // A still picture has no frame rate, so the option is refused there and not silently
             // ignored.
             if (!animated(given))
                 throw RenderError(RenderError::BadInput, "--fps goes with --scene or --morph");
             options.framesPerSecond = parseNumber("--fps", text, 0, 1000);
             // At zero frames a second a frame would have no finite length. The form of the test
             // also refuses a NaN.
             if (!(*options.framesPerSecond > 0))
                 throw RenderError(RenderError::BadInput, "--fps: must be more than 0");
         }},
    {.names = "--motion-blur",
     .group = Animation,
     .typeName = "N[,SHUTTER]",
     .help = "Blur each frame by its motion: its points spread evenly over N instants (up to 256) while the "
             "shutter is open, SHUTTER of the frame's time (0 to 1, by default 0.5); 1 draws the frame without "
             "blur",
     .inRecipe = true,
     .read =
         [](const std::string &text, RenderOptions &options, const Given &given) {
             if (!animated(given))
                 throw RenderError(RenderError::BadInput, "--motion-blur goes with --scene or --morph");
             // Splits N from the optional SHUTTER. For 8,0.25 the comma is at 1, so motionSamples
             // becomes 8 and shutter 0.25: eight instants within a quarter of the frame's time.
             // For plain 8 no comma is found.
             const std::size_t comma = text.find(',');
             // With no comma, find() gives npos and substr(0, npos) is the whole text, so one
             // expression serves both forms.
             options.motionSamples = int(parseWhole("--motion-blur", text.substr(0, comma), 1, MaxMotionSamples));
             // Without a comma the shutter keeps its initial value, DefaultShutter, which is half
             // of the frame's time.
             if (comma != std::string::npos) {
                 options.shutter = parseNumber("--motion-blur", text.substr(comma + 1), 0, 1);
                 // A shutter open for no time would put the instants at one moment, which is a
                 // frame without blur; N of 1 is the way to ask for that.
                 if (!(options.shutter > 0))
                     throw RenderError(RenderError::BadInput, "--motion-blur: the shutter must be open more than 0");
             }
         }},
    {.names = "--frame",
     .group = Animation,
     .typeName = "K",
     .help = "Draw only frame K (from 0) of the animation, as one picture into -o",
     .inRecipe = true,
     .read =
         [](const std::string &text, RenderOptions &options, const Given &given) {
             if (!animated(given))
                 throw RenderError(RenderError::BadInput, "--frame goes with --scene or --morph");
             // The clash is caught here alone; the --frames reader does not repeat it. It asks
             // what was given because the --frames row comes later and options.frames would not be
             // set yet.
             if (given("--frames"))
                 throw RenderError(RenderError::BadInput, "give one of --frame K and --frames A-B");
             // Frames count from 0, so the last of MaxFrames frames has the number MaxFrames - 1.
             options.frame = parseWhole("--frame", text, 0, MaxFrames - 1);
         }},
    {.names = "--frames",
     .group = Animation,
     .typeName = "A-B",
     .help = "Draw only frames A to B (from 0) of the animation's sequence, or frame A alone",
     .read =
         [](const std::string &text, RenderOptions &options, const Given &given) {
             if (!animated(given))
                 throw RenderError(RenderError::BadInput, "--frames goes with --scene or --morph");
             // Stored as the first and the last frame, both drawn. This narrows a sequence,
             // whereas --frame turns the animation into a single picture, and so --frames leaves
             // the tests for a sequence in the other readers true.
             options.frames = parseFrameRange(text);
         }},
    {.names = "--quality",
     .group = Animation,
     .typeName = "CRF",
     .help = "The quality of an .mp4 or .webm animation, its encoder's constant rate factor: 0 to 51 for H.264, "
             "0 to 63 for VP9, lower is better and larger (default: 18 for H.264, 24 for VP9)",
     .read =
         [](const std::string &text, RenderOptions &options, const Given &given) {
             // -o is read before it.
             if (!animated(given) || given("--frame") || !VideoFile::formatOf(options.output))
                 throw RenderError(RenderError::BadInput, "--quality goes with an animation into a video file");
             options.quality = int(parseWhole("--quality", text, 0, VideoFile::MaxQuality));
         }},
    {.names = "--overwrite",
     .group = Animation,
     .typeName = nullptr,
     .help = "Draw again the frames of the sequence whose files are there already; without it they are kept, "
             "so that a sequence that was stopped goes on where it stopped",
     .read =
         [](const std::string &, RenderOptions &options, const Given &given) {
             // Existing files are kept or redrawn only for a sequence, so a still picture and the
             // single picture of --frame are both turned away.
             if (!animated(given) || given("--frame"))
                 throw RenderError(RenderError::BadInput, "--overwrite goes with the sequence of --scene or --morph");
             options.overwrite = true;
         }},

    {.names = "--shard",
     .group = Shards,
     .typeName = "I/N|auto",
     .help = "Draw only part I (from 0) of N of the picture's work, into a part file (-o NAME.part) that "
             "'zarnik1-render merge' adds up with the others into the picture, the same bytes as drawn on one "
             "machine; of an animation, draw share I of N even shares of its frames. auto reads I and N from a Slurm "
             "job array (SLURM_ARRAY_TASK_ID ...) or a Kubernetes Indexed Job (JOB_COMPLETION_INDEX, with N "
             "from auto/N or ZARNIK1_SHARDS). Give every shard the same options, --memory among them",
     .read =
         [](const std::string &text, RenderOptions &options, const Given &given) {
             // The loop lets the message name the very option that clashes. These ask what was
             // given, so they hold wherever the rows of the three stand.
             for (const char *other : {"--all", "--list", "--dry-run"})
                 if (given(other))
                     throw RenderError(RenderError::BadInput, std::string("--shard takes no ") + other);
             // The environment is passed in as a function, so parseShard() looks up variables
             // through it, for the auto form. std::getenv gives null for a variable that is not
             // set, and the lambda passes that on.
             options.shard = parseShard(text, [](const char *name) { return std::getenv(name); });
             // -o is read before it.
             const bool sequence = animated(given) && !given("--frame");
             // The shards of a sequence each draw a share of its frames, and no single one has the
             // frames for a whole video. One frame drawn with --frame is not a sequence: its work
             // is split like that of a still picture, into part files.
             if (sequence && VideoFile::formatOf(options.output))
                 throw RenderError(RenderError::BadInput,
                                   "-o: the shards of an animation draw its frames as PNG files, such as -o "
                                   "'frames/%05d.png'; make the video from them once all are drawn");
             // A second name for the field that the -o reader filled, not a copy of it.
             const std::string &output = options.output;
             // The length is tested first because size() is unsigned: for a name of three
             // characters, size() - 4 would wrap to a huge position and substr() would throw
             // std::out_of_range. Lowering the ending catches .PNG too, so fern.PNG is refused
             // with the suggestion fern.part.
             if (!sequence && output.size() >= 4 && asciiLower(output.substr(output.size() - 4)) == ".png")
                 throw RenderError(RenderError::BadInput,
                                   "-o: a shard writes a part of the picture, not a PNG: name it "
                                       + output.substr(0, output.size() - 4)
                                       + ".part, and merge the parts with zarnik1-render merge");
         }},
    {.names = "--checkpoint",
     .group = Running,
     .typeName = "FILE",
     .help = "Keep the drawing's state in this file, from time to time and when SIGINT, SIGTERM or SIGHUP "
             "stops it; started again with the same options, the drawing goes on from it (--points may "
             "have grown). In bands, the finished bands' rows are kept beside it in FILE.rows. Both are "
             "removed once the picture is written; FILE may be neither the picture nor an input file",
     .read =
         [](const std::string &text, RenderOptions &options, const Given &) {
             // An empty checkpoint field means that no state is kept, so an empty name would
             // quietly turn the option off.
             if (text.empty())
                 throw RenderError(RenderError::BadInput, "--checkpoint: the file's name is empty");
             options.checkpoint = text;
         }},
    {.names = "--checkpoint-every",
     .group = Running,
     .typeName = "SECONDS",
     .help = "Seconds between checkpoints, 0.1 to 86400",
     .defaultText = "300",
     .read =
         [](const std::string &text, RenderOptions &options, const Given &given) {
             // The reader asks about its own option because the row has a default text: reading
             // that default of 300 must not demand --checkpoint, while a value the user typed
             // must.
             if (given("--checkpoint-every") && !given("--checkpoint"))
                 throw RenderError(RenderError::BadInput, "--checkpoint-every goes with --checkpoint");
             // The help writes the limit 86400 as text, so it has to be changed along with
             // MaxCheckpointEvery. The same goes for the other limits quoted in the help, such as
             // those of --chains and --threads.
             options.checkpointEvery = parseNumber("--checkpoint-every", text, 0.1, MaxCheckpointEvery);
         }},
};

} // namespace

// Gives the first long spelling, the name by which the rest of the program refers to a row.
std::string OptionRow::name() const
{
    const std::string_view all(names);
    // Skips a short form in front: in "-o,--output" the first "--" is at 3, which leaves
    // "--output". Each row must have a long spelling, since otherwise find() gives npos and
    // substr() throws std::out_of_range.
    const std::string_view name = all.substr(all.find("--"));
    // Cuts off further spellings, so "--colour,--color" gives "--colour". With no comma left,
    // find() gives npos and the rest is taken whole.
    return std::string(name.substr(0, name.find(',')));
}

// The span refers to the static array, so it stays valid while the program runs, and walking it
// from front to back gives the order the readers rely on.
std::span<const OptionRow> optionTable()
{
    return Rows;
}

// Finds a row by its first long name. Short forms and second spellings do not match: "-o" and
// "--color" both end in the exception. The reference points into the static table and may be kept.
const OptionRow &optionRow(std::string_view name)
{
    for (const OptionRow &row : Rows)
        if (row.name() == name)
            return row;
    // A std::logic_error, not a RenderError: an unknown name here is a mistake in the calling
    // code, not in what the user typed, and a handler for RenderError will not catch it.
    throw std::logic_error("no option " + std::string(name));
}

// The name to use in messages to the user. The output option is shown in its short form, matching
// the "-o:" with which the readers above begin their messages; other names come back unchanged.
std::string shownName(const std::string &name)
{
    return name == "--output" ? "-o" : name;
}
