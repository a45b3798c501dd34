/*
 * Cuts the drawing of one picture into shards that separate runs draw into part files, and merges
 * such parts into the PNG. The unit of work is one chain in one band, numbered band by band, and a
 * shard is a run [first, end) of these numbers, given by shareOfWork. drawShard writes each band's
 * cells straight into the part or, with a checkpoint, through ShardKeeper, which builds the part
 * at the end from a file of finished bands. runMerge has checkParts refuse gaps and overlaps
 * before it rebuilds the picture from a part's recipe and sums the parts' cells band by band.
 */
#include "shards.h"

#include "binaryfile.h"
#include "checkpoint.h"
#include "commandparser.h"
#include "memoryplan.h"
#include "outputfile.h"
#include "partfile.h"
#include "pictureoutput.h"
#include "pictures.h"
#include "progress.h"
#include "resolve.h"
#include "stopsignals.h"
#include "subject.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <new>
#include <optional>
#include <unistd.h>
#include <zlib.h>

namespace {

// A whole number of a variable or of --shard's text, or nullopt.
std::optional<std::uint64_t> wholeNumber(std::string_view text)
{
    std::uint64_t value = 0;
    // from_chars takes no leading space or plus sign, and no minus for an unsigned value; a number
    // too large for 64 bits comes back as an error. Comparing `end` with the end of the text
    // refuses what it would leave unread, as in "3x".
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || error != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

std::string shardName(std::uint64_t index, std::uint64_t count)
{
    return std::to_string(index) + "/" + std::to_string(count);
}

// "chains 3 to 9 of band 2" for the units [first, end) of a picture of `chains` chains in `bands`
// bands, as the messages name the work.
std::string workName(std::uint64_t first, std::uint64_t end, std::uint32_t chains, int bands)
{
    // A unit is band * chains + chain, so division gives the band and the remainder the chain.
    // Bands are told from 1 and chains from 0, as --shard counts from 0 too.
    const auto band = [&](std::uint64_t unit) { return std::to_string(unit / chains + 1); };
    const auto chain = [&](std::uint64_t unit) { return std::to_string(unit % chains); };
    const std::string inBand = bands > 1 ? " of band " : "";
    // The range must not be empty, since its last unit is end - 1. With 8 chains in 3 bands, the
    // units [11, 18) run from 11 / 8 = 1 to 17 / 8 = 2, two different bands, and read "chain 3 of
    // band 2 to chain 1 of band 3"; [11, 14) stays in one band and reads "chains 3 to 5 of band
    // 2".
    if (first / chains == (end - 1) / chains) {
        const std::string which
            = end - first == 1 ? "chain " + chain(first) : "chains " + chain(first) + " to " + chain(end - 1);
        return which + (bands > 1 ? inBand + band(first) : "");
    }
    return "chain " + chain(first) + inBand + band(first) + " to chain " + chain(end - 1) + inBand + band(end - 1);
}

} // namespace

// Takes "I/N", "auto" or "auto/N". With auto the shard comes from the variables of a job system,
// read through `environment`; Slurm's are looked at first, so they win where both systems' are
// set. A number given after the slash must then agree with what the variables say.
ShardSpec parseShard(const std::string &text, const std::function<const char *(const char *)> &environment)
{
    // This always throws, and the code below counts on it: the optionals are dereferenced after a
    // check that calls refuse, with no return between.
    const auto refuse
        = [&text](const std::string &why) { throw RenderError(RenderError::BadInput, "--shard " + text + ": " + why); };
    const std::size_t slash = text.find('/');
    // Without a slash, find gives npos and substr takes the whole text, so `first` is "auto" for
    // both "auto" and "auto/16", and `count` stays unset for the former.
    const std::string first = text.substr(0, slash);
    std::optional<std::uint64_t> count;
    if (slash != std::string::npos) {
        count = wholeNumber(std::string_view(text).substr(slash + 1));
        if (!count || *count < 1 || *count > MaxShards)
            refuse("the number of shards must be a whole number from 1 to " + std::to_string(MaxShards));
    }
    if (first != "auto") {
        const std::optional<std::uint64_t> index = wholeNumber(first);
        if (!count || !index)
            refuse("give I/N, shard I (from 0) of N, or auto");
        if (*index >= *count)
            refuse("the shards of " + std::to_string(*count) + " are 0 to " + std::to_string(*count - 1));
        return {std::uint32_t(*index), std::uint32_t(*count)};
    }
    // An unset variable gives nullopt and leaves the choice to the caller, while one that is set
    // but not a whole number, the empty text included, is refused at once. The value is cut to 40
    // characters to keep the message short.
    const auto variable = [&](const char *name) -> std::optional<std::uint64_t> {
        const char *value = environment(name);
        if (!value)
            return std::nullopt;
        const std::optional<std::uint64_t> number = wholeNumber(value);
        if (!number)
            refuse(std::string(name) + "=" + std::string(value).substr(0, 40) + " is not a whole number");
        return number;
    };
    if (const std::optional<std::uint64_t> task = variable("SLURM_ARRAY_TASK_ID")) {
        const std::optional<std::uint64_t> least = variable("SLURM_ARRAY_TASK_MIN");
        const std::optional<std::uint64_t> most = variable("SLURM_ARRAY_TASK_MAX");
        const std::optional<std::uint64_t> tasks = variable("SLURM_ARRAY_TASK_COUNT");
        if (!least || !most || !tasks)
            refuse("SLURM_ARRAY_TASK_ID is set without SLURM_ARRAY_TASK_MIN, _MAX and _COUNT");
        // An array with steps or gaps (--array=0-30:2, --array=1,5,9) leaves shards undrawn.
        if (*most < *least || *most - *least + 1 != *tasks || *task < *least || *task > *most)
            refuse("the Slurm job array must be one range without steps, such as --array=0-15");
        // The N of auto/N is a cross-check here, not a choice: the array's own task count decides.
        if (count && *count != *tasks)
            refuse("the Slurm job array has " + std::to_string(*tasks) + " tasks, not " + std::to_string(*count));
        if (*tasks > MaxShards)
            refuse("the Slurm job array has more than " + std::to_string(MaxShards) + " tasks");
        // An array need not begin at 0, so the shard is the distance from its least task: in
        // --array=4-7, task 6 is shard 2 of 4. The range check above keeps the subtraction from
        // wrapping.
        return {std::uint32_t(*task - *least), std::uint32_t(*tasks)};
    }
    if (const std::optional<std::uint64_t> index = variable("JOB_COMPLETION_INDEX")) {
        const std::optional<std::uint64_t> shards = variable("ZARNIK1_SHARDS");
        // This comparison comes before the fallback below, which would otherwise make `count`
        // equal to the variable whenever the text gave no N. Either source is enough alone; two
        // that disagree are refused.
        if (count && shards && *count != *shards)
            refuse("ZARNIK1_SHARDS=" + std::to_string(*shards) + " says otherwise");
        if (!count)
            count = shards;
        if (!count)
            refuse("a Kubernetes Indexed Job gives the index, not the number of shards: give --shard auto/N, or "
                   "set ZARNIK1_SHARDS to the Job's completions");
        // An N from the text has passed this check already; one from ZARNIK1_SHARDS has not.
        if (*count < 1 || *count > MaxShards)
            refuse("the number of shards must be from 1 to " + std::to_string(MaxShards));
        if (*index >= *count)
            refuse("JOB_COMPLETION_INDEX=" + std::to_string(*index) + " is not below the " + std::to_string(*count)
                   + " shards");
        return {std::uint32_t(*index), std::uint32_t(*count)};
    }
    refuse("no shard in the environment: neither SLURM_ARRAY_TASK_ID (a Slurm job array) nor JOB_COMPLETION_INDEX "
           "(a Kubernetes Indexed Job) is set");
    return {};
}

// Gives shard k its units as [first, end). The shares are contiguous, in the order of the shards,
// and differ in size by one at most, so that every shard's run works out the same cut without
// talking to the others.
std::pair<std::uint64_t, std::uint64_t> shareOfWork(std::uint64_t units, const ShardSpec &shard)
{
    const std::uint64_t each = units / shard.count;
    const std::uint64_t more = units % shard.count;
    // The first `more` shards take one unit extra. For 10 units in 4 shards, each = 2 and more =
    // 2, so the starts are 0, 3, 6, 8 and the end 10: shares of 3, 3, 2 and 2. A shard's end is
    // the next one's start, which leaves neither gap nor overlap.
    const auto start = [&](std::uint64_t k) { return k * each + std::min(k, more); };
    return {start(shard.index), start(std::uint64_t(shard.index) + 1)};
}

// Refuses work that cannot be cut, and a cut finer than the units. With more shards than units,
// shareOfWork would give the last shards empty ranges, and drawShard counts on each shard holding
// at least one band.
void checkShard(const PictureDescription &description, const BandPlan &bands, const ShardSpec &shard)
{
    if (description.windowWay)
        throw RenderError(RenderError::BadInput,
                          "--shard: this picture is the window's, drawn in one run that cannot be cut; give --chains "
                          "N to draw it in chains that can");
    const std::uint64_t units = std::uint64_t(bands.count) * description.chains;
    if (shard.count > units)
        throw RenderError(RenderError::BadInput,
                          "--shard " + shardName(shard.index, shard.count) + ": the picture's work is "
                              + std::to_string(description.chains) + " chains"
                              + (bands.count > 1 ? " in each of " + std::to_string(bands.count) + " bands" : "")
                              + ", which cuts into " + std::to_string(units)
                              + " parts at most; give --chains N for more");
}

namespace {

// The progress bar of a shard: the points of its chains in all the bands it holds.
class ShardObserver : public DrawingObserver
{
public:
    // `bar` may be null, and then nothing is shown; it is not owned. `points` is the total over
    // the bands that are still to be drawn.
    ShardObserver(ProgressBar *bar, std::uint64_t points)
        : m_bar(bar)
        , m_points(points)
    {
    }

    void bandStarts(int band, int count) override
    {
        if (m_bar)
            m_bar->label(count > 1 ? "band " + std::to_string(band) + "/" + std::to_string(count) : "");
    }
    void pointsDrawn(std::uint64_t done) override
    {
        // `done` counts from the start of the current band, so the points of the bands before are
        // added to keep the bar from falling back at each new band.
        if (m_bar)
            m_bar->update(m_before + done);
    }
    // To be called once after each band with that band's points; it moves the base that
    // pointsDrawn adds to.
    void bandDrawn(std::uint64_t points) { m_before += points; }
    void starts()
    {
        if (m_bar)
            m_bar->phase("drawing", "points", m_points);
    }

private:
    ProgressBar *m_bar;
    std::uint64_t m_points;
    // The points of the bands finished in this run.
    std::uint64_t m_before = 0;
};

} // namespace

// Counts the points that the chains [first, end) draw in one band, by the same two-step split for
// every range, so the counts of adjoining ranges add up to all the points. Every band a chain is
// drawn in counts anew.
std::uint64_t shareOfPoints(const PictureDescription &description, ChainRange chains)
{
    const std::uint64_t first = chains.first;
    const std::uint64_t end = chains.end;
    std::uint64_t points = 0;
    const std::uint64_t instants = std::max<std::uint64_t>(1, description.instants.size());
    for (std::uint64_t k = 0; k < instants; ++k) {
        // The points are cut over the instants first and over the chains next, the remainder going
        // to the lowest numbers both times. Ten points over 3 instants are 4, 3 and 3; with 2
        // chains, chain 0 draws 2 + 2 + 2 = 6 of them and chain 1 draws 2 + 1 + 1 = 4. A picture
        // without instants counts as having one.
        const std::uint64_t instant = description.points / instants + (k < description.points % instants ? 1 : 0);
        const std::uint64_t each = instant / description.chains;
        const std::uint64_t more = instant % description.chains;
        // The chains below `more` draw one point extra; the difference of the two minimums is how
        // many of those lie in [first, end).
        points += each * (end - first) + (std::min<std::uint64_t>(end, more) - std::min<std::uint64_t>(first, more));
    }
    return points;
}

namespace {

// A shard's identity in its checkpoint: the picture's, with the shard on its command line, so that
// a checkpoint of another shard is told as one.
std::string shardIdentity(const PictureDescription &description, const ShardSpec &shard)
{
    std::string identity = description.checkpointIdentity();
    // The shard goes at the end of the identity's first line. Where there is no newline, find
    // gives npos, which insert would refuse with an exception; the minimum turns it into the end
    // of the text.
    identity.insert(std::min(identity.find('\n'), identity.size()), " --shard " + shardName(shard.index, shard.count));
    return identity;
}

// The drawing of a shard that keeps a checkpoint: each band's cells as a checkpoint's, and the
// bands the shard has finished, as the part will hold them, in the file beside it. Started again,
// it goes on from them.
class ShardKeeper
{
public:
    ShardKeeper(const PictureDescription &description, const RunPlan &plan, const BandPlan &bands,
                const ShardSpec &shard, const std::vector<int> &held)
        : m_path(plan.checkpoint)
        , m_sectionsName(rowsFileOf(plan.checkpoint))
        , m_identity(shardIdentity(description, shard))
        , m_every(plan.checkpointEvery)
        , m_points(description.points)
        , m_bands(bands.count)
    {
        // A checkpoint that cannot be written is found now, not at the first save.
        try {
            OutputFile probe(m_path, OutputFile::Temporary::Named);
        } catch (const OutputFile::Error &error) {
            throw RenderError(error.kind() == OutputFile::Error::BadName ? RenderError::BadInput : RenderError::RunTime,
                              "--checkpoint: " + std::string(error.what()));
        }
        // An empty result means a fresh start. Otherwise the points, the bands and the band
        // reached must fit this run before anything is taken from the checkpoint, as its cells and
        // chain states make sense only for the same cut.
        m_resumed = readCheckpoint(m_path, m_identity);
        if (m_resumed) {
            if (m_resumed->points != description.points)
                throw RenderError(RenderError::BadInput,
                                  m_path + ": a checkpoint of this shard drawn with --points "
                                      + std::to_string(m_resumed->points)
                                      + "; give the points it was started with, or remove it to start again");
            if (m_resumed->bands != std::uint32_t(bands.count))
                throw RenderError(RenderError::BadInput,
                                  m_path + ": its picture is drawn in " + std::to_string(m_resumed->bands)
                                      + " bands, not the " + std::to_string(bands.count)
                                      + " that --memory gives now; give the --memory it was started with, or "
                                        "remove it to start again");
            // drawShard skips the bands before this one, so a band outside the shard would make it
            // leave out work that was never drawn.
            if (std::find(held.begin(), held.end(), int(m_resumed->band)) == held.end())
                throw RenderError(RenderError::BadInput, m_path
                                                             + ": a damaged checkpoint (its band is not the "
                                                               "shard's); remove it to start again");
        }
        // This comes after the checkpoint is read, because m_resumed decides whether the file of
        // finished bands is kept or emptied.
        openSections();
    }
    ~ShardKeeper()
    {
        if (m_sections >= 0)
            close(m_sections);
    }
    ShardKeeper(const ShardKeeper &) = delete;
    ShardKeeper &operator=(const ShardKeeper &) = delete;

    // The band the drawing goes on from.
    int firstBand(int first) const { return m_resumed ? int(m_resumed->band) : first; }

    // Draws the band's chains from `states`, or from where the checkpoint stopped in this band,
    // saving a checkpoint every so often; throws Stopped once it is saved when a signal asks the
    // program to stop. Then keeps the band's cells with the finished bands.
    void draw(const ChainPlan &plan, Accumulator &cells, int band, std::vector<ChainState> states,
              const std::function<void(std::uint64_t)> &progress)
    {
        // The band the checkpoint stopped in takes both its cells and its chain states from there;
        // taking one without the other would lose points or count them twice. The `states` passed
        // in are then dropped.
        if (m_resumed && int(m_resumed->band) == band) {
            readCheckpointCells(m_path, m_identity, cells);
            states = m_resumed->chains;
        } else if (m_saved) {
            // The bands before are kept: a stop from now on goes on from here.
            save(band, states, cells);
        }
        // Each turn draws until all chains are done or `stop` is set, and the next turn goes on
        // with the same `states` and `cells`. The flag and the due time are made anew each turn,
        // so the interval runs from the end of the last save and the time spent saving is not
        // counted in it.
        for (;;) {
            std::atomic<bool> stop{false};
            const auto due = std::chrono::steady_clock::now() + m_every;
            const bool done = drawChains(plan, cells, states, stop, [&](std::uint64_t points) {
                progress(points);
                // Signals and the clock are looked at only when progress is reported, so a stop
                // takes effect with the next report, not at once.
                if (StopSignals::received() != 0 || std::chrono::steady_clock::now() >= due)
                    stop = true;
            });
            if (done)
                break;
            save(band, states, cells);
            if (const int signal = StopSignals::received())
                throw Stopped(signal, m_path);
        }
        // Appends the band at the file's end, going on with the CRC of the bands before it. From
        // here on m_written and m_crc describe the same bytes, the whole of the finished bands; a
        // checkpoint stores the two together, so they must change together.
        BinaryWriter out(m_sections, m_sectionsName, m_crc);
        m_encoder.write(out, band, cells);
        out.flush();
        m_crc = out.crc();
        const off_t end = lseek(m_sections, 0, SEEK_END);
        if (end < 0)
            throw RenderError(RenderError::RunTime, m_sectionsName + ": " + std::strerror(errno));
        m_written = std::uint64_t(end);
        m_saved = true;
    }

    // Writes the part from the finished bands, and removes the checkpoint.
    void finish(PartWriter &part)
    {
        // The checkpoint is removed only after the part is committed: if copying the bands or the
        // commit throws, the run can still be started again from it.
        part.addWritten(m_sections, m_sectionsName, m_written);
        part.commit();
        removeCheckpoint(m_path);
    }

private:
    void save(int band, const std::vector<ChainState> &states, const Accumulator &cells)
    {
        // The finished bands must be on the disk before the checkpoint that gives their length and
        // CRC. In the other order, a crash between the two could leave a checkpoint that promises
        // bands the file does not hold.
        if (fsync(m_sections) != 0)
            throw RenderError(RenderError::RunTime, m_sectionsName + ": " + std::strerror(errno));
        // The checkpoint's fields for finished rows, read back as `rows` and `rowsCrc`, hold the
        // byte length and CRC of the finished bands here. In a shard's first band the length is 0.
        const Checkpoint checkpoint{
            m_identity, m_points, std::uint32_t(band), std::uint32_t(m_bands), m_written, std::uint32_t(m_crc), states};
        saveCheckpoint(m_path, checkpoint, cells);
        m_saved = true;
    }

    // The finished bands of the checkpoint, checked against its CRC-32 and anything after them cut
    // off, or a new, empty file.
    void openSections()
    {
        // The old contents are emptied only on a fresh start. When resuming, a file that is gone
        // is created empty; that fits a checkpoint with no finished band, and any other is refused
        // below, as the first read comes up short.
        m_sections = open(m_sectionsName.c_str(), O_RDWR | O_CLOEXEC | (m_resumed ? O_CREAT : O_CREAT | O_TRUNC), 0666);
        if (m_sections < 0)
            throw RenderError(RenderError::BadInput, m_sectionsName + ": " + std::strerror(errno));
        m_crc = crc32_z(0, nullptr, 0);
        if (!m_resumed)
            return;
        std::vector<std::uint8_t> chunk(BinaryChunk);
        // The whole kept length is read again in chunks, which also brings m_crc to the value that
        // the next band's CRC goes on from. pread does not move the file's position, so it is set
        // separately below.
        for (std::uint64_t at = 0; at < m_resumed->rows;) {
            const std::size_t taken = std::size_t(std::min<std::uint64_t>(m_resumed->rows - at, chunk.size()));
            if (pread(m_sections, chunk.data(), taken, off_t(at)) != ssize_t(taken))
                throw RenderError(RenderError::BadInput, m_sectionsName + ": its finished bands end early; remove "
                                                             + m_path + " to start again");
            m_crc = crc32_z(m_crc, chunk.data(), taken);
            at += taken;
        }
        if (std::uint32_t(m_crc) != m_resumed->rowsCrc)
            throw RenderError(RenderError::BadInput, m_sectionsName + ": its finished bands are damaged; remove "
                                                         + m_path + " to start again");
        // A band may have been appended after the last checkpoint was saved; those bytes are
        // dropped and the band is drawn again. The position must then be at the new end, where
        // draw writes the next band.
        if (ftruncate(m_sections, off_t(m_resumed->rows)) != 0 || lseek(m_sections, 0, SEEK_END) < 0)
            throw RenderError(RenderError::RunTime, m_sectionsName + ": " + std::strerror(errno));
        m_written = m_resumed->rows;
        m_saved = true;
    }

    std::string m_path;
    std::string m_sectionsName;
    std::string m_identity;
    std::chrono::duration<double> m_every;
    std::uint64_t m_points;
    int m_bands;
    // The checkpoint this run started from, not the latest one saved; it stays as read while the
    // shard is drawn.
    std::optional<Checkpoint> m_resumed;
    // The descriptor of the file of finished bands, owned by this object; -1 while it is not open.
    int m_sections = -1;
    std::uint64_t m_written = 0;
    uLong m_crc = 0;
    // Whether a checkpoint or a finished band is there to go on from.
    bool m_saved = false;
    BandEncoder m_encoder;
};

} // namespace

void drawShard(const PictureDescription &description, const RunPlan &plan, const BandPlan &bands,
               const ShardSpec &shard, ProgressBar *bar)
{
    // Must come first: it makes sure that the share is not empty, which held.front() below needs.
    checkShard(description, bands, shard);
    const std::uint32_t chains = description.chains;
    const auto [first, end] = shareOfWork(std::uint64_t(bands.count) * chains, shard);
    const PartHeader header{description.recipe(), bands, chains, shard.index, shard.count, first, end};
    // The chains of the shard in one band, counted from the band's own start. With 8 chains and
    // the share [5, 18), band 0 gives [5, 8), band 1 [0, 8) and band 2 [0, 2). It is meant for
    // held bands only, as the subtraction would wrap for a band past the share. The bindings are
    // captured by name because C++17 lambdas cannot capture structured bindings directly.
    const auto rangeIn = [&, first = first, end = end](int band) {
        const std::uint64_t start = std::uint64_t(band) * chains;
        return ChainRange{std::uint32_t(std::max(first, start) - start),
                          std::uint32_t(std::min(end, start + chains) - start)};
    };
    const std::vector<int> held = header.heldBands();
    std::optional<ShardKeeper> keeper;
    if (!plan.checkpoint.empty())
        keeper.emplace(description, plan, bands, shard, held);
    const int from = keeper ? keeper->firstBand(held.front()) : held.front();
    // Bands finished before a restart are left out of the total, since they are not drawn or
    // reported again.
    std::uint64_t points = 0;
    for (const int band : held)
        if (band >= from)
            points += shareOfPoints(description, rangeIn(band));
    PartWriter part(plan.output, header);
    ShardObserver observer(bar, points);
    const CellDrawer drawer(description, plan, bands, observer);
    observer.starts();
    for (const int band : held) {
        if (band < from)
            continue;
        // The cells belong to one turn of the loop, so a band's buffer is given back before the
        // next is made.
        std::unique_ptr<Accumulator> cells;
        try {
            cells = bandCells(description, bands, band);
        } catch (const std::bad_alloc &) {
            throw RenderError(RenderError::RunTime, notEnoughMemory(description, bandBytes(description, bands.rows)));
        }
        observer.bandStarts(band + 1, bands.count);
        const ChainRange range = rangeIn(band);
        if (keeper) {
            const ChainPlan chainPlan = drawer.plan(*cells);
            std::uint64_t others = 0;
            std::vector<ChainState> states = CellDrawer::statesFor(chainPlan, range, others);
            // `others` is set by statesFor and taken off every count, so that the bar gets this
            // shard's points alone, to match shareOfPoints.
            keeper->draw(chainPlan, *cells, band, std::move(states),
                         [&observer, others](std::uint64_t done) { observer.pointsDrawn(done - others); });
        } else {
            drawer.draw(*cells, band, range);
            if (bar)
                bar->phase("writing");
            // Without a keeper the band goes into the part at once; with one, the part stays
            // without bands until finish copies them all.
            part.addBand(band, *cells);
        }
        observer.bandDrawn(shareOfPoints(description, range));
    }
    if (keeper)
        keeper->finish(part);
    else
        part.commit();
}

namespace {

// What is known of a part once it is checked: its file and header.
struct CheckedPart
{
    std::string path;
    PartHeader header;
};

// Reads every part's header and every byte of it, and refuses parts that are not of the first
// part's picture, or that do not hold its whole work exactly once. Returns them in the order of
// their work.
std::vector<CheckedPart> checkParts(const std::vector<std::string> &paths)
{
    std::vector<CheckedPart> parts;
    for (const std::string &path : paths) {
        PartReader reader(path);
        reader.check();
        parts.push_back({path, reader.header()});
    }
    // The first part given, which the others are told against; a copy, since the parts are sorted
    // below.
    const CheckedPart model = parts.front();
    for (const CheckedPart &part : parts) {
        const PartHeader &here = model.header;
        const PartHeader &there = part.header;
        if (there.recipe != here.recipe)
            throw RenderError(RenderError::BadInput,
                              part.path + ": a part of another picture than " + model.path
                                  + whatDiffers(there.recipe, here.recipe, "in " + part.path, "in " + model.path));
        // Unit numbers of two parts can be compared only when both have the same bands and chains,
        // so this must hold before the sort and the sweep below. The number of shards may differ:
        // 0/2 with 2/4 and 3/4 is whole work when the units divide evenly.
        if (there.bands != here.bands || there.chains != here.chains)
            throw RenderError(RenderError::BadInput,
                              part.path + ": its picture's work is cut into " + std::to_string(there.bands.count)
                                  + " bands of " + std::to_string(there.chains) + " chains, and " + model.path
                                  + "'s into " + std::to_string(here.bands.count) + " of " + std::to_string(here.chains)
                                  + ": draw every shard with the same --memory (and --chains)");
    }
    // The sort is stable so that parts with the same start keep the order they were given in,
    // which is the order the message about doubles names them in.
    std::stable_sort(parts.begin(), parts.end(),
                     [](const CheckedPart &a, const CheckedPart &b) { return a.header.first < b.header.first; });
    const std::uint32_t chains = model.header.chains;
    const int bands = model.header.bands.count;
    const std::uint64_t units = std::uint64_t(bands) * chains;
    // Where every part is of the same N, the shards missing are named; else the work.
    const bool sameCount = std::all_of(
        parts.begin(), parts.end(), [&](const CheckedPart &part) { return part.header.shards == model.header.shards; });
    // Makes the error for the gap [from, to) and leaves the throwing to the caller. A shard is
    // named when its whole share lies in the gap: for 10 units in 4 shards, the gap [3, 8) holds
    // [3, 6) and [6, 8), which gives "shards 1/4 and 2/4". Where no share fits, the message tells
    // the chains alone.
    const auto missing = [&](std::uint64_t from, std::uint64_t to) {
        std::string which;
        if (sameCount) {
            const ShardSpec any{0, model.header.shards};
            std::vector<std::string> names;
            for (std::uint32_t k = 0; k < any.count; ++k) {
                const auto [first, end] = shareOfWork(units, {k, any.count});
                if (first >= from && end <= to)
                    names.push_back(shardName(k, any.count));
            }
            if (!names.empty()) {
                which = names.size() == 1 ? "shard " : "shards ";
                for (std::size_t k = 0; k < names.size(); ++k)
                    which += (k == 0 ? "" : k + 1 == names.size() ? " and " : ", ") + names[k];
                return RenderError(RenderError::BadInput,
                                   "the parts lack " + which + " (" + workName(from, to, chains, bands) + "); draw "
                                       + (names.size() == 1 ? "it" : "them") + " with --shard and merge again");
            }
        }
        return RenderError(RenderError::BadInput, "the parts lack " + workName(from, to, chains, bands)
                                                      + "; draw it with --shard and merge again");
    };
    // All units below `reached` are held exactly once by the parts seen so far. The first gap or
    // overlap ends the sweep.
    std::uint64_t reached = 0;
    for (std::size_t k = 0; k < parts.size(); ++k) {
        const PartHeader &header = parts[k].header;
        if (header.first < reached) {
            // There is a part before this one: `reached` is 0 at the first, and no start is below
            // 0.
            const CheckedPart &before = parts[k - 1];
            // The same shard of the same N is one part given twice; otherwise only the shared
            // units are told. With 6 units, 0/2 holds [0, 3) and 1/3 holds [2, 4), so both hold
            // chain 2.
            const std::string what = header.shards == before.header.shards && header.shard == before.header.shard
                                         ? "shard " + shardName(header.shard, header.shards)
                                         : workName(header.first, std::min(reached, header.end), chains, bands);
            throw RenderError(RenderError::BadInput,
                              before.path + " and " + parts[k].path + " both hold " + what + "; give each part once");
        }
        if (header.first > reached)
            throw missing(reached, header.first);
        reached = header.end;
    }
    // The sweep sees gaps before a part, so one after the last part needs its own check.
    if (reached < units)
        throw missing(reached, units);
    return parts;
}

} // namespace

int runMerge(const std::vector<std::string> &words, std::FILE *, std::FILE *err)
{
    CLI::App app("Merges the parts of a picture drawn in shards (zarnik1-render --shard I/N) into the picture, "
                 "the same bytes as the picture drawn on one machine. It checks every byte of every part first, "
                 "then that together they hold the picture's whole work once.",
                 "zarnik1-render merge");
    app.formatter(helpFormatter());
    app.get_formatter()->column_width(24);
    app.footer("Example:\n"
               "  zarnik1-render merge parts/*.part -o poster.png\n"
               "\n"
               "Exit status: 0 done, 1 failed while shading or writing, 2 bad usage or parts.");
    std::vector<std::string> paths;
    std::string output;
    std::string threads;
    bool quiet = false;
    app.add_option("parts", paths, "The part files, in any order")->required()->type_name("PART");
    app.add_option("-o,--output", output, "The PNG file to write, or - for standard output")
        ->required()
        ->type_name("OUT.png");
    app.add_option("--threads", threads, "Threads to shade with (default: one for each processor)")->type_name("N");
    app.add_flag("-q,--quiet", quiet, "Show no progress bar");
    // CLI11 takes the first word as the program's name and does not parse it. The pointers below
    // lead into these strings, so the list must be complete before they are taken.
    std::vector<std::string> argv{"zarnik1-render merge"};
    argv.insert(argv.end(), words.begin(), words.end());
    std::vector<const char *> pointers;
    for (const std::string &word : argv)
        pointers.push_back(word.c_str());
    try {
        app.parse(int(pointers.size()), pointers.data());
    } catch (const CLI::CallForHelp &help) {
        // CallForHelp is itself a ParseError, so it must be caught first, or asking for help would
        // be reported as bad usage.
        return app.exit(help);
    } catch (const CLI::ParseError &error) {
        std::string text = error.what();
        if (!text.empty() && text.front() >= 'A' && text.front() <= 'Z')
            text.front() = char(text.front() - 'A' + 'a');
        throw RenderError(RenderError::BadInput, "merge: " + text);
    }

    // The picture is put in place only once every part is read, but it would still take a part's
    // place, and the part would be lost.
    for (const std::string &path : paths)
        if (output != "-" && namesSameFile(output, path))
            throw RenderError(RenderError::BadInput, "merge: -o " + output + " names one of the parts, " + path
                                                         + "; give the picture a name of its own");
    ProgressBar bar(err, !quiet);
    bar.phase("checking parts", "parts", paths.size());
    std::vector<CheckedPart> parts = checkParts(paths);

    // The picture, as its recipe draws it, with the merge's own output and threads.
    std::vector<std::string> user{"zarnik1-render", "--recipe=" + parts.front().path, "--output=" + output};
    if (!threads.empty())
        user.push_back("--threads=" + threads);
    if (quiet)
        user.push_back("--quiet");
    CommandParser parser;
    parser.parse(user);
    const RenderOptions options = optionsOfRecipe(parser, parts.front().path, parts.front().header.recipe);
    std::vector<std::string> warnings;
    const PictureDescription description = pictureOf(options, loadSubject(options, warnings));
    // The options made from the recipe must lead back to the same recipe; otherwise the cells
    // would be shaded as a picture other than the one the shards drew.
    if (description.recipe() != parts.front().header.recipe)
        throw RenderError(RenderError::BadInput, parts.front().path
                                                     + ": its picture cannot be drawn again by this version from its "
                                                       "recipe");
    const RunPlan plan = runPlanOf(options);
    // The bands are the parts' own, not a new plan for this machine's memory, because the cells in
    // the parts are already cut that way.
    const BandPlan bands = parts.front().header.bands;

    // The parts are read a band at a time, each opened for the first band it holds and closed
    // after its last.
    std::map<std::size_t, std::unique_ptr<PartReader>> open;
    // Adds to a band's cells those of every part that holds some of its chains. With 2 bands of 4
    // chains in 3 shards, shard 1 has the units [3, 6): it is opened for band 0, along with shard
    // 0, stays open, and is closed after band 1. This counts on the bands being asked for in
    // rising order.
    const CellsFill fill = [&parts, &open, points = description.points](Accumulator &cells, int band) {
        for (std::size_t k = 0; k < parts.size(); ++k) {
            const std::vector<int> held = parts[k].header.heldBands();
            if (std::find(held.begin(), held.end(), band) == held.end())
                continue;
            std::unique_ptr<PartReader> &reader = open[k];
            if (!reader)
                reader = std::make_unique<PartReader>(parts[k].path);
            reader->addBand(band, cells, points);
            if (band == held.back()) {
                reader->finish();
                // This destroys the reader that `reader` refers to, so the reference must not be
                // used after it.
                open.erase(k);
            }
        }
    };
    const std::shared_ptr<PngFile> file = openPicture(description, plan);
    BarObserver observer(bar, 0, bands.count, "merging");
    try {
        const std::unique_ptr<Picture> picture
            = shadedPicture(description, plan, loadPalette(description), bands, fill, observer);
        writeInto(*file, description, *picture, bands, &observer);
    } catch (const std::bad_alloc &) {
        throw RenderError(RenderError::RunTime, notEnoughMemory(description, bandBytes(description, bands.rows)));
    }
    return 0;
}
