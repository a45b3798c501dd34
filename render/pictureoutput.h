#pragma once

// What a drawn picture is written with: the progress bar's view of the drawing, and the PNG file
// the rows go into.

#include "picture.h"
#include "picturedescription.h"
#include "pictures.h"
#include "pngfile.h"
#include "progress.h"
#include "runplan.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

// The progress bar, told how the drawing goes. In bands, every band draws all the points and writes
// its own rows: the bar's drawing counts the points of all bands and its writing the rows of the
// whole picture, each phase going on where the band before left it, so that its rate and time left
// are the whole picture's.
class BarObserver : public DrawingObserver
{
public:
    // `drawing` names what fills the cells: "drawing" the points, or "merging" the parts of a
    // picture drawn in shards, which counts no points.
    BarObserver(ProgressBar &bar, std::uint64_t points, int bands, const char *drawing = "drawing")
        : m_bar(bar)
        , m_points(points)
        , m_allPoints(points * std::uint64_t(bands))
        , m_drawing(drawing)
    {
    }

    void drawingStarts() override { enter(m_drawing, m_points ? "points" : "", m_allPoints); }
    void bandStarts(int band, int count) override
    {
        m_bandsDone = std::uint64_t(band - 1);
        m_band = "band " + std::to_string(band) + "/" + std::to_string(count);
        enter(m_drawing, m_points ? "points" : "", m_allPoints);
    }
    void pointsDrawn(std::uint64_t done) override { m_bar.update(m_bandsDone * m_points + done); }
    void estimatingStarts() override { enter("estimating"); }

    // Once the first band is drawn: its points all counted.
    void drawingEnds() { m_bar.update(m_bandsDone * m_points + m_points); }
    // The rows written so far, of `height`. The rows are shaded as they are written; a band drawn
    // for them interrupts.
    void rowsWritten(std::uint64_t rows, std::uint64_t height)
    {
        if (!m_writing)
            enter("writing", "rows", height);
        m_bar.update(rows);
    }

private:
    void enter(const char *phase, const char *unit = "", std::uint64_t total = 0)
    {
        m_bar.phase(phase, unit, total);
        if (!m_band.empty())
            m_bar.label(m_band);
        m_writing = std::strcmp(phase, "writing") == 0;
    }

    ProgressBar &m_bar;
    const std::uint64_t m_points;
    const std::uint64_t m_allPoints;
    const char *m_drawing;
    std::uint64_t m_bandsDone = 0;
    std::string m_band;
    bool m_writing = false;
};

// Opens the picture's PNG file, before drawing, so that an output that cannot be written costs no
// time.
std::shared_ptr<PngFile> openPicture(const PictureDescription &description, const RunPlan &plan);

// Writes the drawn picture into `file`, telling `observer` (when given) how it goes.
void writeInto(PngFile &file, const PictureDescription &description, Picture &picture, const BandPlan &bands,
               BarObserver *observer);
