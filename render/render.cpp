#include "render.h"

#include "animation.h"
#include "dryrun.h"
#include "keptthread.h"
#include "memoryplan.h"
#include "optionvalues.h"
#include "outputfile.h"
#include "pictureoutput.h"
#include "pictures.h"
#include "pngfile.h"
#include "progress.h"
#include "recipe.h"
#include "resolve.h"
#include "resumable.h"
#include "shards.h"
#include "stopsignals.h"
#include "subject.h"
#include "videofile.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <new>
#include <optional>
#include <unistd.h>

namespace {

// An entry's name as part of a file name: what a file name may not hold, or a shell or another
// system would stumble on (control characters, / \ : * ? " < > | and blanks), becomes _, and so
// does a . or - at its start.
std::string safeFileName(const std::string &name)
{
    std::string safe;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        const bool unsafe
            = byte < 0x20 || byte == 0x7F || std::string_view("/\\:*?\"<>| ").find(c) != std::string_view::npos;
        safe += unsafe ? '_' : c;
    }
    if (safe.empty())
        return "entry";
    if (safe.front() == '.' || safe.front() == '-')
        safe.front() = '_';
    return safe;
}

// The output name with %n, %i and %% filled in.
std::string entryOutput(const std::string &pattern, const IfsEntry &entry, std::size_t number)
{
    std::string result;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char next = i + 1 < pattern.size() ? pattern[i + 1] : '\0';
        if (pattern[i] == '%' && (next == 'n' || next == 'i' || next == '%')) {
            result += next == 'n' ? safeFileName(entry.name) : next == 'i' ? std::to_string(number) : "%";
            ++i;
        } else {
            result += pattern[i];
        }
    }
    return result;
}

int runAll(const RenderOptions &options, std::FILE *out, std::FILE *err)
{
    const std::vector<IfsEntry> entries = readEntries(options.ifsFile);
    std::vector<std::string> outputs(entries.size());
    std::map<std::string, std::size_t> taken;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        if (entries[k].threeD)
            continue;
        outputs[k] = entryOutput(options.output, entries[k], k + 1);
        const auto [first, isNew] = taken.emplace(outputs[k], k);
        if (!isNew)
            throw RenderError(RenderError::BadInput, "--all: entries " + std::to_string(first->second + 1) + " and "
                                                         + std::to_string(k + 1) + " would both be written to "
                                                         + outputs[k] + "; put %i in -o");
    }
    int failed = 0;
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const std::string name = "entry " + std::to_string(k + 1) + ", " + quotedText(entries[k].name);
        if (entries[k].threeD) {
            std::fprintf(err, "zarnik1-render: %s: %s is 3-D; left out\n", options.ifsFile.c_str(), name.c_str());
            continue;
        }
        if (!options.quiet)
            std::fprintf(err, "zarnik1-render: %s -> %s\n", name.c_str(), outputs[k].c_str());
        RenderOptions one = options;
        one.allEntries = false;
        one.entryNumber = k + 1;
        one.output = outputs[k];
        try {
            run(one, out, err);
        } catch (const RenderError &error) {
            std::fprintf(err, "zarnik1-render: %s: %s\n", name.c_str(), error.what());
            ++failed;
        }
    }
    if (failed > 0)
        std::fprintf(err, "zarnik1-render: %d of the entries failed\n", failed);
    return failed > 0 ? RenderError::RunTime : 0;
}

} // namespace

// More bands than this make a drawing many times as long as it would be in memory: worth a word.
constexpr int ManyBands = 64;

namespace {

// What run() says before a picture is drawn: the bands where they are many, the files' warnings,
// and the estimator chosen by default where it is the kernel.
void tellPlan(const RenderOptions &options, const PictureDescription &description, const BandPlan &bands,
              const std::vector<std::string> &warnings, std::FILE *err)
{
    if (bands.count > ManyBands) {
        const int fewer = (description.height + ManyBands / 4 - 1) / (ManyBands / 4);
        std::fprintf(err,
                     "zarnik1-render: warning: the picture is drawn in %d bands, each drawing all the points again; "
                     "%d bands would need a --memory of %s\n",
                     bands.count, (description.height + fewer - 1) / fewer,
                     byteSize(bandBytes(description, fewer)).c_str());
    }
    for (const std::string &warning : warnings)
        std::fprintf(err, "zarnik1-render: %s\n", warning.c_str());
    // A log picture whose density is not estimated from the maps, which the user did not ask
    // for: the picture is grainier at few points than the same picture smaller would be.
    if (description.shading.shading == Shading::Log && !options.estimator && !options.quiet
        && !description.estimatesFromMaps())
        std::fprintf(err,
                     "zarnik1-render: note: the density is estimated with the kernel (--estimator 4,0,0.7), "
                     "not from the maps: %s\n",
                     kernelByDefaultBecause(description).c_str());
}

// Draws the picture and writes it into `file`, telling `bar` (when given) how it goes.
void drawInto(PngFile &file, const PictureDescription &description, const RunPlan &plan, const BandPlan &bands,
              const Palette &palette, ProgressBar *bar)
{
    std::optional<BarObserver> observer;
    if (bar)
        observer.emplace(*bar, description.points, bands.count);
    std::unique_ptr<Picture> picture = drawPicture(description, plan, palette, observer ? &*observer : nullptr);
    if (observer)
        observer->drawingEnds();
    writeInto(file, description, *picture, bands, observer ? &*observer : nullptr);
}

// Makes the folder a frame's file goes into, where it is not there: a sequence has a folder of its
// own.
void makeFolder(const std::string &path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    if (folder.empty() || std::filesystem::is_directory(folder, error))
        return;
    std::filesystem::create_directories(folder, error);
    // A name that cannot be a folder, or one the user may not make, is a bad name, as a picture's
    // that cannot be written is; a full disk fails at run time.
    if (error)
        throw RenderError(isSystemFailure(error.value()) ? RenderError::RunTime : RenderError::BadInput,
                          folder.string() + ": cannot make the folder: " + error.message());
}

// Opens the video file of the animation, whose frames are pictures like `description`. Throws
// RenderError: bad input for a name or settings the format refuses, run time for a failure.
VideoFile openVideo(const RenderOptions &options, const PictureDescription &description, const Animation &animation)
{
    VideoFile::Settings settings;
    settings.width = description.width;
    settings.height = description.height;
    settings.framesPerSecond = animation.framesPerSecond;
    settings.quality = options.quality;
    settings.alpha = description.shading.tone.transparent;
    settings.depth = description.shading.tone.depth;
    try {
        return VideoFile(options.output, settings);
    } catch (const OutputFile::Error &error) {
        throw RenderError(error.kind() == OutputFile::Error::BadName ? RenderError::BadInput : RenderError::RunTime,
                          error.what());
    }
}

// Draws the frames of an animation's sequence, each into its own PNG file; a frame whose file is
// there is kept, unless --overwrite.
int runSequence(const RenderOptions &options, std::FILE *err)
{
    if (!options.checkpoint.empty())
        throw RenderError(RenderError::BadInput,
                          "--checkpoint keeps the drawing of one picture; a sequence keeps its frames, and started "
                          "again it goes on from the first frame that is not there (give --frame K for one frame)");
    if (options.dryRun)
        throw RenderError(RenderError::BadInput, "--dry-run plans one picture: give --frame K");
    ProgressBar bar(err, !options.quiet);
    bar.phase("setting up");
    std::vector<std::string> warnings;
    const Animation animation = loadAnimation(options, warnings);
    const auto [first, last]
        = options.frames.value_or(std::pair<std::uint64_t, std::uint64_t>(0, animation.frames - 1));
    if (last >= animation.frames)
        throw RenderError(RenderError::BadInput, "--frames: the animation has " + std::to_string(animation.frames)
                                                     + " frames, 0 to " + std::to_string(animation.frames - 1));

    // A video is written whole; a sequence's frames that are there are kept.
    const std::optional<VideoFile::Format> video = VideoFile::formatOf(options.output);
    std::vector<std::uint64_t> drawn;
    std::uint64_t kept = 0;
    // A shard draws its share of the frames asked for.
    std::uint64_t from = first;
    std::uint64_t to = last + 1;
    if (options.shard) {
        if (options.shard->count > to - from)
            throw RenderError(RenderError::BadInput, "--shard: " + std::to_string(to - from) + " frames cut into "
                                                         + std::to_string(to - from) + " shards at most");
        const auto [start, end] = shareOfWork(to - from, *options.shard);
        to = from + end;
        from += start;
    }
    for (std::uint64_t frame = from; frame < to; ++frame) {
        if (!video && !options.overwrite && access(frameFileName(options.output, frame).c_str(), F_OK) == 0)
            ++kept;
        else
            drawn.push_back(frame);
    }
    if (kept > 0 && !options.quiet)
        std::fprintf(err,
                     "zarnik1-render: %llu of the frames are there already and are kept (--overwrite draws them "
                     "again)\n",
                     static_cast<unsigned long long>(kept));
    std::optional<VideoFile> videoFile;
    // A frame is estimated, shaded and written on a thread of its own while the next is drawn,
    // where the memory holds two frames at once; else one after the other.
    struct Writing
    {
        std::future<void> outcome;
        // Joined first as it goes.
        KeptThread thread;
    } writing;
    // Once the frame before is written, what it held goes too.
    const auto written = [&writing] {
        if (writing.outcome.valid())
            writing.outcome.get();
        if (writing.thread.joinable())
            writing.thread.join();
    };
    bar.phase("drawing", "frames", drawn.size());
    for (std::size_t k = 0; k < drawn.size(); ++k) {
        Frame frame = frameOf(options, animation, drawn[k]);
        if (!video)
            frame.options.output = frameFileName(options.output, drawn[k]);
        const PictureDescription description = pictureOf(frame.options, frame.subject);
        RunPlan plan = runPlanOf(frame.options);
        plan.keepsMemory = true;
        const BandPlan bands = planBands(description, plan);
        // The frame before's buffers beside all this frame's drawing takes.
        const bool overlaps
            = bands.count == 1
              && bandBytes(description, bands.rows) + drawingBytes(description, plan, bands) <= memoryOf(plan);
        plan.shadesWhenRead = overlaps;
        // Said once, for the first frame drawn, and the video opened before it is drawn.
        if (k == 0) {
            tellPlan(options, description, bands, warnings, err);
            if (video) {
                makeFolder(options.output);
                videoFile.emplace(openVideo(options, description, animation));
            }
        }
        bar.label("frame " + std::to_string(drawn[k]));
        std::shared_ptr<PngFile> file;
        if (!video) {
            makeFolder(plan.output);
            file = openPicture(description, plan);
        }
        const std::shared_ptr<Picture> picture = drawPicture(description, plan, loadPalette(description));
        std::function<void()> write = [&videoFile, &bar, file, picture, description, bands, k] {
            if (file) {
                writeInto(*file, description, *picture, bands, nullptr);
            } else {
                try {
                    videoFile->addFrame([&picture](int y, std::uint8_t *samples) { picture->row(y, samples); });
                } catch (const OutputFile::Error &error) {
                    throw RenderError(RenderError::RunTime, error.what());
                }
                picture->finished();
            }
            bar.update(k + 1);
        };
        // The frame before is written first: a video takes its frames in order.
        written();
        if (overlaps) {
            const auto task = std::make_shared<std::packaged_task<void()>>(std::move(write));
            writing.outcome = task->get_future();
            writing.thread = KeptThread([task] { (*task)(); });
        } else {
            write();
        }
    }
    written();
    if (videoFile) {
        try {
            videoFile->finish();
        } catch (const OutputFile::Error &error) {
            throw RenderError(RenderError::RunTime, error.what());
        }
    }
    return 0;
}

} // namespace

int run(const RenderOptions &given, std::FILE *out, std::FILE *err)
{
    if (!given.listFile.empty()) {
        const std::vector<IfsEntry> entries = readEntries(given.listFile);
        for (const std::vector<std::size_t> &same : sameNamedEntries(entries))
            std::fprintf(err, "zarnik1-render: %s: warning: entries %s share the name %s; choose one with --entry K\n",
                         given.listFile.c_str(), entryNumbers(same).c_str(),
                         quotedText(entries[same.front()].name).c_str());
        const int width = int(std::to_string(entries.size()).size());
        for (std::size_t k = 0; k < entries.size(); ++k)
            std::fprintf(out, "%*zu  %s\n", width, k + 1, listedName(entries[k]).c_str());
        if (std::fflush(out) != 0)
            throw RenderError(RenderError::RunTime, std::string("standard output: ") + std::strerror(errno));
        return 0;
    }

    if (given.allEntries)
        return runAll(given, out, err);
    // An animation, unless one frame of it is drawn (which a recipe names by its maps).
    const bool frameFromScene = given.animated() && !given.recipeMaps;
    if (frameFromScene && !given.frame)
        return runSequence(given, err);

    // A frame is never the window's picture: it has a view of its own.
    if (!given.checkpoint.empty() && !frameFromScene && drawsAsWindow(given))
        throw RenderError(RenderError::BadInput,
                          "--checkpoint: this picture is the window's, drawn in one run that cannot stop and go on; "
                          "give --chains to draw it in chains that can");
    // From the start, so that a stop asked for while the picture is set up is not lost.
    std::optional<StopSignals> stopSignals;
    if (!given.checkpoint.empty())
        stopSignals.emplace();

    ProgressBar bar(err, !given.quiet);
    bar.phase("setting up");
    std::vector<std::string> warnings;
    RenderOptions options = given;
    Subject subject;
    if (frameFromScene) {
        Frame frame = askedFrame(given, warnings);
        options = std::move(frame.options);
        subject = std::move(frame.subject);
        // The sequence's own -o names the frame's file as the sequence would.
        if (namesFrames(options.output)) {
            options.output = frameFileName(options.output, *given.frame);
            makeFolder(options.output);
        }
    } else {
        subject = loadSubject(options, warnings);
    }
    const PictureDescription description = pictureOf(options, subject);
    if (!options.checkpoint.empty() && !description.instants.empty())
        throw RenderError(RenderError::BadInput,
                          "--checkpoint keeps the drawing of one instant, and a frame blurred by its motion draws "
                          "several (--motion-blur)");
    const RunPlan plan = runPlanOf(options);
    // Before drawing, so that a --memory too small for the picture costs no time.
    const BandPlan bands = planBands(description, plan);
    tellPlan(options, description, bands, warnings, err);

    if (options.dryRun)
        return printPlan(description, plan, bands, loadPalette(description), out);

    if (options.shard) {
        if (!plan.checkpoint.empty())
            checkCheckpointName(options);
        drawShard(description, plan, bands, *options.shard, &bar);
        return 0;
    }
    const std::shared_ptr<PngFile> file = openPicture(description, plan);
    const Palette palette = loadPalette(description);
    // A picture this large takes long whatever its points: how long is said before it starts.
    if (!plan.quiet && std::uint64_t(description.width) * std::uint64_t(description.height) >= LargePixels) {
        const PlanTime time = measurePlan(description, plan, bands, palette);
        std::fprintf(err,
                     "zarnik1-render: note: a %dx%d picture in %d band%s of up to %d rows within %s: about %s "
                     "to draw and write (--dry-run says more)\n",
                     description.width, description.height, bands.count, bands.count == 1 ? "" : "s", bands.rows,
                     byteSize(bandBytes(description, bands.rows)).c_str(), durationText(time.total()).c_str());
    }
    if (!plan.checkpoint.empty())
        checkCheckpointName(options);
    drawInto(*file, description, plan, bands, palette, &bar);
    return 0;
}
