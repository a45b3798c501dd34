#pragma once

// Drawings that survive a stop, built on the checkpoint file of checkpoint.h: the keeper of a
// drawing's checkpoints, and the picture whose rows it keeps.

#include "checkpoint.h"
#include "options.h"
#include "picture.h"
#include "picturedescription.h"
#include "runplan.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Refuses a checkpoint, or its rows file, that is the picture or a file the picture is drawn from:
// it would be overwritten by the first checkpoint, or removed with it once the picture is written.
void checkCheckpointName(const RenderOptions &options);

// What a drawing with --checkpoint keeps: the checkpoint it goes on from, the checkpoints it saves
// every so often and when a signal asks it to stop, and, in bands, the finished rows of the bands
// before the one being drawn, in the rows file beside the checkpoint.
class CheckpointKeeper
{
public:
    // Reads the checkpoint to go on from, if there is one, and opens the rows file. Throws
    // RenderError (exit status 2) for a checkpoint this drawing cannot go on from.
    CheckpointKeeper(const PictureDescription &description, const RunPlan &plan, const BandPlan &bands);
    ~CheckpointKeeper();
    CheckpointKeeper(const CheckpointKeeper &) = delete;
    CheckpointKeeper &operator=(const CheckpointKeeper &) = delete;

    int firstBand() const { return m_resumed && !m_redrawing ? int(m_resumed->band) : 0; }
    // The rows that come from the rows file rather than from drawing.
    int resumedRows() const { return m_resumed && !m_redrawing ? int(m_resumed->rows) : 0; }

    // Draws the band's cells with `plan`, from the checkpoint when the drawing stopped in this
    // band, saving a checkpoint every so often. Throws Stopped, once the checkpoint is saved, when
    // a signal asks the program to stop.
    void draw(const ChainPlan &plan, Accumulator &cells, int band, const std::function<void(std::uint64_t)> &progress);

    // Saves the drawing as it stands and throws Stopped when a signal has asked the program to stop.
    void stopIfAsked();

    void readRow(int y, std::uint8_t *samples) const;
    // Keeps a finished row in the rows file, when there are bands after its own.
    void keepRow(int y, const std::uint8_t *samples);

    // Once the picture is written: the checkpoint has served.
    void finished() const;

private:
    // Where the rows of bands drawn again with more points go until the band the drawing stopped in
    // is reached: until then the checkpoint and its rows stay as they were, for the points they
    // were drawn with.
    std::string redrawnRowsFile() const { return rowsFileOf(m_path) + ".new"; }

    void save();
    // The rows file: the resumed rows checked against the checkpoint's CRC-32 and anything after
    // them cut off, or a new, empty file.
    void openRows();
    void writeAll(const std::uint8_t *bytes, std::size_t size);

    std::string m_path;
    std::string m_identity;
    std::chrono::duration<double> m_every;
    std::uint64_t m_points;
    BandPlan m_bands;
    std::size_t m_rowBytes;
    std::optional<Checkpoint> m_resumed;
    // Set while the bands before the one it stopped in are drawn again with more points.
    bool m_redrawing = false;
    int m_rows = -1;
    // The rows kept in the rows file and their CRC-32, and those of the bands before the one
    // being drawn, which its checkpoints record.
    std::uint64_t m_rowsKept = 0;
    std::uint32_t m_rowsCrc = 0;
    std::uint64_t m_savedRows = 0;
    std::uint32_t m_savedCrc = 0;
    // The band being drawn, its cells and its chains.
    int m_band = 0;
    Accumulator *m_cells = nullptr;
    std::vector<ChainState> m_chains;
};

// A picture whose drawing keeps a checkpoint: the rows of the bands finished before it stopped
// come from the rows file, the others from drawing, kept in the rows file in turn. A signal that
// comes while the rows are written stops it too, once the checkpoint is saved.
class CheckpointedPicture : public Picture
{
public:
    CheckpointedPicture(std::unique_ptr<Picture> drawn, std::shared_ptr<CheckpointKeeper> keeper);

    int width() const override { return m_drawn->width(); }
    int height() const override { return m_drawn->height(); }
    void row(int y, std::uint8_t *samples) override;
    void finished() override { m_keeper->finished(); }

private:
    std::unique_ptr<Picture> m_drawn;
    std::shared_ptr<CheckpointKeeper> m_keeper;
};
