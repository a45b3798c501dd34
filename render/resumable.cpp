/*
 * Saves a drawing's progress so that a stopped run can go on from it. The CheckpointKeeper
 * constructor settles what can be resumed before anything is drawn, draw() then fills one band's
 * cells, pausing to save, and CheckpointedPicture::row() takes each row from the rows file or from
 * the drawing and passes drawn ones to keepRow(). The rows file is only appended to, so bands and
 * rows must come in rising order. Two pairs of counters run through it all: m_rowsKept and
 * m_rowsCrc follow the file, while m_savedRows and m_savedCrc hold their values from the start of
 * the current band.
 */
#include "resumable.h"

#include "outputfile.h"
#include "stopsignals.h"

#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The palette file the picture reads: none for a palette named.
std::string paletteFileOf(const RenderOptions &options)
{
    // A word that does not parse counts as no file here; palettePartOf() in resolve.cpp is what
    // reports it.
    const std::optional<PalettePart> part = parsePalettePart(options.palette);
    return !part || Palette::named(part->name) ? std::string() : part->name;
}

} // namespace

void checkCheckpointName(const RenderOptions &options)
{
    // An empty name stands for a file that is not in use and is skipped below; "-" as the output
    // becomes one too.
    const std::pair<std::string, const char *> others[] = {
        {options.output == "-" ? std::string() : options.output, "the picture's (-o)"},
        {options.ifsFile, "the IFS file's"},
        {options.recipeFile, "the --recipe file's"},
        // A palette named, not read from a file, has no file to overwrite.
        {paletteFileOf(options), "the --palette file's"},
    };
    for (const std::string &name : {options.checkpoint, rowsFileOf(options.checkpoint)}) {
        for (const auto &[other, whose] : others) {
            if (!other.empty() && namesSameFile(name, other))
                throw RenderError(RenderError::BadInput, "--checkpoint " + options.checkpoint + ": " + name + " is "
                                                             + whose
                                                             + " name; give the checkpoint a "
                                                               "name of its own");
        }
    }
}

CheckpointKeeper::CheckpointKeeper(const PictureDescription &description, const RunPlan &plan, const BandPlan &bands)
    : m_path(plan.checkpoint)
    , m_every(std::chrono::duration<double>(plan.checkpointEvery))
    , m_points(description.points)
    , m_bands(bands)
    , m_rowBytes(description.rowBytes())
    , m_rowsCrc(std::uint32_t(crc32_z(0, nullptr, 0)))
    , m_savedCrc(m_rowsCrc)
{
    // A checkpoint that cannot be written is found now, not at the first save minutes later.
    try {
        OutputFile probe(m_path, OutputFile::Temporary::Named);
    } catch (const OutputFile::Error &error) {
        throw RenderError(error.kind() == OutputFile::Error::BadName ? RenderError::BadInput : RenderError::RunTime,
                          "--checkpoint: " + std::string(error.what()));
    }
    m_identity = description.checkpointIdentity();
    m_resumed = readCheckpoint(m_path, m_identity);
    if (m_resumed) {
        if (m_resumed->points > description.points)
            throw RenderError(RenderError::BadInput,
                              m_path + ": its drawing has gone towards " + std::to_string(m_resumed->points)
                                  + " points, more than --points " + std::to_string(description.points)
                                  + "; give at least as many, or remove it to start again");
        // More points than the finished bands were drawn with: those bands are drawn again
        // with them, and the band it stopped in goes on from the checkpoint.
        m_redrawing = m_resumed->points != description.points && m_resumed->band > 0;
        // The saved cells and rows belong to one division into bands, so another count cannot take
        // them up.
        if (m_resumed->bands != std::uint32_t(bands.count))
            throw RenderError(RenderError::BadInput, m_path + ": its picture is drawn in "
                                                         + std::to_string(m_resumed->bands) + " bands, not the "
                                                         + std::to_string(bands.count)
                                                         + " that --memory gives now; give the --memory it was "
                                                           "started with, or remove it to start again");
        // The band must exist and the rows before it must be whole bands: with 100 rows a band, a
        // checkpoint of band 2 has to record exactly 200 rows.
        if (m_resumed->band >= m_resumed->bands
            || m_resumed->rows != std::uint64_t(m_resumed->band) * std::uint64_t(bands.rows))
            throw RenderError(RenderError::BadInput, m_path
                                                         + ": a damaged checkpoint (its band is not the "
                                                           "picture's); remove it to start again");
    }
    // A picture in one band has no finished bands to keep, so m_rows stays -1, which save(),
    // keepRow() and the destructor test.
    if (bands.count > 1)
        openRows();
}

CheckpointKeeper::~CheckpointKeeper()
{
    if (m_rows >= 0)
        close(m_rows);
}

void CheckpointKeeper::draw(const ChainPlan &plan, Accumulator &cells, int band,
                            const std::function<void(std::uint64_t)> &progress)
{
    // The pointer is kept after draw() returns, because stopIfAsked() saves these cells again
    // while the band's rows are written; they must live until then.
    m_cells = &cells;
    m_band = band;
    // The rows of the bands before this one: a checkpoint of this band goes on with them.
    m_savedRows = m_rowsKept;
    m_savedCrc = m_rowsCrc;
    m_chains.assign(plan.chains, ChainState{});
    // Only the band the drawing stopped in takes up saved cells and chains; any other band starts
    // from the fresh chains above.
    if (m_resumed && int(m_resumed->band) == band) {
        readCheckpointCells(m_path, m_identity, cells);
        m_chains = m_resumed->chains;
        if (m_redrawing) {
            // The bands before are drawn again with the points given: their rows take the
            // place of the old ones, and the checkpoint is this drawing's from now on.
            if (fsync(m_rows) != 0 || std::rename(redrawnRowsFile().c_str(), rowsFileOf(m_path).c_str()) != 0)
                throw RenderError(RenderError::RunTime, rowsFileOf(m_path) + ": " + std::strerror(errno));
            // Cleared before save(), which does nothing while it is set. resumedRows() goes from 0
            // to the resumed count here, and this band's rows begin at that count, so row() still
            // draws them.
            m_redrawing = false;
            save();
        }
    } else if (band > 0) {
        // The rows of the bands before are in the rows file: a stop from now on goes on from here.
        save();
    }
    for (;;) {
        std::atomic<bool> stop{false};
        // Counted anew each round, after the save, so the time a save takes does not eat into the
        // next interval.
        const auto due = std::chrono::steady_clock::now() + m_every;
        const bool done = drawChains(plan, cells, m_chains, stop, [&](std::uint64_t points) {
            if (progress)
                progress(points);
            if (StopSignals::received() != 0 || std::chrono::steady_clock::now() >= due)
                stop = true;
        });
        // A finished band leaves without saving even if a signal has come; the stopIfAsked() at
        // the next row() then acts on it.
        if (done)
            break;
        save();
        stopIfAsked();
    }
}

void CheckpointKeeper::stopIfAsked()
{
    if (const int signal = StopSignals::received()) {
        save();
        throw Stopped(signal, m_path);
    }
}

void CheckpointKeeper::readRow(int y, std::uint8_t *samples) const
{
    // Rows have one fixed size, so row 3 of 3000 bytes starts at byte 9000. pread() leaves the
    // file offset alone, which writeAll() relies on to append.
    const off_t at = off_t(y) * off_t(m_rowBytes);
    if (pread(m_rows, samples, m_rowBytes, at) != ssize_t(m_rowBytes))
        throw RenderError(RenderError::RunTime, rowsFileOf(m_path) + ": " + std::strerror(errno ? errno : EIO));
}

void CheckpointKeeper::keepRow(int y, const std::uint8_t *samples)
{
    // Rows of the last band are not kept, as no later band's checkpoint would need them: with 3
    // bands of 100 rows, row 199 is kept and row 200 is not.
    if (m_rows < 0 || y / m_bands.rows == m_bands.count - 1)
        return;
    writeAll(samples, m_rowBytes);
    m_rowsCrc = std::uint32_t(crc32_z(m_rowsCrc, samples, m_rowBytes));
    ++m_rowsKept;
}

void CheckpointKeeper::finished() const
{
    removeCheckpoint(m_path);
    // A redrawing stopped before its rename leaves this file behind, and a later run with the
    // checkpoint's own points does not open it. Usually there is none, so the result is ignored.
    std::remove(redrawnRowsFile().c_str());
}

void CheckpointKeeper::save()
{
    // While bands are drawn again, the checkpoint on disk is still the one to go on from.
    if (m_redrawing)
        return;
    // The rows must be on disk before a checkpoint that counts on them is.
    if (m_rows >= 0 && fsync(m_rows) != 0)
        throw RenderError(RenderError::RunTime, rowsFileOf(m_path) + ": " + std::strerror(errno));
    // Records the rows from before this band, not m_rowsKept: a stop halfway through writing the
    // band's rows saves its cells, and the resumed run writes those rows again.
    const Checkpoint checkpoint{m_identity, m_points, std::uint32_t(m_band), std::uint32_t(m_bands.count), m_savedRows,
                                m_savedCrc, m_chains};
    saveCheckpoint(m_path, checkpoint, *m_cells);
}

void CheckpointKeeper::openRows()
{
    // A checkpoint of the first band has no rows to go on with.
    const bool fresh = !m_resumed || m_redrawing || m_resumed->rows == 0;
    const std::string path = m_redrawing ? redrawnRowsFile() : rowsFileOf(m_path);
    // Created or emptied only for a fresh start. When resuming, a missing file has to fail with
    // ENOENT rather than appear as an empty one.
    m_rows = open(path.c_str(), O_RDWR | O_CLOEXEC | (fresh ? O_CREAT | O_TRUNC : 0), 0666);
    if (m_rows < 0 && errno == ENOENT && !fresh)
        throw RenderError(RenderError::BadInput, path
                                                     + ": the rows of the checkpoint's finished bands are not "
                                                       "there; remove "
                                                     + m_path + " to start again");
    if (m_rows < 0)
        throw RenderError(RenderError::BadInput, path + ": " + std::strerror(errno));
    if (fresh)
        return;
    const std::uint64_t bytes = m_resumed->rows * m_rowBytes;
    std::vector<std::uint8_t> chunk(std::size_t(1) << 20);
    uLong crc = crc32_z(0, nullptr, 0);
    for (std::uint64_t at = 0; at < bytes;) {
        // Reads at most 1 MiB at a time, so 2.5 MiB of rows take three reads, the last of half a
        // chunk.
        const std::size_t taken = std::size_t(std::min<std::uint64_t>(bytes - at, chunk.size()));
        if (pread(m_rows, chunk.data(), taken, off_t(at)) != ssize_t(taken))
            throw RenderError(RenderError::BadInput,
                              path + ": its rows end early; remove " + m_path + " to start again");
        crc = crc32_z(crc, chunk.data(), taken);
        at += taken;
    }
    if (std::uint32_t(crc) != m_resumed->rowsCrc)
        throw RenderError(RenderError::BadInput, path + ": its rows are damaged; remove " + m_path + " to start again");
    // Rows past the recorded ones come from the band that was being written at the stop and will
    // be appended again, so they are cut off. The seek is needed because pread() has left the
    // offset at 0.
    if (ftruncate(m_rows, off_t(bytes)) != 0 || lseek(m_rows, off_t(bytes), SEEK_SET) < 0)
        throw RenderError(RenderError::RunTime, path + ": " + std::strerror(errno));
    // keepRow() carries on from this CRC and count, so the next checkpoint covers the old rows and
    // the new ones together.
    m_rowsCrc = std::uint32_t(crc);
    m_rowsKept = m_resumed->rows;
}

void CheckpointKeeper::writeAll(const std::uint8_t *bytes, std::size_t size)
{
    while (size > 0) {
        // write() may take only part of the bytes, so the loop goes on with the rest; an
        // interrupted call is repeated, and one that writes nothing is reported as a full disk.
        const ssize_t written = ::write(m_rows, bytes, size);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            throw RenderError(RenderError::RunTime,
                              rowsFileOf(m_path) + ": " + std::strerror(written < 0 ? errno : ENOSPC));
        bytes += written;
        size -= std::size_t(written);
    }
}

CheckpointedPicture::CheckpointedPicture(std::unique_ptr<Picture> drawn, std::shared_ptr<CheckpointKeeper> keeper)
    : m_drawn(std::move(drawn))
    , m_keeper(std::move(keeper))
{
}

void CheckpointedPicture::row(int y, std::uint8_t *samples)
{
    // Asked before each row, so a signal stops the picture between rows, never within one that is
    // being kept.
    m_keeper->stopIfAsked();
    // Resumed rows are already in the rows file, so they return here without reaching keepRow(),
    // which would append them twice.
    if (y < m_keeper->resumedRows()) {
        m_keeper->readRow(y, samples);
        return;
    }
    m_drawn->row(y, samples);
    m_keeper->keepRow(y, samples);
}
