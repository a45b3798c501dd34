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

// The position of a preset given as 0 to 6, the list text as the window shows it (with a Cyrillic
// or a Latin р, as one types it), or an English alias in any case; nullopt when it names none.
std::optional<int> presetPosition(const std::string &text);
