/*
 * Estimates what a picture will cost by drawing a small version of it and scaling the times up.
 * measurePlan draws and encodes the probe, splitting the time into set-up, drawing and rows,
 * because each grows with something different. printPlan runs that measurement, joins it to the
 * memory plan's figures and prints the report, with durationText giving the times their units.
 */
#include "dryrun.h"

#include "memoryplan.h"
#include "options.h"
#include "pictures.h"
#include "pngfile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

// The probe takes its width, palette and threads from the real run; only its rows and points are
// cut down. bands.rows must be at least 1, since the times are divided by the probe's height.
PlanTime measurePlan(const PictureDescription &description, const RunPlan &plan, const BandPlan &bands,
                     const Palette &palette)
{
    using Clock = std::chrono::steady_clock;
    const auto seconds
        = [](Clock::time_point from, Clock::time_point to) { return std::chrono::duration<double>(to - from).count(); };
    PictureDescription probe = description;
    probe.height = std::min(bands.rows, PlanRows);
    // A picture with fewer points than PlanPoints is probed with all of them, and its drawing time
    // is then not scaled.
    probe.points = std::min(description.points, PlanPoints);
    RunPlan probePlan = plan;
    // The probe works on a copy of the plan without the checkpoint's path, which belongs to the
    // real drawing.
    probePlan.checkpoint.clear();
    // The estimate from the maps is made when the first row is asked for: its time grows with the
    // picture's rows, as the shading's does, not with the points as the drawing's does.
    probePlan.shadesWhenRead = true;
    // The view of the whole picture, so that the probe's band is a band of it.
    if (!probe.view && !(description.subject.preset && !description.fit)) {
        // Taken from the full description, not the probe, whose height is already cut. The bottom
        // edge is the top less the height in units: 900 rows at 300 pixels a unit under a top of 2
        // end at -1.
        const PixelView whole = description.pixelView();
        probe.view = {whole.left, whole.top - double(description.height) / whole.perUnitY,
                      whole.left + double(description.width) / whole.perUnitX, whole.top};
        // The view keeps its full extent while the rows are fewer, so the two axes need different
        // scales.
        probe.stretch = true;
    }
    const Clock::time_point start = Clock::now();
    // Stays at the start if the observer is never called; the set-up then counts as nothing and
    // all the time as drawing.
    Clock::time_point drawing = start;
    struct DrawingStart : DrawingObserver
    {
        // Refers to the local variable above, so the moment noted during drawPicture can be read
        // here afterwards.
        Clock::time_point &at;
        explicit DrawingStart(Clock::time_point &when)
            : at(when)
        {
        }
        void drawingStarts() override { at = Clock::now(); }
    } observer(drawing);
    std::unique_ptr<Picture> picture = drawPicture(probe, probePlan, palette, &observer);
    // Ends the drawing's share; shading, done as the encoder asks for rows, falls to the rows'
    // share.
    const Clock::time_point drawn = Clock::now();
    PngFile::encodeToNowhere(
        picture->width(), picture->height(), description.shading.tone.transparent ? PngFile::Rgba : PngFile::Rgb,
        description.shading.tone.depth, [&picture](int y, std::uint8_t *samples) { picture->row(y, samples); },
        drawingThreads(probePlan));
    // Freed before the clock is read, so giving back the picture's memory is counted in the time
    // of its rows.
    picture.reset();
    const double perRow = seconds(drawn, Clock::now()) / probe.height;
    PlanTime time;
    time.probePoints = probe.points;
    time.probeRows = probe.height;
    time.bands = bands.count;
    // Scaled to one band's rows: a probe of 256 rows for bands of 4096 multiplies the time by 16.
    time.setUp = seconds(start, drawing) * bands.rows / probe.height;
    // Scaled by points alone: 2^32 points measured on 2^22 take 1024 times as long. It is not
    // divided among the bands, as each draws all the points. The test avoids dividing by zero for
    // a picture without points.
    time.drawing = probe.points > 0 ? seconds(drawing, drawn) * double(description.points) / double(probe.points) : 0;
    time.rows = perRow * description.height;
    return time;
}

std::string durationText(double seconds)
{
    char text[32];
    // Minutes begin at 120 seconds and hours at 7200, so 300 reads "5.0 min" and 7200 reads "2.0
    // h".
    if (seconds < 120)
        std::snprintf(text, sizeof text, "%.2g s", seconds);
    else if (seconds < 7200)
        std::snprintf(text, sizeof text, "%.1f min", seconds / 60);
    else
        std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
    return text;
}

int printPlan(const PictureDescription &description, const RunPlan &plan, const BandPlan &bands, const Palette &palette,
              std::FILE *out)
{
    // Measured before the first line is printed, so a probe that throws leaves no half report.
    const PlanTime time = measurePlan(description, plan, bands, palette);
    const std::uint64_t supersample = std::uint64_t(description.shading.supersample);
    // Multiplied in 64 bits: 65536x65536 pixels with 2x2 cells make 17179869184 cells, more than
    // 32 bits hold.
    const std::uint64_t cells
        = std::uint64_t(description.width) * std::uint64_t(description.height) * supersample * supersample;
    std::fprintf(out, "picture    %dx%d pixels, %llux%llu cells a pixel: %llu cells; %s shading, %s\n",
                 description.width, description.height, static_cast<unsigned long long>(supersample),
                 static_cast<unsigned long long>(supersample), static_cast<unsigned long long>(cells),
                 description.shading.shading == Shading::Log ? "log" : "plain",
                 description.colouring == Colouring::ByMap ? "coloured by the maps" : "green");
    // The threads the drawing takes: at most one for each processor, whatever --threads asks, and
    // one for each group of chains the processor's lanes draw together; the window's way is one run.
    const int threads = description.windowWay ? 1 : chainThreads(description, plan);
    // The text built for the chains is a temporary that lives until the call ends, so its c_str()
    // may be passed but not kept.
    std::fprintf(out, "points     %llu, in %s on %d thread%s\n", static_cast<unsigned long long>(description.points),
                 description.windowWay
                     ? "one run, the window's way"
                     : (std::to_string(description.chains) + (description.chains == 1 ? " chain" : " chains")).c_str(),
                 threads, threads == 1 ? "" : "s");
    // The estimator plays a part only in log shading, so plain shading has no such line.
    if (description.shading.shading == Shading::Log) {
        const EstimatorSettings &estimator = description.shading.estimator;
        char settings[96];
        std::snprintf(settings, sizeof settings, "the kernel, --estimator %g,%g,%g", estimator.radius,
                      estimator.minimum, estimator.curve);
        std::fprintf(out, "estimator  %s\n", estimator.fromMaps ? "from the maps, --estimator maps" : settings);
    }
    // All the drawing takes at once: the band's, and the drawing threads' own copies of the cells or
    // lists of hits where it has them.
    const std::uint64_t band = bandBytes(description, bands.rows);
    // Never less than the band's bytes, as drawingBytes starts from them and adds. Copies and
    // lists do not occur together: copies need one band with at most 256 MiB of cells, lists need
    // more than that, so one name describes the whole difference.
    const std::uint64_t drawing = drawingBytes(description, plan, bands);
    const std::string threadsOwn
        = drawing <= band ? ""
                          : ", " + byteSize(drawing - band) + " of it the drawing threads' "
                                + (cellsPerThread(description, plan, bands) ? "copies of the cells" : "lists of hits");
    std::fprintf(out, "memory     %s in %d band%s of up to %d rows%s (--memory %s)\n", byteSize(drawing).c_str(),
                 bands.count, bands.count == 1 ? "" : "s", bands.rows, threadsOwn.c_str(),
                 byteSize(memoryOf(plan)).c_str());
    // The set-up and drawing times are for one band, while the total counts them for each: 3 bands
    // of 2 s and 60 s with 30 s of rows make 216 s, printed as "3.6 min".
    const std::string each = bands.count == 1 ? "" : " in each of the " + std::to_string(bands.count) + " bands";
    std::fprintf(out,
                 "time       about %s: %s to set up and %s drawing%s, %s shading and writing the rows "
                 "(measured on %llu points and %d rows)\n",
                 durationText(time.total()).c_str(), durationText(time.setUp).c_str(),
                 durationText(time.drawing).c_str(), each.c_str(), durationText(time.rows).c_str(),
                 static_cast<unsigned long long>(time.probePoints), time.probeRows);
    // The lines may still sit in the stream's buffer, so a full disk may show only when they are
    // flushed.
    if (std::fflush(out) != 0)
        throw RenderError(RenderError::RunTime, std::string("standard output: ") + std::strerror(errno));
    return 0;
}
