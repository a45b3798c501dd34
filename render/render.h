#pragma once

// zarnik1-render's work, from parsed options to a PNG file.
//
// loadSubject() reads what to draw: a catalogue preset, or an entry of an IFS file with its
// probabilities resolved. drawPicture() draws it one of two ways. A preset or an entry in plain
// green with one chain and no view of its own is drawn by the window's own renderer (renderRun) on
// an in-memory surface of the picture's size, so it is the window's picture pixel for pixel (an
// entry in the view fitted to it, as the window shows one). Everything else is drawn by the chain
// renderer into the accumulator's cells, and shaded by the stages after it (estimator, filter,
// tone map) a few bands at a time, as the PNG file takes the rows. A picture whose buffers do not
// fit --memory is drawn in horizontal bands either way: every band runs the whole drawing again and
// keeps only its own rows, with those its shading reaches beyond them, and its rows stream into the
// PNG file before the next band is drawn. run() ties these to the files, the progress bar and the
// messages.

#include "ifs.h"
#include "options.h"
#include "palette.h"
#include "picturespec.h"
#include "runplan.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct Subject
{
    // Set for a preset.
    std::optional<int> preset;
    // The file's entry name, or the preset's list text.
    std::string name;
    // The entry's number in the file, from 1, when another entry has the same name.
    std::optional<std::size_t> sharedNameNumber;
    IfsMaps maps;
};

// Reads what the options name. Throws RenderError for a missing or malformed file or entry; adds
// each warning of the file (one line, without the program's name) to `warnings`.
Subject loadSubject(const RenderOptions &options, std::vector<std::string> &warnings);

// The number of chains the options ask for, with the default filled in.
std::uint32_t chainCount(const RenderOptions &options);
// Whether the picture is drawn by the window's own renderer.
bool drawsAsWindow(const RenderOptions &options);
// The generator state the drawing starts from.
std::uint64_t seedOf(const RenderOptions &options);

// A finished picture, read a row of samples at a time as the PNG file stores them: RGB, or RGBA
// with --transparent, of 8 or 16 bits. A picture in bands draws each band after the first as its
// first row is asked for: rows must be asked for in order.
class Picture
{
public:
    virtual ~Picture() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Fills the picture's rowBytes() bytes.
    virtual void row(int y, std::uint8_t *samples) = 0;
    // Once the PNG file is written whole.
    virtual void finished() {}
};

// A drawing that keeps a checkpoint, stopped by a signal once the checkpoint was saved.
class Stopped : public std::runtime_error
{
public:
    Stopped(int signal, const std::string &checkpoint)
        : std::runtime_error("stopped; started again with the same options, the drawing goes on from " + checkpoint)
        , m_signal(signal)
    {
    }
    int signal() const { return m_signal; }

private:
    int m_signal;
};


// The colours of --colour maps, or the window's green. Throws RenderError for a palette that
// cannot be read.
Palette loadPalette(const RenderOptions &options);

// The colours of the --palette file. Throws RenderError, bad input, where it is no palette file
// or cannot be read.
std::vector<ColourF> readPaletteFile(const RenderOptions &options);

// The most cells a picture may have for its estimator to be, by default, the estimate from the
// maps: 5120x2880 with --supersample 2 has fewer. That estimate needs the whole picture in memory
// at once, about 50 bytes a cell.
inline constexpr std::uint64_t MapsByDefaultCells = std::uint64_t(1) << 26;

// The options with the estimator settled: the one given, else, with log shading, the estimate from
// the maps for a picture of up to MapsByDefaultCells cells whose maps all shrink and whose view
// holds the whole attractor, and the kernel's defaults for any other (a poster, which may be drawn
// in bands; a view into a part of the attractor; maps whose points may wander). The choice depends on nothing but the options and the subject, never on
// the memory or the threads, so the picture's bytes don't either; and the recipe names it. The
// functions below take log options settled.
RenderOptions settleEstimator(RenderOptions options, const Subject &subject);

// Why a log picture's estimator is, by default, the kernel and not the estimate from the maps, in
// words that follow "because"; empty where it is the estimate from the maps. The picture's own
// estimator plays no part.
std::string kernelByDefaultBecause(const PictureSpec &picture);

// The memory the picture's buffers may take: --memory, else half of the machine's, or of the
// address space or data the process may have (ulimit -v, -d) where that is less.
std::uint64_t memoryOf(const RunPlan &plan);

// The bytes of memory a band of `rows` rows of the picture needs while it is drawn and
// written: its cells (or the window's pixels), with the rows its shading reads beyond it, one
// shading thread's buffers and the PNG file's rows. The bands are planned on these, so that they
// do not depend on the number of threads: a drawing may go on from its checkpoint with another.
std::uint64_t bandBytes(const PictureSpec &picture, int rows);
// The rows of cells the accumulator holds for a band of `rows` rows: the band's own, and those its
// shading reads beyond it on either side, within the grid.
std::uint64_t heldCellRows(const PictureSpec &picture, int rows);
// The same for the whole picture in one band.
std::uint64_t pictureBytes(const PictureSpec &picture);

// A picture drawn in `count` bands of `rows` rows, the last maybe fewer. Every band draws all the
// points and keeps the hits that fall in it (and in the rows its shading reaches beyond it), so
// that the picture is the same bytes in any number of bands.
struct BandPlan
{
    int rows = 0;
    int count = 1;

    friend bool operator==(const BandPlan &, const BandPlan &) = default;
};

// The fewest bands whose buffers fit memoryOf(plan), all but the last of the same rows, each
// with fewer than 2^32 cells. Throws RenderError (bad input) when not even a band of one row
// fits.
BandPlan planBands(const PictureSpec &picture, const RunPlan &plan);

// The threads that shade the bands of `bands`: as many as draw, as far as the buffers of those
// beyond the first fit the memory the band leaves; at least one.
int shadingThreads(const PictureSpec &picture, const RunPlan &plan, const BandPlan &bands);

// Whether each drawing thread counts into cells of its own: when the picture is drawn in one band
// and a copy of its cells for every thread beyond the first fits memoryOf(plan) beside it. No
// hit then passes between threads, which is faster; the picture is the same.
bool cellsPerThread(const PictureSpec &picture, const RunPlan &plan, const BandPlan &bands);
// The bytes those copies take.
std::uint64_t threadCopyBytes(const PictureSpec &picture, const RunPlan &plan);

// Draws the picture, in `palette`, in the bands planBands() gives. `progress`,
// when set, gets the number of points of the band drawn from time to time; `drawingStarts`, when
// set, is called once the picture is set up (its memory had, its view found) and the first point
// is about to be drawn; `bandStarts`, when set, with the band's number from 1 and the number of
// bands as each band of a picture of several starts; `estimatingStarts`, when set, once every
// point is drawn and the estimate from the maps starts. The first band is drawn before this
// returns, the others as their first rows are asked for. Throws RenderError: bad input when the
// memory allows no band, run time when it cannot be had.
std::unique_ptr<Picture> drawPicture(const PictureSpec &picture, const RunPlan &plan, const Palette &palette,
                                     const std::function<void(std::uint64_t)> &progress = {},
                                     const std::function<void()> &drawingStarts = {},
                                     const std::function<void(int, int)> &bandStarts = {},
                                     const std::function<void()> &estimatingStarts = {});

// The picture the options describe, with the estimator and every default settled, and how the
// options ask for its work to be done.
PictureSpec pictureOf(const RenderOptions &options, const Subject &subject);
RunPlan runPlanOf(const RenderOptions &options);


// The whole program after parsing: lists the entries of a file, or draws and writes the picture.
// Messages go to `err` as "zarnik1-render: ..." lines. Returns the exit status; throws RenderError.
int run(const RenderOptions &options, std::FILE *out, std::FILE *err);
