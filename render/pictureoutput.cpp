/*
 * Opens the PNG file and later pulls the picture's rows into it. openPicture() fixes the pixel
 * format and depth, and writeInto() needs a file opened from the same description, because it
 * scales the background to that depth. Both turn file errors into RenderError, which carries the
 * exit status.
 */
#include "pictureoutput.h"

#include "memoryplan.h"
#include "options.h"

#include <cmath>
#include <new>
#include <vector>

std::shared_ptr<PngFile> openPicture(const PictureDescription &description, const RunPlan &plan)
{
    try {
        auto file = std::make_shared<PngFile>(
            plan.output, description.shading.tone.transparent ? PngFile::Rgba : PngFile::Rgb,
            description.shading.tone.depth);
        file->setThreads(drawingThreads(plan));
        return file;
    } catch (const OutputFile::Error &error) {
        throw RenderError(error.kind() == OutputFile::Error::BadName ? RenderError::BadInput : RenderError::RunTime,
                          error.what());
    }
}

void writeInto(PngFile &file, const PictureDescription &description, Picture &picture, const BandPlan &bands,
               BarObserver *observer)
{
    const ToneSettings &tone = description.shading.tone;
    if (tone.transparent) {
        const double top = tone.depth == 16 ? 65535 : 255;
        // Rounds to the nearest level: at 8 bits, 0.5 becomes 127.5 + 0.5, floored to 128.
        const auto sample = [top](double value) { return std::uint16_t(std::floor(value * top + 0.5)); };
        file.setBackground(sample(tone.background.red), sample(tone.background.green), sample(tone.background.blue));
    }
    const std::vector<PngFile::Text> texts{
        {"Software", "zarnik1-render " ZARNIK_VERSION},
        {"Description", description.recipe(), true},
    };
    const std::uint64_t height = std::uint64_t(picture.height());
    // Enters the writing phase before the first row is shaded.
    if (observer)
        observer->rowsWritten(0, height);
    try {
        // In bands the rows draw the bands after the first as they are asked for.
        file.write(
            picture.width(), picture.height(), texts, [&picture](int y, std::uint8_t *rgb) { picture.row(y, rgb); },
            [observer, height](int rows) {
                if (observer)
                    observer->rowsWritten(std::uint64_t(rows), height);
            });
    } catch (const OutputFile::Error &error) {
        throw RenderError(RenderError::RunTime, error.what());
    } catch (const std::bad_alloc &) {
        // A later band's cells are allocated inside write(), when row() reaches that band, so
        // memory can run out here after drawPicture() has returned.
        throw RenderError(RenderError::RunTime, notEnoughMemory(description, bandBytes(description, bands.rows)));
    }
    // Skipped when write() throws.
    picture.finished();
}
