#pragma once

// zarnik1-render's work, from parsed options to a PNG file: the subject loaded (subject.h), the
// options settled into a picture and the plan of its work (resolve.h), the bands and threads
// planned within the memory (memoryplan.h), the picture drawn (pictures.h) and written, with the
// progress bar, the messages and the checkpoints.

#include "options.h"

#include <cstdio>

// The whole program after parsing: lists the entries of a file, or draws and writes the picture.
// Messages go to `err` as "zarnik1-render: ..." lines. Returns the exit status; throws RenderError.
int run(const RenderOptions &options, std::FILE *out, std::FILE *err);
