#pragma once

// A picture's work cut into parts drawn anywhere (--shard I/N), and the parts merged into the
// picture: the same bytes as the picture drawn on one machine, whatever the number of parts and
// the order they come in. The cells are whole-number sums, so the cells of the parts added up are
// the cells of the whole drawing exactly.
//
// The work is the picture's bands times its chains (partfile.h); shard I of N takes an even share
// of it, the first (units % N) shards one unit more. An animation's shard draws an even share of
// its frames instead, each a PNG file as the sequence writes them.

#include "options.h"
#include "picture.h"
#include "picturedescription.h"
#include "pictures.h"
#include "runplan.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class ProgressBar;

// Reads --shard: "I/N" (0 <= I < N), or "auto" or "auto/N", which read the shard from the job
// array of Slurm (SLURM_ARRAY_TASK_ID, SLURM_ARRAY_TASK_MIN, SLURM_ARRAY_TASK_MAX and
// SLURM_ARRAY_TASK_COUNT) or the index of a Kubernetes Indexed Job (JOB_COMPLETION_INDEX), whose
// count comes from auto/N or ZARNIK1_SHARDS. `environment` looks a variable up (null when unset).
// Throws RenderError (bad input).
ShardSpec parseShard(const std::string &text, const std::function<const char *(const char *)> &environment);

// The units [first, end) shard `shard` takes of `units`.
std::pair<std::uint64_t, std::uint64_t> shareOfWork(std::uint64_t units, const ShardSpec &shard);

// The points the chains `chains` draw of the picture's, at all its instants.
std::uint64_t shareOfPoints(const PictureDescription &picture, ChainRange chains);

// Refuses a shard of a picture whose work cannot be cut so: the window's one run, or more parts
// than units. Throws RenderError (bad input).
void checkShard(const PictureDescription &picture, const BandPlan &bands, const ShardSpec &shard);

// Draws the shard's part of the picture's work into the part file plan.output, telling `bar`
// (when given) how it goes.
void drawShard(const PictureDescription &picture, const RunPlan &plan, const BandPlan &bands, const ShardSpec &shard,
               ProgressBar *bar);

// `zarnik1-render merge PART... -o OUT.png`: the words after "merge". Checks that the parts are of
// one picture and hold its whole work once, and writes the picture. Returns the exit status;
// throws RenderError.
int runMerge(const std::vector<std::string> &words, std::FILE *out, std::FILE *err);
