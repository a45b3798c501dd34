#pragma once

#include "renderer.h"

// The drawing run written out point by point, with no stretches and no conversions kept across
// points: every point draws its random value, forms the running sums from the stored values,
// calls PSet and reads RefreshPeriod, in that order. It is slow and obviously right, and the
// differential tests hold the engine's renderRun() to it.
RunEnd literalRenderRun(std::int32_t iterationCount, const RenderContext &ctx);
