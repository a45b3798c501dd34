// The recipe in every picture: a shell command and the maps that draw the picture again, from its
// PNG file alone, and the faults of a recipe that cannot be drawn.

#include "program.h"

#include <png.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The recipe is a shell command: pasted into a shell it draws the same file, whatever in it a
// shell would read otherwise (a colour's "#" starts a comment, a name may hold spaces and quotes).
TEST_F(Program, RecipeDrawsTheSameFileInAShell)
{
    // The name holds a space and a single quote, the two characters a careless quoting of the
    // recipe would trip over. The file is written without the fixture's help, straight into the
    // test's directory.
    std::ofstream(dir / "it's here.ifs") << "Heighway dragon {\n 0.5 -0.5 0.5 0.5 0 0\n -0.5 -0.5 0.5 -0.5 1 0\n}\n";
    // The colour is given in capitals on purpose: the recipe is expected to hold it in small
    // letters, so the check below also pins down how a colour is written back.
    const Outcome outcome = run({"--ifs", "it's here.ifs", "--shade", "log", "--palette", "magma", "--background",
                                 "#1A2B3C", "--points", "20000", "--size", "64x48", "-o", "first.png"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // at() throws when the picture holds no Description, which ends the test there instead of
    // going on with an empty command.
    const std::string description = readPng(dir / "first.png").texts.at("Description");
    // Only the first line is the command; the maps and the format line come after it and must not
    // reach the shell.
    std::string command = description.substr(0, description.find('\n'));
    // rfind with position 0 can match only at the very start, so this asks whether the text begins
    // with the program's name. The replacement below relies on it, since it overwrites that many
    // characters from the front.
    ASSERT_EQ(command.rfind("zarnik1-render ", 0), 0u) << command;
    // Without the quotes a shell would take the rest of the line, the options after the colour
    // included, for a comment.
    EXPECT_NE(command.find("--background '#1a2b3c'"), std::string::npos) << command;
    // The recipe names the program without a path, so the name is swapped for the program under
    // test; otherwise the shell would search its PATH and could find none or another one.
    command.replace(0, std::string("zarnik1-render").size(), ZARNIK_RENDER);
    // The recipe names the IFS file relative to the directory of the first run, hence the cd. The
    // output is added here because a recipe holds no -o.
    const std::string shell = "cd '" + dir.string() + "' && " + command + " -q -o again.png";
    // The commands are joined by &&, so a failing cd and a failing drawing both give a status
    // other than 0.
    ASSERT_EQ(std::system(shell.c_str()), 0) << shell;
    EXPECT_EQ(slurp(dir / "again.png"), slurp(dir / "first.png"));
}

// Pictures drawn again from their PNG files alone. Each row draws a picture directly, then with
// --recipe from its file after the IFS files are gone: the same bytes. Then with `overrides`,
// which must draw what `direct` draws: the recipe's command with the user's options in its place.
struct RecipeCase
{
    // Ends up in the test's name, so it must be unique among the rows and made of letters and
    // digits, as GoogleTest demands.
    const char *name;
    // The options of the first picture, without -q and -o, which draw() adds.
    std::vector<std::string> arguments;
    // Options put after --recipe old.png; they win over the same options in the recipe.
    std::vector<std::string> overrides;
    // A full command without --recipe. Where an override makes the program drop or choose again
    // something from the recipe, this row leaves that option out, so the expected result comes
    // from the program's own defaults.
    std::vector<std::string> direct;
};

// GoogleTest finds this by the argument's type and prints the row's name in its messages; without
// it a failing row would be shown as raw bytes.
void PrintTo(const RecipeCase &row, std::ostream *out)
{
    *out << row.name;
}

// Program already brings the test fixture, so only the parameter interface is added; deriving from
// testing::TestWithParam would bring in a second testing::Test base.
class RecipeTest : public Program, public testing::WithParamInterface<RecipeCase>
{
protected:
    // Runs the program and expects it to succeed.
    void draw(std::vector<std::string> arguments, const std::string &output)
    {
        // The list is taken by value, so adding to it leaves the caller's row as it was.
        arguments.insert(arguments.end(), {"-q", "-o", output});
        const Outcome outcome = run(arguments);
        // A failed ASSERT in a helper leaves only the helper, and the test body runs on. The
        // comparisons in the test therefore have to cope with a picture that was not drawn.
        ASSERT_EQ(outcome.status, 0) << outcome.err;
        // With -q a successful run must print nothing to the error stream, so warnings fail the
        // test too.
        EXPECT_EQ(outcome.err, "");
    }

    // Renames the IFS files out of the way, or back.
    void hideIfsFiles(bool hide)
    {
        // The directory changes while it is walked, and an entry may turn up again under its new
        // name. That does no harm to the result: a file just renamed to .gone no longer matches
        // when hiding, nor does one renamed to .ifs when bringing back.
        for (const fs::directory_entry &entry : fs::directory_iterator(dir)) {
            // A copy of the path, as the rename below needs both the old name and one made from
            // it: "-dragon.ifs" becomes "-dragon.gone". Palette files keep their names, because
            // recipes of the rows with a palette may still name them.
            const fs::path path = entry.path();
            if (hide && path.extension() == ".ifs")
                fs::rename(path, fs::path(path).replace_extension(".gone"));
            else if (!hide && path.extension() == ".gone")
                fs::rename(path, fs::path(path).replace_extension(".ifs"));
        }
    }
};

// Four pictures are drawn for each row: old.png from the arguments, new.png from old.png alone,
// overridden.png from old.png with the overrides, and direct.png without a recipe. Old must equal
// new, and overridden must equal direct. The order matters: the IFS files are hidden only for the
// two recipe runs.
TEST_P(RecipeTest, DrawsThePictureAgainFromItsFileAlone)
{
    const RecipeCase &row = GetParam();
    // The files are written for all rows alike, though a row names one of them at most; the names
    // with a quote and with a leading dash are what some rows are about.
    write("it's a dragon.ifs", "Heighway dragon {\n 0.5 -0.5 0.5 0.5 0 0\n -0.5 -0.5 0.5 -0.5 1 0\n}\n");
    // Differs from the other dragon in the second map, so a run that picked the wrong file would
    // draw another picture.
    write("-dragon.ifs", "Twin dragon {\n 0.5 -0.5 0.5 0.5 0 0\n -0.5 0.5 -0.5 -0.5 1 0\n}\n");
    write("warm.gpl", "GIMP Palette\nName: warm\n#\n128 0 0 dark red\n255 200 0 yellow\n255 255 255 white\n");
    draw(row.arguments, "old.png");

    // The maps come from the recipe: the IFS file is not needed, nor read.
    hideIfsFiles(true);
    // No other option is given, so size, points, shading and seed have to come from the recipe as
    // well as the maps.
    draw({"--recipe", "old.png"}, "new.png");
    std::vector<std::string> withOverrides{"--recipe", "old.png"};
    withOverrides.insert(withOverrides.end(), row.overrides.begin(), row.overrides.end());
    // Still drawn while the IFS files are hidden: changing an option must not send the program
    // back to the file the recipe names.
    draw(withOverrides, "overridden.png");
    // The direct command may read an IFS file by name, so the files must be back before it runs.
    hideIfsFiles(false);

    const std::string old = slurp(dir / "old.png");
    // Two pictures that both failed to be drawn could compare equal as empty strings; this keeps
    // such a pair from passing.
    ASSERT_FALSE(old.empty());
    // The comparison is made inside EXPECT_TRUE, because EXPECT_EQ would print the bytes of both
    // PNG files when they differ.
    EXPECT_TRUE(slurp(dir / "new.png") == old) << "drawn again, the picture's bytes differ";
    draw(row.direct, "direct.png");
    EXPECT_TRUE(slurp(dir / "overridden.png") == slurp(dir / "direct.png"))
        << "with options in place of the recipe's, the picture is not the direct one";
}

// Each row becomes a test named after it, such as
// Pictures/RecipeTest.DrawsThePictureAgainFromItsFileAlone/PresetPlain. In TransparentSixteenBits
// the override is --depth 8 while the direct command names no depth, so the row also holds the
// default depth to 8. In ShadingChanged the recipe has --supersample 3 and --brightness 4, and
// neither appears in the direct command: after --shade plain both must be gone.
INSTANTIATE_TEST_SUITE_P(
    Pictures, RecipeTest,
    testing::Values(
        RecipeCase{"PresetPlain",
                   {"--preset", "fern"},
                   {"--size", "400x320", "--points", "30000"},
                   {"--preset", "fern", "--size", "400x320", "--points", "30000"}},
        RecipeCase{
            "PresetLogByMaps",
            {"--preset", "tree", "--shade", "log", "--colour", "maps", "--points", "40000", "--size", "120x90"},
            {"--points", "80000", "--size", "200x150"},
            {"--preset", "tree", "--shade", "log", "--colour", "maps", "--points", "80000", "--size", "200x150"}},
        RecipeCase{
            "EstimateFromTheMaps",
            {"--preset", "fern", "--shade", "log", "--estimator", "maps", "--points", "40000", "--size", "120x90"},
            {"--estimator", "0"},
            {"--preset", "fern", "--shade", "log", "--points", "40000", "--size", "120x90", "--estimator", "0"}},
        // The estimate from the maps, which the recipe names, is the default for the picture but
        // not for a view into a part of the fern, nor for a poster.
        RecipeCase{"DefaultEstimatorChosenAgainForAView",
                   {"--preset", "fern", "--shade", "log", "--points", "40000", "--size", "120x90"},
                   {"--view=-1,6,3,10"},
                   {"--preset", "fern", "--shade", "log", "--points", "40000", "--size", "120x90", "--view=-1,6,3,10"}},
        RecipeCase{
            "DefaultEstimatorChosenAgainForAPoster",
            {"--preset", "fern", "--shade", "log", "--points", "40000", "--size", "120x90"},
            {"--size", "4100x4100", "--supersample", "1", "--points", "1000"},
            {"--preset", "fern", "--shade", "log", "--points", "1000", "--size", "4100x4100", "--supersample", "1"}},
        RecipeCase{"EntryTheWindowsWay",
                   {"--ifs", "dragons.ifs", "--name", "Twin dragon"},
                   {"--points", "30000", "--size", "400x300"},
                   {"--ifs", "dragons.ifs", "--name", "Twin dragon", "--points", "30000", "--size", "400x300"}},
        // The file's name is quoted in the recipe, and the entry's name holds a space.
        RecipeCase{"EntryLogInAQuotedFile",
                   {"--ifs", "it's a dragon.ifs", "--shade", "log", "--points", "40000", "--size", "120x90"},
                   {"--points", "60000"},
                   {"--ifs", "it's a dragon.ifs", "--shade", "log", "--points", "60000", "--size", "120x90"}},
        // The recipe writes "--ifs -dragon.ifs": the value is still the file's name, not an option.
        RecipeCase{"FileNameStartingWithADash",
                   {"--ifs=-dragon.ifs", "--points", "20000"},
                   {"--size", "200x150"},
                   {"--ifs=-dragon.ifs", "--points", "20000", "--size", "200x150"}},
        // Named by its number: another entry of the file has its name.
        RecipeCase{"EntrySharingItsName",
                   {"--ifs", "twins.ifs", "--entry", "2", "--shade", "log", "--points", "40000", "--size", "120x90"},
                   {"--size", "160x120"},
                   {"--ifs", "twins.ifs", "--entry", "2", "--shade", "log", "--points", "40000", "--size", "160x120"}},
        // The palette file is read again where the recipe names it.
        RecipeCase{
            "GimpPalette",
            {"--preset", "leaf", "--shade", "log", "--palette", "warm.gpl", "--points", "40000", "--size", "120x90"},
            {"--palette", "magma"},
            {"--preset", "leaf", "--shade", "log", "--palette", "magma", "--points", "40000", "--size", "120x90"}},
        // The part of a palette is the recipe's too.
        RecipeCase{"PartOfAPalette",
                   {"--preset", "leaf", "--shade", "log", "--palette", "Magma:0.2-1", "--background", "black",
                    "--points", "40000", "--size", "120x90"},
                   {"--palette", "warm.gpl:reverse"},
                   {"--preset", "leaf", "--shade", "log", "--palette", "warm.gpl:reverse", "--background", "black",
                    "--points", "40000", "--size", "120x90"}},
        RecipeCase{"TransparentSixteenBits",
                   {"--preset", "snail", "--shade", "log", "--transparent", "--depth", "16", "--background", "#102030",
                    "--points", "40000", "--size", "120x90"},
                   {"--depth", "8"},
                   {"--preset", "snail", "--shade", "log", "--transparent", "--background", "#102030", "--points",
                    "40000", "--size", "120x90"}},
        RecipeCase{"ViewStretchedWithSeedAndChains",
                   {"--preset", "fern", "--view=-1,6,3,10", "--stretch", "--shade", "log", "--seed", "7", "--chains",
                    "3", "--supersample", "3", "--points", "40000", "--size", "120x90"},
                   {"--seed", "8"},
                   {"--preset", "fern", "--view=-1,6,3,10", "--stretch", "--shade", "log", "--seed", "8", "--chains",
                    "3", "--supersample", "3", "--points", "40000", "--size", "120x90"}},
        // A fitted preset stays fitted at another size, and a view given replaces the fitting.
        RecipeCase{"PresetFitted",
                   {"--preset", "fern", "--fit", "--points", "30000", "--size", "300x120"},
                   {"--size", "120x300"},
                   {"--preset", "fern", "--fit", "--points", "30000", "--size", "120x300"}},
        RecipeCase{"ViewInPlaceOfTheFitting",
                   {"--preset", "fern", "--fit", "--shade", "log", "--points", "30000", "--size", "120x90"},
                   {"--view=-1,6,3,10"},
                   {"--preset", "fern", "--shade", "log", "--points", "30000", "--size", "120x90", "--view=-1,6,3,10"}},
        // Another shading takes its own defaults of what the recipe spelled out for the old one:
        // the supersampling and the chains.
        RecipeCase{"ShadingChanged",
                   {"--preset", "tree", "--shade", "log", "--colour", "maps", "--supersample", "3", "--brightness", "4",
                    "--points", "40000", "--size", "120x90"},
                   {"--shade", "plain"},
                   {"--preset", "tree", "--colour", "maps", "--points", "40000", "--size", "120x90"}},
        // Green drops the recipe's palette and its chains: drawn the window's way again.
        RecipeCase{"ColouringChangedToGreen",
                   {"--ifs", "dragons.ifs", "--name", "Heighway dragon", "--palette", "magma", "--points", "40000",
                    "--size", "120x90"},
                   {"--colour", "green"},
                   {"--ifs", "dragons.ifs", "--name", "Heighway dragon", "--points", "40000", "--size", "120x90"}}),
    [](const testing::TestParamInfo<RecipeCase> &info) { return info.param.name; });

// A PNG file of one white pixel with the given texts, the last one compressed.
std::string pngWithTexts(const std::vector<std::pair<std::string, std::string>> &texts)
{
    std::string bytes;
    // With null handlers libpng falls back on its own, which print the message; no setjmp is set
    // up here, so an error in building a file ends the whole test program.
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // The address of bytes is handed to libpng as its I/O pointer, and the callback, which
    // captures nothing so that it can be a plain function pointer, gets it back from there.
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t length) {
            // libpng delivers the file in many pieces, so each one is appended; assigning would
            // keep just the last.
            static_cast<std::string *>(png_get_io_ptr(p))->append(reinterpret_cast<const char *>(data), length);
        },
        nullptr);
    // One pixel of three 8-bit samples is the smallest picture that will do, as only the texts
    // matter to the rows.
    png_set_IHDR(png, info, 1, 1, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    // The elements start zeroed, which leaves the language fields of png_text null.
    std::vector<png_text> chunks(texts.size());
    for (std::size_t k = 0; k < texts.size(); ++k) {
        // With two texts, k = 0 is written as plain tEXt and k = 1 as compressed iTXt. Callers put
        // the Description last, so reading it back also needs decompression.
        chunks[k].compression = k + 1 == texts.size() ? PNG_ITXT_COMPRESSION_zTXt : PNG_TEXT_COMPRESSION_NONE;
        // png_text wants pointers to non-const characters; libpng copies the strings in
        // png_set_text and does not write to them.
        chunks[k].key = const_cast<char *>(texts[k].first.c_str());
        chunks[k].text = const_cast<char *>(texts[k].second.c_str());
        chunks[k].text_length = texts[k].second.size();
    }
    // Must come before png_write_info, which is what writes the texts, ahead of the pixels.
    png_set_text(png, info, chunks.data(), int(chunks.size()));
    png_write_info(png, info);
    // Three samples for the single pixel, matching the width and colour type in the header.
    png_byte row[3] = {255, 255, 255};
    png_write_row(png, row);
    // Writes the closing IEND chunk; without it the file would count as cut short, and rows about
    // other faults would meet that one.
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// The real fern's Description with `from` replaced by `to`, in a file of its own.
std::string describedAs(const std::string &description, const std::string &from, const std::string &to)
{
    // A copy is edited, as the description passed in is the one read from the real picture.
    std::string text = description;
    const std::size_t at = text.find(from);
    // If `from` is not found the recipe stays whole. A row expecting a fault then fails, since the
    // program draws the picture with status 0, so a change in how recipes are written does not go
    // unnoticed.
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    // The Description stands last and is therefore the compressed text. The version macro is a
    // string literal, joined to the name before it by the compiler.
    return pngWithTexts({{"Software", "zarnik1-render " ZARNIK_VERSION}, {"Description", text}});
}

// A picture coloured from a palette file holds the file's colours in its recipe, so that it is
// drawn again from its own file alone; a recipe of the earlier format, which names the file only,
// says so when the file is gone.
TEST_F(Program, RecipeHoldsThePaletteFilesColours)
{
    write("warm.gpl", "GIMP Palette\nName: warm\n#\n128 0 0 dark red\n255 200 0 yellow\n255 255 255 white\n");
    // The palette is given with a part, 0.2-1, to show below that the recipe still records the
    // file's colours in full.
    const std::vector<std::string> picture{"--preset", "leaf",  "--shade", "log",   "--palette", "warm.gpl:0.2-1",
                                           "--points", "20000", "--size",  "60x40", "-q"};
    std::vector<std::string> first = picture;
    first.insert(first.end(), {"-o", "old.png"});
    ASSERT_EQ(run(first).status, 0);
    const std::string description = readPng(dir / "old.png").texts.at("Description");
    // All three colours of the file are listed although the picture uses a part of the palette,
    // and the colour names are dropped. The colours stand just before the format line, which says
    // 2 when they are there.
    EXPECT_NE(description.find("\npalette: 3 colours, one a line: red green blue, 0 to 255\n128 0 0\n255 200 0\n"
                               "255 255 255\nzarnik1-render recipe 2\n"),
              std::string::npos)
        << description;

    // From here on the colours can come from the recipe alone.
    fs::remove(dir / "warm.gpl");
    const Outcome again = run({"--recipe", "old.png", "-q", "-o", "new.png"});
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(slurp(dir / "new.png") == slurp(dir / "old.png"));
    // A palette given by the user replaces the recorded one; this must also work with the palette
    // file gone.
    EXPECT_EQ(run({"--recipe", "old.png", "--palette", "magma", "-q", "-o", "magma.png"}).status, 0);

    // The same recipe as the earlier format wrote it: the file's name alone.
    std::string earlier = description.substr(0, description.find("palette: 3 colours"));
    // The text was cut where the colours begin, which took the old format line away too, so the
    // line for format 1 is put in its place.
    earlier += "zarnik1-render recipe 1\n";
    write("earlier.png", pngWithTexts({{"Software", "zarnik1-render"}, {"Description", earlier}}));
    const Outcome gone = run({"--recipe", "earlier.png", "-q", "-o", "earlier-again.png"});
    EXPECT_EQ(gone.status, 2);
    // The message names the picture, the option and the palette file, the last without its :0.2-1.
    // What follows is the reason, which is left unchecked.
    EXPECT_EQ(gone.err.rfind("zarnik1-render: earlier.png: its recipe's --palette: warm.gpl: ", 0), 0u) << gone.err;
    // A recipe that cannot be followed must fail before the output file is made.
    EXPECT_FALSE(fs::exists(dir / "earlier-again.png"));
}

// A file that holds no recipe this version can read, or a --recipe run given wrongly: one line
// that says why, status 2, nothing written and nothing run.
struct RecipeFault
{
    // Used as the test's name, under the same rules as in RecipeCase.
    const char *name;
    // The bytes of old.png, from the real fern's file and its Description.
    std::function<std::string(const std::string &png, const std::string &description)> oldFile;
    // The complete command line, -o included, since some rows are about giving it wrongly.
    std::vector<std::string> arguments;
    // Looked for anywhere in the error line, so a row may give just the part that tells its fault
    // apart.
    const char *message;
};

void PrintTo(const RecipeFault &row, std::ostream *out)
{
    *out << row.name;
}

// Adds nothing of its own; it gives these rows a suite separate from the pictures above.
class RecipeFaultTest : public Program, public testing::WithParamInterface<RecipeFault>
{
};

// A real picture is drawn first and the row makes old.png out of its bytes or its Description, so
// each fault sits in an otherwise genuine file. The run must then fail without touching the
// directory.
TEST_P(RecipeFaultTest, IsBadInputSaidInOneLine)
{
    const RecipeFault &row = GetParam();
    // The rows edit this recipe by searching for its exact text, such as "--points 1000" or the
    // map starting with 0.85, so a change to these options must be carried into them.
    ASSERT_EQ(run({"--preset", "fern", "--points", "1000", "--size", "32x24", "-o", "fern.png"}).status, 0);
    const std::string png = slurp(dir / "fern.png");
    write("old.png", row.oldFile(png, readPng(dir / "fern.png").texts.at("Description")));
    fs::remove(dir / "fern.png");
    // The output already exists, so a run that opens it for writing before checking the recipe
    // would be caught.
    write("out.png", "an earlier picture");
    // Taken after the last file is set up; any later difference comes from the run under test.
    const std::vector<std::string> before = files();

    const Outcome outcome = run(row.arguments);

    EXPECT_EQ(outcome.status, 2);
    // Together with the count of line ends below, this makes the error a single line that starts
    // with the program's name.
    EXPECT_EQ(outcome.err.rfind("zarnik1-render: ", 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(row.message), std::string::npos) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    // Rows that plant "touch gotcha" or "-o gotcha.png" depend on this check: had the recorded
    // text been obeyed, a new name would be in the list.
    EXPECT_EQ(files(), before) << "a file was left, or a recorded command was run";
    // The list compares names only, so an overwritten out.png has to be found by its content.
    EXPECT_EQ(slurp(dir / "out.png"), "an earlier picture");
}

// Shared by the rows whose fault lies in old.png itself; out.png is the file the test fills
// beforehand.
const std::vector<std::string> RecipeRun{"--recipe", "old.png", "-o", "out.png"};

// The rows go from texts that are no recipe, through damaged recipes and damaged PNG files, to
// wrong command lines. CutShort keeps 60 bytes: 8 of signature, 25 of the IHDR chunk and 27 more,
// so the file starts like a proper PNG and then stops.
INSTANTIATE_TEST_SUITE_P(
    Files, RecipeFaultTest,
    testing::Values(
        RecipeFault{"NoDescription",
                    [](const std::string &, const std::string &) {
                        // A Software text naming the program is not enough to make a recipe.
                        return pngWithTexts({{"Software", "zarnik1-render " ZARNIK_VERSION}});
                    },
                    RecipeRun, "old.png: has no recipe: the file holds no Description"},
        RecipeFault{"WindowPictureOfSeveralRuns",
                    [](const std::string &, const std::string &) {
                        // The text mentions zarnik1-render in mid-sentence, so searching for the
                        // name anywhere in a Description would wrongly take this for a recipe.
                        return pngWithTexts({{"Description", "Drawn in zarnik1 by several runs (a run drawn over, "
                                                             "stopped or changed on the way, or the drawing area "
                                                             "resized since), so no single zarnik1-render command "
                                                             "draws it again."}});
                    },
                    RecipeRun, "old.png: has no recipe: its Description is not one that zarnik1-render wrote"},
        RecipeFault{"AnotherProgramsText",
                    [](const std::string &, const std::string &) {
                        return pngWithTexts({{"Description", "A fern, scanned at 600 dpi"}});
                    },
                    RecipeRun, "old.png: has no recipe: its Description is not one that zarnik1-render wrote"},
        RecipeFault{"AnotherProgramsCommand",
                    [](const std::string &, const std::string &description) {
                        // The first word is now touch. A shell would run it and then draw the
                        // fern, so the whole line has to be refused, not just searched for the
                        // known command.
                        return describedAs(description, "zarnik1-render --preset",
                                           "touch gotcha; zarnik1-render --preset");
                    },
                    RecipeRun, "old.png: its recipe's command is not a zarnik1-render command"},
        RecipeFault{"ShellSubstitution",
                    [](const std::string &, const std::string &description) {
                        // Here the line still begins with the right name; the refusal must come
                        // from the unquoted $( further along, which a shell would carry out.
                        return describedAs(description, " --points", " $(touch gotcha) --points");
                    },
                    RecipeRun, "old.png: its recipe's command is not a zarnik1-render command"},
        RecipeFault{"LaterFormat",
                    [](const std::string &, const std::string &description) {
                        // The search text includes the line end, so it matches the whole format
                        // number and not the start of a longer one.
                        return describedAs(description, "zarnik1-render recipe 1\n", "zarnik1-render recipe 4\n");
                    },
                    RecipeRun, "old.png: its recipe is of format 4, which this zarnik1-render cannot read"},
        RecipeFault{"PaletteFormatWithoutColours",
                    [](const std::string &, const std::string &description) {
                        return describedAs(description, "zarnik1-render recipe 1\n", "zarnik1-render recipe 2\n");
                    },
                    RecipeRun, "old.png: its recipe is damaged: line 7: the palette's colours are missing"},
        RecipeFault{"OutputInTheRecipe",
                    [](const std::string &, const std::string &description) {
                        // The option is valid on the user's own command line but not in a recipe,
                        // where it would let a picture choose which file is written.
                        return describedAs(description, " --seed", " -o gotcha.png --seed");
                    },
                    RecipeRun, "old.png: its recipe's command: -o is not an option a recipe holds"},
        RecipeFault{"RecordedValueMalformed",
                    [](const std::string &, const std::string &description) {
                        // The fault is in the recorded command, so the message must name the
                        // picture first and then the option.
                        return describedAs(description, "--points 1000", "--points lots");
                    },
                    RecipeRun, "old.png: its recipe's command: --points: must be a whole number"},
        RecipeFault{"MapMissing",
                    [](const std::string &, const std::string &description) {
                        // The line end is removed with the map, so no blank line stays behind: the
                        // heading still says 4 and 3 maps follow.
                        return describedAs(description, "0.85 0.04 -0.04 0.85 0 1.6 0.85\n", "");
                    },
                    RecipeRun,
                    "old.png: its recipe is damaged: line 2: the heading counts 4 maps, and 3 lines follow it"},
        RecipeFault{"MapNotFinite",
                    [](const std::string &, const std::string &description) {
                        return describedAs(description, "0.85 0.04 -0.04", "nan 0.04 -0.04");
                    },
                    RecipeRun, "old.png: its recipe is damaged: line 4: not a map as seven finite numbers"},
        RecipeFault{"PresetOfAnotherVersion",
                    [](const std::string &, const std::string &description) {
                        // The changed map is well formed, so the fault shows only when the
                        // recipe's maps are compared with the preset it names.
                        return describedAs(description, "0.85 0.04 -0.04", "0.84 0.04 -0.04");
                    },
                    RecipeRun, "old.png: its recipe's maps are not those of --preset fern in this version"},
        RecipeFault{"NotAPng", [](const std::string &, const std::string &) { return std::string("a fern\n"); },
                    RecipeRun, "old.png: not a PNG file"},
        RecipeFault{"CutShort", [](const std::string &png, const std::string &) { return png.substr(0, 60); },
                    RecipeRun, "old.png: the PNG file ends early"},
        RecipeFault{"TextDamaged",
                    [](const std::string &png, const std::string &) {
                        // The bytes come as a const reference shared with the test, so the damage
                        // is done to a copy.
                        std::string bytes = png;
                        // The chunk's type and keyword take 15 characters, so 30 lands beyond
                        // them, in the chunk's data. Flipping one bit there leaves length and name
                        // intact, and only the checksum, which covers type and data, can tell.
                        bytes[bytes.find("iTXtDescription") + 30] ^= 1;
                        return bytes;
                    },
                    RecipeRun, "old.png: a damaged PNG file: iTXt: CRC error"},
        // 32 MiB of text that compresses to a few kilobytes.
        RecipeFault{"TextTooLong",
                    [](const std::string &, const std::string &) {
                        // That is 33554432 bytes, twice the limit of 16777216. As the sole text it
                        // is also the last and so compressed, which means the limit has to apply
                        // to the unpacked length, not to the size in the file.
                        return pngWithTexts({{"Description", std::string(std::size_t(32) << 20, 'a')}});
                    },
                    RecipeRun, "old.png: a text in it is damaged, or longer than 16777216 bytes"},
        RecipeFault{"TooManyTexts",
                    [](const std::string &, const std::string &description) {
                        // Thirty-two comments and the Description make 33 texts, one more than
                        // allowed.
                        std::vector<std::pair<std::string, std::string>> texts(32, {"Comment", "a fern"});
                        // The recipe itself is intact and comes last, so a reader that quietly
                        // stopped at 32 would report a missing Description instead.
                        texts.emplace_back("Description", description);
                        return pngWithTexts(texts);
                    },
                    RecipeRun, "old.png: holds more than 32 texts"},
        RecipeFault{"MissingFile",
                    [](const std::string &png, const std::string &) { return png; },
                    {"--recipe", "none.png", "-o", "out.png"},
                    "none.png: No such file or directory"},
        RecipeFault{"WithAPreset",
                    [](const std::string &png, const std::string &) { return png; },
                    {"--recipe", "old.png", "--preset", "fern", "-o", "out.png"},
                    "--recipe takes no --preset: the recipe names what to draw"},
        RecipeFault{"WithAnIfsFile",
                    [](const std::string &png, const std::string &) { return png; },
                    {"--recipe", "old.png", "--ifs", "dragons.ifs", "-o", "out.png"},
                    "--recipe takes no --ifs"},
        RecipeFault{"WithoutOutput",
                    [](const std::string &png, const std::string &) { return png; },
                    {"--recipe", "old.png"},
                    "give the PNG file to write with -o NEW.png"}),
    [](const testing::TestParamInfo<RecipeFault> &info) { return info.param.name; });

TEST_F(Program, WritesThePictureWithHowToDrawItAgain)
{
    // The directory before the run plus the one new file; comparing whole lists also shows any
    // temporary file left behind.
    std::vector<std::string> expected = files();
    expected.push_back("fern.png");
    // The vectors are compared place by place, so the new name must stand in sorted order.
    std::sort(expected.begin(), expected.end());
    // Neither size, points nor colours are given, so the recipe checked below shows the defaults.
    // The preset is asked for by its Russian title, and the recipe must give it as fern.
    const Outcome outcome = run({"--preset", "Лист папоpтника", "-o", "fern.png"});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    // Even without -q a successful run prints nothing on either stream.
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(files(), expected);

    const PngContents png = readPng(dir / "fern.png");
    EXPECT_EQ(png.width, 293);
    EXPECT_EQ(png.height, 229);
    EXPECT_EQ(png.texts.at("Software"), "zarnik1-render " ZARNIK_VERSION);
    const std::string description = png.texts.at("Description");
    // The command spells out settings the user never gave, the seed among them, so drawing again
    // does not hang on defaults.
    EXPECT_EQ(description.substr(0, description.find('\n')),
              "zarnik1-render --preset fern --points 10000 --size 293x229 --shade plain --colour green --supersample 1 "
              "--background white --depth 8 --chains 1 --seed 2685821657736338717");
    // The line ends on both sides make sure that the map fills a line of its own.
    EXPECT_NE(description.find("\n0.85 0.04 -0.04 0.85 0 1.6 0.85\n"), std::string::npos) << description;

    // Only green on white, and the fern's share of green.
    std::size_t green = 0;
    // Each pixel takes three bytes, so i / 3 in the message below is the pixel's number, counted
    // row by row from the top left.
    for (std::size_t i = 0; i < png.rgb.size(); i += 3) {
        const bool isGreen = png.rgb[i] == 0 && png.rgb[i + 1] == 128 && png.rgb[i + 2] == 0;
        const bool isWhite = png.rgb[i] == 255 && png.rgb[i + 1] == 255 && png.rgb[i + 2] == 255;
        // Stops at the first pixel of another colour; a blended edge would be one, and at a
        // supersampling of 1 there must be none.
        ASSERT_TRUE(isGreen || isWhite) << "pixel " << i / 3;
        green += isGreen;
    }
    // The picture has 293 x 229 = 67097 pixels, so this asks for a little over 4% of them: enough
    // to rule out a blank or nearly blank picture.
    EXPECT_GT(green, 3000u);

    // The description draws the same file again.
    std::vector<std::string> again;
    // Splitting at spaces is enough for this command because none of its values is quoted; a file
    // name with a space would need a shell, as in the first test.
    std::istringstream words(
        description.substr(0, description.find('\n')).substr(std::string("zarnik1-render ").size()));
    for (std::string word; words >> word;)
        again.push_back(word);
    // The recipe names no output, so one is added, different from the first picture's so that both
    // can be compared.
    again.insert(again.end(), {"-o", "again.png"});
    ASSERT_EQ(run(again).status, 0);
    EXPECT_EQ(slurp(dir / "again.png"), slurp(dir / "fern.png"));
}

} // namespace
