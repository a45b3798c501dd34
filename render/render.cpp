#include "render.h"

#include "accumulator.h"
#include "bandsurface.h"
#include "cellmemory.h"
#include "chainrender.h"
#include "formdescription.h"
#include "imagesurface.h"
#include "inputfile.h"
#include "lcgrandom.h"
#include "mappasses.h"
#include "pictureshader.h"
#include "pngfile.h"
#include "presetcatalogue.h"
#include "progress.h"
#include "recipe.h"
#include "renderer.h"
#include "resumable.h"
#include "stopsignals.h"
#include "tonemap.h"
#include "updown.h"
#include "windowservices.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <new>
#include <optional>
#include <string_view>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// The window's refresh period, so that the run is the window's down to its stretches.
class WindowSpinner : public UpDownControl
{
public:
    std::int32_t Value() const override { return 0; }
    std::int32_t Increment() const override { return FormDescription::UpDown1Increment; }
};

// No window: every pump only reports how far the run has got.
class NoWindow : public WindowServices
{
public:
    NoWindow(const RenderState &state, const std::function<void(std::uint64_t)> &progress)
        : m_state(state), m_progress(progress)
    {
    }
    void Refresh() override {}
    bool DoEvents() override
    {
        if (m_progress)
            m_progress(std::uint64_t(m_state.pointIndex));
        return true;
    }

private:
    const RenderState &m_state;
    const std::function<void(std::uint64_t)> &m_progress;
};

// The window's surface holds white and the plotting green only: the green is a hit.
class SurfacePicture : public Picture
{
public:
    SurfacePicture(int width, int height, const PictureSpec &spec, const Palette &palette)
        : m_surface(width, height), m_tone(Shading::Plain, spec.shading.tone, palette, 1, 1), m_hits(std::size_t(width))
    {
    }
    ImageSurface &surface() { return m_surface; }

    int width() const override { return m_surface.width(); }
    int height() const override { return m_surface.height(); }
    void row(int y, std::uint8_t *samples) override
    {
        for (int x = 0; x < m_surface.width(); ++x)
            m_hits[std::size_t(x)] = m_surface.pixel(x, y) == PlotColour ? 1.0f : 0.0f;
        m_tone.encodeRow(m_hits.data(), nullptr, m_surface.width(), samples);
    }

private:
    ImageSurface m_surface;
    ToneMap m_tone;
    std::vector<float> m_hits;
};

// The window's picture drawn a band at a time: the whole run again for each band, on a surface that
// keeps the band's rows, when its first row is asked for. Rows are asked for in order.
class BandedSurfacePicture : public Picture
{
public:
    using Drawing = std::function<void(DrawingSurface &)>;

    BandedSurfacePicture(const PictureSpec &spec, const Palette &palette, const BandPlan &bands, Drawing draw,
                         std::function<void(int, int)> bandStarts)
        : m_width(spec.width)
        , m_height(spec.height)
        , m_bands(bands)
        , m_draw(std::move(draw))
        , m_bandStarts(std::move(bandStarts))
        , m_tone(Shading::Plain, spec.shading.tone, palette, 1, 1)
        , m_hits(std::size_t(spec.width))
    {
    }

    // Draws band `band`, from 0, in place of the one before; `ready`, when set, is called once its
    // memory is had.
    void drawBand(int band, const std::function<void()> &ready = {})
    {
        m_surface.reset();
        m_surface = std::make_unique<BandSurface>(m_width, m_height, band * m_bands.rows, m_bands.rows);
        m_band = band;
        if (ready)
            ready();
        if (m_bandStarts)
            m_bandStarts(band + 1, m_bands.count);
        m_draw(*m_surface);
    }

    int width() const override { return m_width; }
    int height() const override { return m_height; }
    void row(int y, std::uint8_t *samples) override
    {
        if (y / m_bands.rows != m_band)
            drawBand(y / m_bands.rows);
        for (int x = 0; x < m_width; ++x)
            m_hits[std::size_t(x)] = m_surface->pixel(x, y) == PlotColour ? 1.0f : 0.0f;
        m_tone.encodeRow(m_hits.data(), nullptr, m_width, samples);
    }

private:
    int m_width;
    int m_height;
    BandPlan m_bands;
    Drawing m_draw;
    std::function<void(int, int)> m_bandStarts;
    ToneMap m_tone;
    std::vector<float> m_hits;
    std::unique_ptr<BandSurface> m_surface;
    int m_band = -1;
};

// The accumulator's cells, shaded a few bands at a time as the rows are asked for in order. A
// picture of more than one band draws the cells of each band, with the rows its shading reaches
// beyond it, when the band's first row is asked for, in place of the band before.
class ShadedPicture : public Picture
{
public:
    // Draws every point into the accumulator, keeping the hits of the rows it holds.
    using CellDrawing = std::function<void(Accumulator &, int band)>;
    // The estimate from the maps of the whole picture's cells, when the options ask for it.
    using MapEstimate = std::function<std::unique_ptr<MapPasses>(const Accumulator &)>;

    ShadedPicture(const PictureSpec &spec, int threads, const BandPlan &bands, const Palette &palette,
                  double densityScale, CellDrawing draw, MapEstimate estimateFromMaps,
                  std::function<void(int, int)> bandStarts)
        : m_spec(spec)
        , m_supersample(spec.shading.supersample)
        , m_settings(spec.shading)
        , m_threads(threads)
        , m_bands(bands)
        , m_palette(palette)
        , m_densityScale(densityScale)
        , m_draw(std::move(draw))
        , m_estimateFromMaps(std::move(estimateFromMaps))
        , m_bandStarts(std::move(bandStarts))
    {
    }

    // Draws band `band`, from 0, in place of the one before; `ready`, when set, is called once its
    // memory is had.
    void drawBand(int band, const std::function<void()> &ready = {})
    {
        m_shader.reset();
        m_passes.reset();
        m_cells.reset();
        const int columns = m_spec.width * m_supersample;
        const int rows = m_spec.height * m_supersample;
        const CellKind kind = Accumulator::kindFor(m_spec.shading.shading, m_spec.colouring);
        if (m_bands.count == 1) {
            m_cells = std::make_unique<Accumulator>(columns, rows, kind);
        } else {
            const int reach = PictureShader::cellReach(m_settings);
            const int first = band * m_bands.rows * m_supersample - reach;
            m_cells = std::make_unique<Accumulator>(columns, rows, kind, first,
                                                    m_bands.rows * m_supersample + 2 * reach);
        }
        m_band = band;
        m_bandEnd = std::min(m_spec.height, (band + 1) * m_bands.rows);
        if (ready)
            ready();
        if (m_bands.count > 1 && m_bandStarts)
            m_bandStarts(band + 1, m_bands.count);
        m_draw(*m_cells, band);
        if (m_estimateFromMaps)
            m_passes = m_estimateFromMaps(*m_cells);
        // The drawing threads' copies of the cells that the passes did not take over are done with.
        CellMemory::release();
        m_shader = std::make_unique<PictureShader>(*m_cells, m_spec.width, m_spec.height, m_settings, m_palette,
                                                   m_densityScale, m_passes.get());
        m_rows = 0;
    }

    int width() const override { return m_spec.width; }
    int height() const override { return m_spec.height; }
    void row(int y, std::uint8_t *samples) override
    {
        if (y / m_bands.rows != m_band)
            drawBand(y / m_bands.rows);
        const std::size_t bytes = m_shader->rowBytes();
        if (y < m_first || y >= m_first + m_rows) {
            m_first = y;
            // Never beyond the band: the cells of the next are not drawn yet.
            m_rows = std::min(m_threads * PictureShader::BandRows, m_bandEnd - y);
            m_shaded.resize(std::size_t(m_rows) * bytes);
            m_shader->shadeRows(m_first, m_rows, m_shaded.data(), m_threads);
        }
        std::copy_n(m_shaded.data() + std::size_t(y - m_first) * bytes, bytes, samples);
    }

private:
    // A copy: the picture may outlive the options it was drawn from.
    const PictureSpec m_spec;
    int m_supersample;
    ShadingSettings m_settings;
    int m_threads;
    BandPlan m_bands;
    Palette m_palette;
    double m_densityScale;
    CellDrawing m_draw;
    MapEstimate m_estimateFromMaps;
    std::function<void(int, int)> m_bandStarts;
    std::unique_ptr<Accumulator> m_cells;
    std::unique_ptr<MapPasses> m_passes;
    std::unique_ptr<PictureShader> m_shader;
    int m_band = -1;
    int m_bandEnd = 0;
    std::vector<std::uint8_t> m_shaded;
    int m_first = 0;
    int m_rows = 0;
};

// Draws the subject on `surface` as the window draws it.
void drawWindowRun(const PictureSpec &spec, DrawingSurface &surface,
                   const std::function<void(std::uint64_t)> &progress)
{
    MapSet maps;
    std::optional<EntryDrawing> entry;
    if (spec.subject.preset) {
        applyPreset(*spec.subject.preset, maps, surface);
    } else {
        applyEntry(spec.maps, spec.width, spec.height, surface);
        entry.emplace(spec.maps);
    }
    RenderState state;
    NoWindow window(state, progress);
    WindowSpinner spinner;
    LcgRandom random(spec.seed);
    renderRun(std::int32_t(spec.points), {maps, state, surface, window, spinner, random, &entry});
}

std::unique_ptr<Picture> drawLikeTheWindow(const PictureSpec &spec, const Palette &palette, const BandPlan &bands,
                                           const std::function<void(std::uint64_t)> &progress,
                                           const std::function<void()> &drawingStarts,
                                           const std::function<void(int, int)> &bandStarts)
{
    if (bands.count > 1) {
        // The drawing runs again for every band, long after this call: it keeps its own copies.
        auto picture = std::make_unique<BandedSurfacePicture>(
            spec, palette, bands, [spec, progress](DrawingSurface &surface) { drawWindowRun(spec, surface, progress); },
            bandStarts);
        picture->drawBand(0, drawingStarts);
        return picture;
    }
    auto picture = std::make_unique<SurfacePicture>(spec.width, spec.height, spec, palette);
    if (drawingStarts)
        drawingStarts();
    drawWindowRun(spec, picture->surface(), progress);
    return picture;
}

// Threads beyond the processors the program may run on would only take turns on them, adding the
// work of handing hits between them to the drawing's: under taskset -c 0, two threads take 1.3
// times as long as one.
int drawingThreads(const RunPlan &plan)
{
    return std::min(plan.threads, processorsAvailable());
}

// What turns a pixel's hits into the density the tone map takes: 1 is the mean density of the
// points over the square around the attractor, so that neither the number of points nor the size
// nor the view changes how dense a part looks. Where the attractor's densest parts are less dense
// than the tone map's full colour (an attractor that fills an area is a few times its square's
// mean at most), the scale is raised so that they reach it.
double densityScale(const PictureSpec &spec, const PixelView &pixels)
{
    if (spec.points == 0)
        return 1;
    const PlaneBox box = attractorBox(spec.maps, spec.seed);
    const double side = std::max(box.xMax - box.xMin, box.yMax - box.yMin);
    const double pixelsPerUnitArea = pixels.perUnitX * pixels.perUnitY;
    // An attractor of one point: its square is a pixel.
    const double squareArea = side > 0 && std::isfinite(side) ? side * side : 1 / pixelsPerUnitArea;
    const double densest = densestDensity(spec.maps, spec.seed, box);
    const double raise = densest < ToneMap::FullDensity ? ToneMap::FullDensity / densest : 1;
    return squareArea * pixelsPerUnitArea / double(spec.points) * raise;
}

// Whether the cells are estimated from the maps: with log shading, when asked for.
bool estimatesFromMaps(const PictureSpec &spec)
{
    return spec.shading.shading == Shading::Log && spec.shading.estimator.fromMaps;
}

// The plane's part the picture shows: the one asked for, a preset's own, or the attractor fitted.
PixelView pixelViewOf(const PictureSpec &spec)
{
    if (spec.view) {
        const auto &[xMin, yMin, xMax, yMax] = *spec.view;
        return spec.stretch ? stretchedView(xMin, yMin, xMax, yMax, spec.width, spec.height)
                               : centredView(xMin, yMin, xMax, yMax, spec.width, spec.height);
    }
    if (spec.subject.preset && !spec.fit)
        return presetView(*spec.subject.preset, spec.width, spec.height);
    return fittedView(spec.maps, spec.seed, spec.width, spec.height);
}

// Whether the view holds the whole attractor. A fitted view does, unless the attractor's box could
// not be measured (a map that does not shrink), when it shows a unit square about its start.
bool holdsAttractor(const PictureSpec &spec, const PixelView &view)
{
    const PlaneBox box = attractorBox(spec.maps, spec.seed);
    const double left = (box.xMin - view.left) * view.perUnitX;
    const double right = (box.xMax - view.left) * view.perUnitX;
    const double top = (view.top - box.yMax) * view.perUnitY;
    const double bottom = (view.top - box.yMin) * view.perUnitY;
    return left >= 0 && right <= spec.width && top >= 0 && bottom <= spec.height;
}

// The estimate from the maps moves the hits in the picture through the maps, and misses what they
// would bring in from parts outside it: a view that cuts the attractor gets an error, not a
// picture dimmed near its sides.
void requireWholeAttractor(const PictureSpec &spec, const PixelView &view)
{
    if (holdsAttractor(spec, view))
        return;
    const PlaneBox box = attractorBox(spec.maps, spec.seed);
    char spans[160];
    std::snprintf(spans, sizeof spans, "x from %g to %g, y from %g to %g", box.xMin, box.xMax, box.yMin, box.yMax);
    throw RenderError(RenderError::BadInput,
                      "--estimator maps needs the whole attractor in the picture, which spans " + std::string(spans)
                          + "; this view cuts it (the kernel estimator, --estimator R, draws any view)");
}

} // namespace

std::string kernelByDefaultBecause(const PictureSpec &spec)
{
    const std::uint64_t supersample = std::uint64_t(spec.shading.supersample);
    const std::uint64_t cells = std::uint64_t(spec.width) * std::uint64_t(spec.height) * supersample * supersample;
    if (cells > MapsByDefaultCells)
        return "the picture has more than 2^26 cells (" + std::to_string(spec.width) + "x"
               + std::to_string(spec.height) + " with --supersample "
               + std::to_string(supersample) + ")";
    // The passes rest on the maps carrying the attractor onto itself, which a map that does not
    // shrink need not do: its points may wander, and the passes would spread what they never hit.
    for (std::size_t k = 0; k < spec.maps.maps.size(); ++k)
        if (spec.maps.probabilities[k] != 0 && !(stretchFactor(spec.maps.maps[k]) < 1))
            return "a map of " + quotedText(spec.subject.name) + " does not shrink";
    if (!holdsAttractor(spec, pixelViewOf(spec)))
        return "the view does not hold the whole attractor";
    return {};
}

namespace {

// The picture of the options as they are, its estimator the one given or the kernel's defaults.
PictureSpec describedPicture(const RenderOptions &options, const Subject &subject)
{
    PictureSpec spec;
    spec.subject = {subject.preset, options.ifsFile, subject.name, subject.sharedNameNumber};
    spec.maps = subject.maps;
    spec.points = options.points;
    spec.width = options.width;
    spec.height = options.height;
    spec.shading = {options.shading, supersampleOf(options), options.estimator.value_or(DefaultKernel),
                    options.filterRadius, options.tone};
    spec.colouring = options.colouring;
    spec.palette = options.palette;
    spec.paletteColours = options.paletteColours;
    spec.view = options.view;
    spec.stretch = options.stretch;
    spec.fit = options.fit;
    spec.chains = chainCount(options);
    spec.seed = seedOf(options);
    spec.windowWay = drawsAsWindow(options);
    return spec;
}

} // namespace

RenderOptions settleEstimator(RenderOptions options, const Subject &subject)
{
    if (options.estimator)
        return options;
    const bool fromMaps =
        options.shading == Shading::Log && kernelByDefaultBecause(describedPicture(options, subject)).empty();
    options.estimator = fromMaps ? FromTheMaps : DefaultKernel;
    return options;
}

PictureSpec pictureOf(const RenderOptions &options, const Subject &subject)
{
    return describedPicture(settleEstimator(options, subject), subject);
}

namespace {

std::unique_ptr<Picture> drawChainsPicture(const PictureSpec &spec, const RunPlan &plan, const Palette &palette,
                                           const BandPlan &bands,
                                           const std::function<void(std::uint64_t)> &progress,
                                           const std::function<void()> &drawingStarts,
                                           const std::function<void(int, int)> &bandStarts,
                                           const std::function<void()> &estimatingStarts)
{
    MapChoice choice = spec.subject.preset ? MapChoice::windowRule(spec.maps.probabilities)
                                           : MapChoice::proportional(spec.maps.probabilities);
    const PixelView view = pixelViewOf(spec);
    const int supersample = spec.shading.supersample;
    ShadedPicture::MapEstimate estimateFromMaps;
    if (estimatesFromMaps(spec)) {
        requireWholeAttractor(spec, view);
        estimateFromMaps = [maps = spec.maps, choice, view = supersampledView(view, supersample), supersample,
                            estimatingStarts](const Accumulator &cells) {
            if (estimatingStarts)
                estimatingStarts();
            return std::make_unique<MapPasses>(cells, maps, choice, view, supersample);
        };
    }
    const int threads = drawingThreads(plan);
    // Every band draws all the points again, long after this call: the drawing keeps its own
    // copies of what it reads.
    const bool copies = cellsPerThread(spec, plan, bands);
    const std::shared_ptr<CheckpointKeeper> keeper =
        plan.checkpoint.empty() ? nullptr : std::make_shared<CheckpointKeeper>(spec, plan, bands);
    const auto draw = [maps = spec.maps, choice = std::move(choice), view = supersampledView(view, supersample),
                       columns = spec.width * supersample, points = spec.points, chains = spec.chains,
                       seed = spec.seed, simd = plan.simd, threads, copies, keeper,
                       progress](Accumulator &cells, int band) {
        ChainPlan chainPlan{maps, choice, view, columns, cells.heldRows(), points, chains, seed, threads};
        chainPlan.firstRow = cells.firstRow();
        chainPlan.simd = simd;
        chainPlan.cellsPerThread = copies;
        if (keeper)
            keeper->draw(chainPlan, cells, band, progress);
        else
            drawChains(chainPlan, cells, progress);
    };
    auto picture = std::make_unique<ShadedPicture>(spec, shadingThreads(spec, plan, bands), bands, palette,
                                                   densityScale(spec, view), draw, std::move(estimateFromMaps),
                                                   bandStarts);
    picture->drawBand(keeper ? keeper->firstBand() : 0, drawingStarts);
    if (keeper)
        return std::make_unique<CheckpointedPicture>(std::move(picture), keeper);
    return picture;
}

std::vector<IfsEntry> readEntries(const std::string &path)
{
    try {
        return readIfsFile(path);
    } catch (const IfsError &error) {
        throw RenderError(RenderError::BadInput, error.what());
    }
}

// The most names a message lists.
constexpr std::size_t ListedNames = 20;

// A whole number with its thousands apart: 747,908.
std::string grouped(std::size_t value)
{
    const std::string digits = std::to_string(value);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ',';
        text += digits[i];
    }
    return text;
}

// The names of `indices` for a message: at most ListedNames of them, and how many more there are.
std::string entryNames(const std::vector<IfsEntry> &entries, const std::vector<std::size_t> &indices)
{
    std::string names;
    for (std::size_t k = 0; k < indices.size() && k < ListedNames; ++k)
        names += (k == 0 ? "" : ", ") + quotedText(entries[indices[k]].name);
    if (indices.size() > ListedNames)
        names += " ... and " + grouped(indices.size() - ListedNames) + " more";
    return names;
}

std::string entryNames(const std::vector<IfsEntry> &entries)
{
    std::vector<std::size_t> all(entries.size());
    for (std::size_t k = 0; k < all.size(); ++k)
        all[k] = k;
    return entryNames(entries, all);
}

// Entry numbers as --list shows them, from 1: "2, 5 and 9".
std::string entryNumbers(const std::vector<std::size_t> &indices)
{
    std::string numbers;
    for (std::size_t k = 0; k < indices.size() && k < ListedNames; ++k)
        numbers += (k == 0 ? "" : k + 1 == indices.size() ? " and " : ", ") + std::to_string(indices[k] + 1);
    if (indices.size() > ListedNames)
        numbers += " ... and " + grouped(indices.size() - ListedNames) + " more";
    return numbers;
}

// The entry's name as --list shows it: marked " (3D)" when it is 3-D and its name does not say so.
std::string listedName(const IfsEntry &entry)
{
    if (!entry.threeD)
        return entry.name;
    return namesThreeD(entry.name) ? entry.name : entry.name + " (3D)";
}

// A number of bytes in the binary unit that suits it: 512 B, 3.5 MiB, 1.0 GiB.
std::string byteSize(std::uint64_t bytes)
{
    static constexpr const char *Units[] = {"KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    double value = double(bytes) / 1024;
    std::size_t unit = 0;
    while (value >= 1024 && unit + 1 < std::size(Units)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, Units[unit]);
    return text;
}

std::uint64_t physicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize)
                                     : std::numeric_limits<std::uint64_t>::max();
}

// The memory the program may have: the machine's, or less where its limits on address space or
// data (ulimit -v, -d) say so.
std::uint64_t availableMemory()
{
    std::uint64_t memory = physicalMemory();
    for (const int resource : {RLIMIT_AS, RLIMIT_DATA}) {
        rlimit limit{};
        if (getrlimit(resource, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            memory = std::min(memory, std::uint64_t(limit.rlim_cur));
    }
    return memory;
}

// The subject of a recipe: its own maps, never the IFS file its command names, which may be gone.
// A preset's maps are the catalogue's, and must be the recipe's: else the recipe is of another
// version's preset and would not draw the same picture.
Subject recordedSubject(const RenderOptions &options)
{
    Subject subject;
    subject.name = options.recipeName;
    subject.maps = *options.recipeMaps;
    if (options.preset) {
        const IfsMaps catalogue = presetIfs(*options.preset);
        if (subject.maps.maps != catalogue.maps || subject.maps.probabilities != catalogue.probabilities
            || subject.name != FormDescription::Combo1Entries[std::size_t(*options.preset)])
            throw RenderError(RenderError::BadInput, options.recipeFile + ": its recipe's maps are not those of --preset "
                                                         + presetAlias(*options.preset) + " in this version");
        subject.preset = options.preset;
    } else {
        subject.sharedNameNumber = options.entryNumber;
    }
    return subject;
}

std::string sizeOf(const PictureSpec &spec)
{
    return std::to_string(spec.width) + "x" + std::to_string(spec.height);
}

// The message of a picture whose buffers could not be had.
std::string notEnoughMemory(const PictureSpec &spec, std::uint64_t bytes)
{
    return "not enough memory for a " + sizeOf(spec) + " picture (" + byteSize(bytes)
           + "); give a --memory the program can have, and it is drawn in bands";
}

} // namespace

Subject loadSubject(const RenderOptions &options, std::vector<std::string> &warnings)
{
    if (options.recipeMaps)
        return recordedSubject(options);
    Subject subject;
    if (options.preset) {
        subject.preset = options.preset;
        subject.name = FormDescription::Combo1Entries[std::size_t(*options.preset)];
        subject.maps = presetIfs(*options.preset);
        return subject;
    }

    const std::vector<IfsEntry> entries = readEntries(options.ifsFile);
    const IfsEntry *entry = nullptr;
    if (options.entryNumber) {
        if (*options.entryNumber > entries.size())
            throw RenderError(RenderError::BadInput, options.ifsFile + ": has no entry " + std::to_string(*options.entryNumber)
                                                         + "; its entries are numbered 1 to " + std::to_string(entries.size()));
        entry = &entries[*options.entryNumber - 1];
    } else if (!options.entryName.empty()) {
        const std::vector<std::size_t> found = findEntries(entries, options.entryName);
        if (found.empty())
            throw RenderError(RenderError::BadInput, options.ifsFile + ": no entry " + quotedText(options.entryName)
                                                         + "; its entries: " + entryNames(entries));
        if (found.size() > 1)
            throw RenderError(RenderError::BadInput, options.ifsFile + ": " + grouped(found.size())
                                                         + " entries are called " + quotedText(entries[found.front()].name)
                                                         + " (numbers " + entryNumbers(found)
                                                         + " in --list); choose one with --entry K");
        entry = &entries[found.front()];
    } else if (entries.size() == 1) {
        entry = &entries.front();
    } else {
        throw RenderError(RenderError::BadInput, options.ifsFile + ": holds " + grouped(entries.size())
                                                     + " entries, choose one with --name or --entry: " + entryNames(entries));
    }
    if (entry->threeD)
        throw RenderError(RenderError::BadInput, options.ifsFile + ":" + std::to_string(entry->line) + ": entry "
                                                     + quotedText(entry->name) + " is 3-D; only 2-D entries can be drawn");
    subject.name = entry->name;
    const std::size_t number = std::size_t(entry - entries.data()) + 1;
    for (const std::vector<std::size_t> &same : sameNamedEntries(entries))
        if (std::find(same.begin(), same.end(), number - 1) != same.end())
            subject.sharedNameNumber = number;
    try {
        subject.maps = ifsMaps(*entry, options.ifsFile, warnings);
    } catch (const IfsError &error) {
        throw RenderError(RenderError::BadInput, error.what());
    }
    return subject;
}

bool drawsAsWindow(const RenderOptions &options)
{
    // renderRun counts points in 32 bits, as the window does.
    return options.shading == Shading::Plain && options.colouring == Colouring::Green
           && !options.view && !options.fit && options.points <= std::uint64_t(std::numeric_limits<std::int32_t>::max())
           && options.chains.value_or(1) == 1 && supersampleOf(options) == 1;
}

std::uint32_t chainCount(const RenderOptions &options)
{
    return drawsAsWindow(options) ? 1 : options.chains.value_or(DefaultChains);
}

std::uint64_t seedOf(const RenderOptions &options)
{
    return options.seed.value_or(LcgRandom::StartState);
}

RunPlan runPlanOf(const RenderOptions &options)
{
    RunPlan plan;
    plan.output = options.output;
    plan.threads = options.threads;
    plan.simd = options.simd;
    plan.memory = options.memory;
    plan.checkpoint = options.checkpoint;
    plan.checkpointEvery = options.checkpointEvery;
    plan.quiet = options.quiet;
    return plan;
}

std::uint64_t memoryOf(const RunPlan &plan)
{
    return plan.memory.value_or(availableMemory() / 2);
}

namespace {

// PictureShader::cellReach() for the options. Making the stages to ask them takes a few
// milliseconds, and planning the bands asks it for every band height it tries: the last answer is
// kept.
int cellReachOf(const PictureSpec &spec)
{
    struct Asked
    {
        ShadingSettings settings;
        int reach;
    };
    thread_local std::optional<Asked> last;
    const ShadingSettings &settings = spec.shading;
    if (!last || last->settings.shading != settings.shading || last->settings.supersample != settings.supersample
        || !(last->settings.estimator == settings.estimator) || last->settings.filterRadius != settings.filterRadius)
        last = Asked{settings, PictureShader::cellReach(settings)};
    return last->reach;
}

} // namespace

std::uint64_t heldCellRows(const PictureSpec &spec, int rows)
{
    const std::uint64_t supersample = std::uint64_t(spec.shading.supersample);
    const std::uint64_t gridRows = std::uint64_t(spec.height) * supersample;
    if (rows >= spec.height)
        return gridRows;
    const std::uint64_t reach = std::uint64_t(cellReachOf(spec));
    return std::min(gridRows, std::uint64_t(std::max(rows, 1)) * supersample + 2 * reach);
}

namespace {

// The buffers of one thread shading a band of `rows` rows, up to BandRows rows at a time: their
// cells estimated, with the rows the filter reads beyond them, and the estimator's mask of the
// cells a kernel may spread onto, a few rows wider still; the filter's sums along those rows, a
// float a pixel; the pixels; and their samples. A float for the hits, and one for the colour with
// --colour maps.
std::uint64_t shaderBytes(const PictureSpec &spec, int rows)
{
    if (spec.windowWay)
        return 0;
    const std::uint64_t width = std::uint64_t(spec.width);
    const std::uint64_t supersample = std::uint64_t(spec.shading.supersample);
    const std::uint64_t columns = width * supersample;
    const CellKind kind = Accumulator::kindFor(spec.shading.shading, spec.colouring);
    const std::uint64_t reach = std::uint64_t(cellReachOf(spec));
    const std::uint64_t floats = kind == CellKind::CountsAndShades ? 2 : 1;
    const std::uint64_t shadedRows = std::uint64_t(std::min(rows, PictureShader::BandRows));
    const std::uint64_t cellRows = shadedRows * supersample + 2 * reach;
    const std::uint64_t mask = spec.shading.shading == Shading::Log ? (cellRows + 2 * reach) * columns : 0;
    return (cellRows * columns * floats + mask + cellRows * width * floats + shadedRows * width * floats) * sizeof(float)
           + shadedRows * spec.rowBytes();
}

} // namespace

std::uint64_t bandBytes(const PictureSpec &spec, int rows)
{
    rows = std::clamp(rows, 1, spec.height);
    const std::uint64_t width = std::uint64_t(spec.width);
    // The PNG writer's row and the one it is filled from.
    const std::uint64_t pngRows = 2 * spec.rowBytes();
    if (spec.windowWay) {
        // The band's pixels, and a row of hits for the tone map.
        return std::uint64_t(rows) * width * sizeof(std::uint32_t) + width * sizeof(float) + pngRows;
    }
    const std::uint64_t columns = width * std::uint64_t(spec.shading.supersample);
    const CellKind kind = Accumulator::kindFor(spec.shading.shading, spec.colouring);
    const std::uint64_t cells = heldCellRows(spec, rows) * columns * Accumulator::bytesPerCell(kind)
                                + (rows < spec.height ? columns * sizeof(std::uint64_t) : 0);
    // The passes through the maps, and the bits of the cells each reached.
    const std::uint64_t passes = estimatesFromMaps(spec)
                                     ? heldCellRows(spec, rows) * columns * MapPasses::BytesPerCell
                                           + heldCellRows(spec, rows) * columns / 8
                                     : 0;
    return cells + passes + shaderBytes(spec, rows) + pngRows;
}

int shadingThreads(const PictureSpec &spec, const RunPlan &plan, const BandPlan &bands)
{
    const int wanted = std::min(drawingThreads(plan), (bands.rows + PictureShader::BandRows - 1) / PictureShader::BandRows);
    const std::uint64_t used = bandBytes(spec, bands.rows);
    const std::uint64_t each = shaderBytes(spec, bands.rows);
    const std::uint64_t memory = memoryOf(plan);
    if (wanted <= 1 || each == 0 || used >= memory)
        return 1;
    return int(std::min<std::uint64_t>(std::uint64_t(wanted), 1 + (memory - used) / each));
}

std::uint64_t threadCopyBytes(const PictureSpec &spec, const RunPlan &plan)
{
    if (spec.windowWay)
        return 0;
    const std::uint64_t columns = std::uint64_t(spec.width) * std::uint64_t(spec.shading.supersample);
    const CellKind kind = Accumulator::kindFor(spec.shading.shading, spec.colouring);
    return std::uint64_t(drawingThreads(plan) - 1) * heldCellRows(spec, spec.height) * columns
           * Accumulator::bytesPerCell(kind);
}

bool cellsPerThread(const PictureSpec &spec, const RunPlan &plan, const BandPlan &bands)
{
    const std::uint64_t shaders =
        std::uint64_t(shadingThreads(spec, plan, bands) - 1) * shaderBytes(spec, spec.height);
    return bands.count == 1 && drawingThreads(plan) > 1 && !spec.windowWay
           && bandBytes(spec, spec.height) + shaders + threadCopyBytes(spec, plan) <= memoryOf(plan);
}

std::uint64_t pictureBytes(const PictureSpec &spec)
{
    return bandBytes(spec, spec.height);
}

BandPlan planBands(const PictureSpec &spec, const RunPlan &plan)
{
    const std::uint64_t memory = memoryOf(plan);
    const std::uint64_t columns = std::uint64_t(spec.width) * std::uint64_t(spec.shading.supersample);
    // A band's cells are indexed in 32 bits, however much memory there is.
    const auto fits = [&](int rows) {
        return bandBytes(spec, rows) <= memory
               && (spec.windowWay || heldCellRows(spec, rows) * columns <= Accumulator::MaxCells);
    };
    if (fits(spec.height))
        return {spec.height, 1};
    if (estimatesFromMaps(spec) && heldCellRows(spec, spec.height) * columns > Accumulator::MaxCells)
        throw RenderError(RenderError::BadInput, "--estimator maps draws the whole picture at once, and a " + sizeOf(spec)
                                                     + " picture with --supersample "
                                                     + std::to_string(spec.shading.supersample)
                                                     + " has more than 2^32 cells; choose a smaller --size or "
                                                       "--supersample, or the kernel estimator (--estimator R)");
    if (estimatesFromMaps(spec))
        throw RenderError(RenderError::BadInput, "the estimate from the maps (--estimator maps, the default for a "
                                                     "picture of up to 2^26 cells, such as 5120x2880 with "
                                                     "--supersample 2) needs the whole picture in memory at once: a "
                                                     + sizeOf(spec) + " picture with --supersample "
                                                     + std::to_string(spec.shading.supersample) + " needs a --memory of "
                                                     + byteSize(bandBytes(spec, spec.height))
                                                     + "; the kernel estimator (--estimator 4) draws it in bands within less");
    if (!fits(1)) {
        if (bandBytes(spec, 1) <= memory)
            throw RenderError(RenderError::BadInput, "--size " + sizeOf(spec) + " with --supersample "
                                                         + std::to_string(spec.shading.supersample)
                                                         + " makes rows of more than 2^32 cells; choose a smaller --supersample");
        throw RenderError(RenderError::BadInput, "--memory: " + byteSize(memory) + " is too small for a "
                                                     + sizeOf(spec) + " picture, whose thinnest band needs "
                                                     + byteSize(bandBytes(spec, 1)));
    }
    // The most rows that fit: fits(low) holds, fits(high) does not.
    int low = 1;
    int high = spec.height;
    while (high - low > 1) {
        const int middle = low + (high - low) / 2;
        (fits(middle) ? low : high) = middle;
    }
    // As few bands, of rows as even as can be.
    const int count = (spec.height + low - 1) / low;
    const int rows = (spec.height + count - 1) / count;
    return {rows, (spec.height + rows - 1) / rows};
}

namespace {

// The part of the --palette word, and whether it names a palette file rather than a palette.
PalettePart palettePartOf(const RenderOptions &options)
{
    const std::optional<PalettePart> part = parsePalettePart(options.palette);
    if (!part)
        throw RenderError(RenderError::BadInput, "--palette: '" + options.palette + "' is no palette");
    return *part;
}

bool namesPaletteFile(const RenderOptions &options)
{
    return options.colouring == Colouring::ByMap && !Palette::named(palettePartOf(options).name);
}

} // namespace

std::vector<ColourF> readPaletteFile(const RenderOptions &options)
{
    const std::string name = palettePartOf(options).name;
    if (name.find('/') == std::string::npos && name.find('.') == std::string::npos) {
        std::string names;
        for (const std::string &known : Palette::names())
            names += (names.empty() ? "" : ", ") + known;
        throw RenderError(RenderError::BadInput, "--palette: '" + name + "' is none of " + names
                                                     + ", nor a GIMP palette file (FILE.gpl)");
    }
    // A file named by a recipe of an earlier version, which holds no colours of it, is told as
    // the recipe's.
    const std::string whose = options.paletteFromRecipe ? options.recipeFile + ": its recipe's --palette: " : "";
    try {
        std::ifstream in = openInputFile(name);
        return Palette::fromGimpPalette(in, name).colours();
    } catch (const InputFileError &error) {
        throw RenderError(RenderError::BadInput, whose + error.what());
    } catch (const PaletteError &error) {
        throw RenderError(RenderError::BadInput, whose + error.what());
    }
}

Palette loadPalette(const RenderOptions &options)
{
    if (options.colouring == Colouring::Green)
        return Palette::single(toColourF(PlotColour));
    const PalettePart part = palettePartOf(options);
    if (std::optional<Palette> named = Palette::named(part.name))
        return named->part(part.from, part.to);
    return Palette::fromColours(options.paletteColours ? *options.paletteColours : readPaletteFile(options))
        .part(part.from, part.to);
}

std::unique_ptr<Picture> drawPicture(const PictureSpec &spec, const RunPlan &plan, const Palette &palette,
                                     const std::function<void(std::uint64_t)> &progress,
                                     const std::function<void()> &drawingStarts,
                                     const std::function<void(int, int)> &bandStarts,
                                     const std::function<void()> &estimatingStarts)
{
    const BandPlan bands = planBands(spec, plan);
    const std::uint64_t bytes =
        bandBytes(spec, bands.rows) + (cellsPerThread(spec, plan, bands) ? threadCopyBytes(spec, plan) : 0);
    const std::uint64_t memory = physicalMemory();
    if (bytes > memory)
        throw RenderError(RenderError::RunTime, "a " + sizeOf(spec) + " picture needs " + byteSize(bytes)
                                                    + " of memory, more than this machine's " + byteSize(memory));
    try {
        return spec.windowWay
                   ? drawLikeTheWindow(spec, palette, bands, progress, drawingStarts, bandStarts)
                   : drawChainsPicture(spec, plan, palette, bands, progress, drawingStarts, bandStarts,
                                       estimatingStarts);
    } catch (const std::bad_alloc &) {
        throw RenderError(RenderError::RunTime, notEnoughMemory(spec, bytes));
    }
}

namespace {

// An entry's name as part of a file name: what a file name may not hold, or a shell or another
// system would stumble on (control characters, / \ : * ? " < > | and blanks), becomes _, and so
// does a . or - at its start.
std::string safeFileName(const std::string &name)
{
    std::string safe;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        safe += byte < 0x20 || byte == 0x7F || std::string_view("/\\:*?\"<>| ").find(c) != std::string_view::npos
                    ? '_'
                    : c;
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

// What a picture will take, measured on a short run of it: the picture squeezed into at most
// PlanRows rows of its width (its whole view, stretched), with at most PlanPoints points, drawn,
// shaded and encoded as PNG rows that are thrown away. The drawing's rate is taken to hold for all
// the points of every band, and the set-up's and the rows' costs for every row.
constexpr std::uint64_t PlanPoints = std::uint64_t(1) << 22;
// Pictures of this many pixels and more (16384x16384) are said to take long before they start.
constexpr std::uint64_t LargePixels = std::uint64_t(1) << 28;
constexpr int PlanRows = 256;

struct PlanTime
{
    double setUp = 0;    // a band's, all its rows
    double drawing = 0;  // a band's, all the points
    double rows = 0;     // the picture's rows shaded and written
    std::uint64_t probePoints = 0;
    int probeRows = 0;
    int bands = 1;

    double total() const { return bands * (setUp + drawing) + rows; }
};

PlanTime measurePlan(const PictureSpec &spec, const RunPlan &plan, const BandPlan &bands, const Palette &palette)
{
    using Clock = std::chrono::steady_clock;
    const auto seconds = [](Clock::time_point from, Clock::time_point to) {
        return std::chrono::duration<double>(to - from).count();
    };
    PictureSpec probe = spec;
    probe.height = std::min(bands.rows, PlanRows);
    probe.points = std::min(spec.points, PlanPoints);
    RunPlan probePlan = plan;
    probePlan.checkpoint.clear();
    // The view of the whole picture, so that the probe's band is a band of it.
    if (!probe.view && !(spec.subject.preset && !spec.fit)) {
        const PixelView whole = pixelViewOf(spec);
        probe.view = {whole.left, whole.top - double(spec.height) / whole.perUnitY,
                      whole.left + double(spec.width) / whole.perUnitX, whole.top};
        probe.stretch = true;
    }
    const Clock::time_point start = Clock::now();
    Clock::time_point drawing = start;
    std::unique_ptr<Picture> picture =
        drawPicture(probe, probePlan, palette, {}, [&drawing] { drawing = Clock::now(); });
    const Clock::time_point drawn = Clock::now();
    PngFile::encodeToNowhere(picture->width(), picture->height(),
                             spec.shading.tone.transparent ? PngFile::Rgba : PngFile::Rgb, spec.shading.tone.depth,
                             [&picture](int y, std::uint8_t *samples) { picture->row(y, samples); });
    picture.reset();
    const double perRow = seconds(drawn, Clock::now()) / probe.height;
    PlanTime time;
    time.probePoints = probe.points;
    time.probeRows = probe.height;
    time.bands = bands.count;
    time.setUp = seconds(start, drawing) * bands.rows / probe.height;
    time.drawing = probe.points > 0 ? seconds(drawing, drawn) * double(spec.points) / double(probe.points) : 0;
    time.rows = perRow * spec.height;
    return time;
}

std::string durationText(double seconds)
{
    char text[32];
    if (seconds < 120)
        std::snprintf(text, sizeof text, "%.2g s", seconds);
    else if (seconds < 7200)
        std::snprintf(text, sizeof text, "%.1f min", seconds / 60);
    else
        std::snprintf(text, sizeof text, "%.1f h", seconds / 3600);
    return text;
}

// What the picture would take, printed to `out`: its size and cells, the estimator, the bands and
// memory, and the time.
int printPlan(const PictureSpec &spec, const RunPlan &plan, const BandPlan &bands, const Palette &palette,
              std::FILE *out)
{
    const PlanTime time = measurePlan(spec, plan, bands, palette);
    const std::uint64_t supersample = std::uint64_t(spec.shading.supersample);
    const std::uint64_t cells = std::uint64_t(spec.width) * std::uint64_t(spec.height) * supersample * supersample;
    std::fprintf(out, "picture    %dx%d pixels, %llux%llu cells a pixel: %llu cells; %s shading, %s\n",
                 spec.width, spec.height, static_cast<unsigned long long>(supersample),
                 static_cast<unsigned long long>(supersample), static_cast<unsigned long long>(cells),
                 spec.shading.shading == Shading::Log ? "log" : "plain",
                 spec.colouring == Colouring::ByMap ? "coloured by the maps" : "green");
    std::fprintf(out, "points     %llu, in %s on %d thread%s\n", static_cast<unsigned long long>(spec.points),
                 spec.windowWay ? "one run, the window's way" : (std::to_string(spec.chains) + " chains").c_str(),
                 plan.threads, plan.threads == 1 ? "" : "s");
    if (spec.shading.shading == Shading::Log) {
        const EstimatorSettings &estimator = spec.shading.estimator;
        char settings[96];
        std::snprintf(settings, sizeof settings, "the kernel, --estimator %g,%g,%g", estimator.radius,
                      estimator.minimum, estimator.curve);
        std::fprintf(out, "estimator  %s\n", estimator.fromMaps ? "from the maps, --estimator maps" : settings);
    }
    std::fprintf(out, "memory     %s in %d band%s of up to %d rows (--memory %s)\n",
                 byteSize(bandBytes(spec, bands.rows)).c_str(), bands.count, bands.count == 1 ? "" : "s",
                 bands.rows, byteSize(memoryOf(plan)).c_str());
    const std::string each = bands.count == 1 ? "" : " in each of the " + std::to_string(bands.count) + " bands";
    std::fprintf(out, "time       about %s: %s to set up and %s drawing%s, %s shading and writing the rows "
                      "(measured on %llu points and %d rows)\n",
                 durationText(time.total()).c_str(), durationText(time.setUp).c_str(),
                 durationText(time.drawing).c_str(), each.c_str(), durationText(time.rows).c_str(),
                 static_cast<unsigned long long>(time.probePoints), time.probeRows);
    if (std::fflush(out) != 0)
        throw RenderError(RenderError::RunTime, std::string("standard output: ") + std::strerror(errno));
    return 0;
}

// Every 2-D entry of the file, one picture after another. One that fails is named, and the rest
// are drawn: the status is 1 when any failed.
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

int run(const RenderOptions &asked, std::FILE *out, std::FILE *err)
{
    if (!asked.listFile.empty()) {
        const std::vector<IfsEntry> entries = readEntries(asked.listFile);
        for (const std::vector<std::size_t> &same : sameNamedEntries(entries))
            std::fprintf(err, "zarnik1-render: %s: warning: entries %s share the name %s; choose one with --entry K\n",
                         asked.listFile.c_str(), entryNumbers(same).c_str(), quotedText(entries[same.front()].name).c_str());
        const int width = int(std::to_string(entries.size()).size());
        for (std::size_t k = 0; k < entries.size(); ++k)
            std::fprintf(out, "%*zu  %s\n", width, k + 1, listedName(entries[k]).c_str());
        if (std::fflush(out) != 0)
            throw RenderError(RenderError::RunTime, std::string("standard output: ") + std::strerror(errno));
        return 0;
    }

    if (asked.allEntries)
        return runAll(asked, out, err);

    if (!asked.checkpoint.empty() && drawsAsWindow(asked))
        throw RenderError(RenderError::BadInput,
                          "--checkpoint: this picture is the window's, drawn in one run that cannot stop and go on; "
                          "give --chains to draw it in chains that can");
    // From the start, so that a stop asked for while the picture is set up is not lost.
    std::optional<StopSignals> stopSignals;
    if (!asked.checkpoint.empty())
        stopSignals.emplace();

    ProgressBar bar(err, !asked.quiet);
    bar.phase("setting up");
    std::vector<std::string> warnings;
    const Subject subject = loadSubject(asked, warnings);
    RenderOptions options = settleEstimator(asked, subject);
    // A palette file is read once, here: the picture is coloured with what was read, and its
    // recipe holds the same colours.
    if (namesPaletteFile(options) && !options.paletteColours)
        options.paletteColours = readPaletteFile(options);
    const PictureSpec spec = pictureOf(options, subject);
    const RunPlan plan = runPlanOf(options);
    // Before drawing, so that a --memory too small for the picture costs no time.
    const BandPlan bands = planBands(spec, plan);
    if (bands.count > ManyBands) {
        const int fewer = (spec.height + ManyBands / 4 - 1) / (ManyBands / 4);
        std::fprintf(err,
                     "zarnik1-render: warning: the picture is drawn in %d bands, each drawing all the points again; "
                     "%d bands would need a --memory of %s\n",
                     bands.count, (spec.height + fewer - 1) / fewer, byteSize(bandBytes(spec, fewer)).c_str());
    }
    for (const std::string &warning : warnings)
        std::fprintf(err, "zarnik1-render: %s\n", warning.c_str());
    // A log picture whose density is not estimated from the maps, which the user did not ask
    // for: the picture is grainier at few points than the same picture smaller would be.
    if (spec.shading.shading == Shading::Log && !asked.estimator && !asked.quiet && !estimatesFromMaps(spec))
        std::fprintf(err, "zarnik1-render: note: the density is estimated with the kernel (--estimator 4,0,0.7), "
                          "not from the maps: %s\n",
                     kernelByDefaultBecause(spec).c_str());

    if (options.dryRun)
        return printPlan(spec, plan, bands, loadPalette(options), out);

    // Before drawing, so that an output that cannot be written costs no time.
    std::optional<PngFile> file;
    try {
        file.emplace(plan.output, spec.shading.tone.transparent ? PngFile::Rgba : PngFile::Rgb, spec.shading.tone.depth);
    } catch (const OutputFile::Error &error) {
        throw RenderError(error.kind() == OutputFile::Error::BadName ? RenderError::BadInput : RenderError::RunTime,
                          error.what());
    }

    const Palette palette = loadPalette(options);
    // A picture this large takes long whatever its points: how long is said before it starts.
    if (!plan.quiet && std::uint64_t(spec.width) * std::uint64_t(spec.height) >= LargePixels) {
        const PlanTime time = measurePlan(spec, plan, bands, palette);
        std::fprintf(err, "zarnik1-render: note: a %dx%d picture in %d band%s of up to %d rows within %s: about %s "
                          "to draw and write (--dry-run says more)\n",
                     spec.width, spec.height, bands.count, bands.count == 1 ? "" : "s", bands.rows,
                     byteSize(bandBytes(spec, bands.rows)).c_str(), durationText(time.total()).c_str());
    }
    // In bands, every band draws all the points and writes its own rows: the bar's drawing counts
    // the points of all bands and its writing the rows of the whole picture, each phase going on
    // where the band before left it, so that its rate and time left are the whole picture's.
    std::uint64_t bandsDone = 0;
    std::string band;
    bool writing = false;
    const auto enter = [&bar, &band, &writing](const char *phase, const char *unit = "", std::uint64_t total = 0) {
        bar.phase(phase, unit, total);
        if (!band.empty())
            bar.label(band);
        writing = std::strcmp(phase, "writing") == 0;
    };
    const std::uint64_t allPoints = spec.points * std::uint64_t(bands.count);
    if (!plan.checkpoint.empty())
        checkCheckpointName(options);
    std::unique_ptr<Picture> picture = drawPicture(
        spec, plan, palette,
        [&bar, &bandsDone, &spec](std::uint64_t done) { bar.update(bandsDone * spec.points + done); },
        [&enter, allPoints] { enter("drawing", "points", allPoints); },
        [&enter, &band, &bandsDone, allPoints](int number, int count) {
            bandsDone = std::uint64_t(number - 1);
            band = "band " + std::to_string(number) + "/" + std::to_string(count);
            enter("drawing", "points", allPoints);
        },
        [&enter] { enter("estimating"); });
    bar.update(bandsDone * spec.points + spec.points);
    const ToneSettings &tone = spec.shading.tone;
    if (tone.transparent) {
        const double top = tone.depth == 16 ? 65535 : 255;
        const auto sample = [top](double value) { return std::uint16_t(std::floor(value * top + 0.5)); };
        file->setBackground(sample(tone.background.red), sample(tone.background.green), sample(tone.background.blue));
    }
    const std::vector<PngFile::Text> texts{
        {"Software", "zarnik1-render " ZARNIK_VERSION},
        {"Description", spec.recipe(), true},
    };
    enter("writing", "rows", std::uint64_t(picture->height()));
    try {
        // In bands the rows draw the bands after the first as they are asked for.
        file->write(
            picture->width(), picture->height(), texts, [&picture](int y, std::uint8_t *rgb) { picture->row(y, rgb); },
            [&bar, &enter, &writing, &picture](int rows) {
                // The rows are shaded as they are written; a band drawn for them interrupts.
                if (!writing)
                    enter("writing", "rows", std::uint64_t(picture->height()));
                bar.update(std::uint64_t(rows));
            });
    } catch (const OutputFile::Error &error) {
        throw RenderError(RenderError::RunTime, error.what());
    } catch (const std::bad_alloc &) {
        throw RenderError(RenderError::RunTime, notEnoughMemory(spec, bandBytes(spec, bands.rows)));
    }
    picture->finished();
    return 0;
}
