#pragma once

// The values the options take, read from the words typed. Each reader takes the option's name for
// its message and throws RenderError, bad input, for a word that is not such a value.

#include "estimator.h"
#include "options.h"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// A whole number in decimal digits from `least` to `most`.
std::uint64_t parseWhole(const std::string &option, const std::string &text, std::uint64_t least, std::uint64_t most);
// A number from `least` to `most`; a leading + is taken.
double parseNumber(const std::string &option, const std::string &text, double least, double most);
// One of `words`.
std::string parseWord(const std::string &option, const std::string &text, std::initializer_list<const char *> words);

// --estimator: "R[,MIN[,CURVE]]" or "maps".
EstimatorSettings parseEstimator(const std::string &text);
// --size: "WxH", each side 1 to MaxSide.
std::pair<int, int> parseSize(const std::string &text);
// --view: XMIN,YMIN,XMAX,YMAX, a rectangle that is not empty.
std::array<double, 4> parseView(const std::string &text);
// --points: a whole number from 0 to MaxPoints, in digits or as a power of ten such as 1e9.
std::uint64_t parsePoints(const std::string &text);
// --memory: a number of bytes, alone or with a unit such as K, MB or GiB (all of 1024).
std::uint64_t parseMemory(const std::string &text);

// Refuses an output name whose extension names a format other than PNG: the file would hold PNG
// data under another format's name. A name without an extension, or with one no format is known
// by, is the user's choice.
void checkOutputFormat(const std::string &output);

// --morph: names apart by commas, at least two, none empty.
std::vector<std::string> splitMorph(const std::string &text);
// --frames: "A-B" with A <= B, or "A" alone.
std::pair<std::uint64_t, std::uint64_t> parseFrameRange(const std::string &text);
// Refuses an animation's output that names no file for each frame: it must hold one %d, or %0Nd
// with N from 1 to 9, for the frame's number, and no other % but %%.
void checkFramePattern(const std::string &output);
// Whether the output is such a pattern.
bool namesFrames(const std::string &output);
// The file of frame `frame` in such a pattern: 'frames/%05d.png' gives frames/00042.png.
std::string frameFileName(const std::string &pattern, std::uint64_t frame);
