#pragma once

// zarnik1-render's work, from parsed options to a PNG file.
//
// loadSubject() reads what to draw: a catalogue preset, or an entry of an IFS file with its
// probabilities resolved. drawPicture() draws it one of two ways. A preset or an entry in plain
// green with one chain and no view of its own is drawn by the window's own renderer (renderRun) on
// an in-memory surface of the picture's size, so it is the window's picture pixel for pixel (an
// entry in the view fitted to it, as the window shows one). Everything else is drawn by the chain
// renderer into the accumulator's cells, and shaded by the stages after it (estimator, filter,
// tone map) a few bands at a time, as the PNG file takes the rows. run() ties
// these to the files, the progress bar and the messages.

#include "ifs.h"
#include "options.h"
#include "palette.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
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
// with --transparent, of 8 or 16 bits.
class Picture
{
public:
    virtual ~Picture() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    // Fills rowBytes(options) bytes.
    virtual void row(int y, std::uint8_t *samples) = 0;
};

// The bytes of one row of the options' picture.
std::size_t rowBytes(const RenderOptions &options);

// The colours of --colour maps, or the window's green. Throws RenderError for a palette that
// cannot be read.
Palette loadPalette(const RenderOptions &options);

// The bytes of memory a picture of the options needs while it is drawn.
std::uint64_t pictureBytes(const RenderOptions &options);

// Draws the subject as the options say, in `palette`. `progress`, when set, gets the number of points drawn from
// time to time; `drawingStarts`, when set, is called once the picture is set up (its memory had,
// its view found) and the first point is about to be drawn. Throws RenderError (run time) when the
// memory cannot be had.
std::unique_ptr<Picture> drawPicture(const RenderOptions &options, const Subject &subject, const Palette &palette,
                                     const std::function<void(std::uint64_t)> &progress = {},
                                     const std::function<void()> &drawingStarts = {});

// The text that goes into the PNG file: the command line that draws the picture again, spelled out
// with every default, then the maps and their probabilities.
std::string describe(const RenderOptions &options, const Subject &subject);

// The whole program after parsing: lists the entries of a file, or draws and writes the picture.
// Messages go to `err` as "zarnik1-render: ..." lines. Returns the exit status; throws RenderError.
int run(const RenderOptions &options, std::FILE *out, std::FILE *err);
