#include "pictures.h"

#include "accumulator.h"
#include "bandsurface.h"
#include "cellmemory.h"
#include "chainrender.h"
#include "imagesurface.h"
#include "lcgrandom.h"
#include "mappasses.h"
#include "memoryplan.h"
#include "options.h"
#include "pictureshader.h"
#include "presetcatalogue.h"
#include "renderer.h"
#include "resumable.h"
#include "systemfacts.h"
#include "tonemap.h"
#include "updown.h"
#include "windowservices.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <optional>

namespace {

// The window's refresh period, so that the run is the window's down to its stretches.
class WindowSpinner : public UpDownControl
{
public:
    std::int32_t Value() const override { return 0; }
    std::int32_t Increment() const override { return RefreshPeriod; }
};

// No window: every pump only reports how far the run has got.
class NoWindow : public WindowServices
{
public:
    NoWindow(const RenderState &state, DrawingObserver &observer)
        : m_state(state)
        , m_observer(observer)
    {
    }
    void Refresh() override { }
    bool DoEvents() override
    {
        m_observer.pointsDrawn(std::uint64_t(m_state.pointIndex));
        return true;
    }

private:
    const RenderState &m_state;
    DrawingObserver &m_observer;
};

// The window's surface holds white and the plotting green only: the green is a hit.
class SurfacePicture : public Picture
{
public:
    SurfacePicture(int width, int height, const PictureDescription &description, const Palette &palette)
        : m_surface(width, height)
        , m_tone(Shading::Plain, description.shading.tone, palette, 1, 1)
        , m_hits(std::size_t(width))
    {
    }
    ImageSurface &surface() { return m_surface; }

    int width() const override { return m_surface.width(); }
    int height() const override { return m_surface.height(); }
    void row(int y, std::uint8_t *samples) override
    {
        // The surface's pixels as it keeps them, 0xffRRGGBB: a row of a poster is read at once.
        const std::uint32_t *const pixels = m_surface.bits() + std::size_t(y) * std::size_t(m_surface.stride());
        constexpr std::uint32_t Plot = packedRgb(PlotColour) & 0xffffff;
        for (int x = 0; x < m_surface.width(); ++x)
            m_hits[std::size_t(x)] = (pixels[x] & 0xffffff) == Plot ? 1.0f : 0.0f;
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

    BandedSurfacePicture(const PictureDescription &description, const Palette &palette, const BandPlan &bands,
                         Drawing draw, DrawingObserver &observer)
        : m_width(description.width)
        , m_height(description.height)
        , m_bands(bands)
        , m_draw(std::move(draw))
        , m_observer(observer)
        , m_tone(Shading::Plain, description.shading.tone, palette, 1, 1)
        , m_hits(std::size_t(description.width))
    {
    }

    // Draws band `band`, from 0, in place of the one before; the first band drawn tells the
    // observer that the drawing starts, once its memory is had.
    void drawBand(int band, bool first = false)
    {
        m_surface.reset();
        m_surface = std::make_unique<BandSurface>(m_width, m_height, band * m_bands.rows, m_bands.rows);
        m_band = band;
        if (first)
            m_observer.drawingStarts();
        m_observer.bandStarts(band + 1, m_bands.count);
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
    DrawingObserver &m_observer;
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
    // The estimate from the maps of the whole picture's cells, when the picture asks for it.
    using MapEstimate = std::function<std::unique_ptr<MapPasses>(const Accumulator &)>;

    ShadedPicture(const PictureDescription &description, int threads, const BandPlan &bands, const Palette &palette,
                  double densityScale, CellsFill draw, MapEstimate estimateFromMaps, DrawingObserver &observer,
                  bool keepsMemory, bool shadesWhenRead)
        : m_description(description)
        , m_settings(description.shading)
        , m_threads(threads)
        , m_bands(bands)
        , m_palette(palette)
        , m_densityScale(densityScale)
        , m_draw(std::move(draw))
        , m_estimateFromMaps(std::move(estimateFromMaps))
        , m_observer(observer)
        , m_keepsMemory(keepsMemory)
        , m_shadesWhenRead(shadesWhenRead)
    {
    }

    // Draws band `band`, from 0, in place of the one before; the first band drawn tells the
    // observer that the drawing starts, once its memory is had.
    void drawBand(int band, bool first = false)
    {
        m_shader.reset();
        m_passes.reset();
        m_cells.reset();
        m_cells = bandCells(m_description, m_bands, band);
        m_band = band;
        m_bandEnd = std::min(m_description.height, (band + 1) * m_bands.rows);
        if (first)
            m_observer.drawingStarts();
        if (m_bands.count > 1)
            m_observer.bandStarts(band + 1, m_bands.count);
        m_draw(*m_cells, band);
        m_rows = 0;
        if (!m_shadesWhenRead)
            makeShader();
    }

    int width() const override { return m_description.width; }
    int height() const override { return m_description.height; }
    void row(int y, std::uint8_t *samples) override
    {
        if (y / m_bands.rows != m_band)
            drawBand(y / m_bands.rows);
        if (!m_shader)
            makeShader();
        const std::size_t bytes = m_shader->rowBytes();
        if (y < m_first || y >= m_first + m_rows) {
            m_first = y;
            // Never beyond the band: the cells of the next are not drawn yet.
            m_rows = std::min(m_threads * PictureShader::BandRows, m_bandEnd - y);
            m_shaded.resize(std::size_t(m_rows) * bytes);
            m_shader->shadeRows({m_first, m_rows}, m_shaded.data(), m_threads);
        }
        std::copy_n(m_shaded.data() + std::size_t(y - m_first) * bytes, bytes, samples);
    }

private:
    // The estimate from the maps, where the picture takes it, and the shader of the band's cells.
    void makeShader()
    {
        if (m_estimateFromMaps)
            m_passes = m_estimateFromMaps(*m_cells);
        // The drawing threads' copies of the cells that the passes did not take over are done with,
        // unless a next picture of the same size takes them.
        if (!m_keepsMemory)
            CellMemory::release();
        m_shader = std::make_unique<PictureShader>(*m_cells, m_description.width, m_description.height, m_settings,
                                                   m_palette, m_densityScale, m_passes.get());
    }

    // A copy: the picture may outlive the description it was drawn from.
    const PictureDescription m_description;
    ShadingSettings m_settings;
    int m_threads;
    BandPlan m_bands;
    Palette m_palette;
    double m_densityScale;
    CellsFill m_draw;
    MapEstimate m_estimateFromMaps;
    DrawingObserver &m_observer;
    bool m_keepsMemory;
    bool m_shadesWhenRead;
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
void drawWindowRun(const PictureDescription &description, DrawingSurface &surface, DrawingObserver &observer)
{
    MapSet maps;
    std::optional<EntryDrawing> entry;
    if (description.subject.preset) {
        applyPreset(*description.subject.preset, maps, surface);
    } else {
        applyEntry(description.maps, description.width, description.height, surface);
        entry.emplace(description.maps);
    }
    RenderState state;
    NoWindow window(state, observer);
    WindowSpinner spinner;
    LcgRandom random(description.seed);
    renderRun(std::int32_t(description.points), {maps, state, surface, window, spinner, random, &entry});
}

std::unique_ptr<Picture> drawLikeTheWindow(const PictureDescription &description, const Palette &palette,
                                           const BandPlan &bands, DrawingObserver &observer)
{
    if (bands.count > 1) {
        // The drawing runs again for every band, long after this call: it keeps its own copies.
        auto picture = std::make_unique<BandedSurfacePicture>(
            description, palette, bands,
            [description, &observer](DrawingSurface &surface) { drawWindowRun(description, surface, observer); },
            observer);
        picture->drawBand(0, true);
        return picture;
    }
    auto picture = std::make_unique<SurfacePicture>(description.width, description.height, description, palette);
    observer.drawingStarts();
    drawWindowRun(description, picture->surface(), observer);
    return picture;
}

// What turns a pixel's hits into the density the tone map takes: 1 is the mean density of the
// points over the square around the attractor, so that neither the number of points nor the size
// nor the view changes how dense a part looks. Where the attractor's densest parts are less dense
// than the tone map's full colour (an attractor that fills an area is a few times its square's
// mean at most), the scale is raised so that they reach it.
double densityScale(const PictureDescription &description, const PixelView &pixels)
{
    if (description.points == 0)
        return 1;
    const PlaneBox box = attractorBox(description.maps, description.seed);
    const double side = std::max(box.xMax - box.xMin, box.yMax - box.yMin);
    const double pixelsPerUnitArea = pixels.perUnitX * pixels.perUnitY;
    // An attractor of one point: its square is a pixel.
    const double squareArea = side > 0 && std::isfinite(side) ? side * side : 1 / pixelsPerUnitArea;
    const double densest = densestDensity(description.maps, description.seed, box);
    const double raise = densest < ToneMap::FullDensity ? ToneMap::FullDensity / densest : 1;
    return squareArea * pixelsPerUnitArea / double(description.points) * raise;
}

// The estimate from the maps moves the hits in the picture through the maps, and misses what they
// would bring in from parts outside it: a view that cuts the attractor gets an error, not a
// picture dimmed near its sides.
void requireWholeAttractor(const PictureDescription &description, const PixelView &view)
{
    if (description.holdsAttractor(view))
        return;
    const PlaneBox box = attractorBox(description.maps, description.seed);
    char spans[160];
    std::snprintf(spans, sizeof spans, "x from %g to %g, y from %g to %g", box.xMin, box.xMax, box.yMin, box.yMax);
    throw RenderError(RenderError::BadInput,
                      "--estimator maps needs the whole attractor in the picture, which spans " + std::string(spans)
                          + "; this view cuts it (the kernel estimator, --estimator R, draws any view)");
}

// How a picture's chains choose their maps: a preset by the window's rule, as the window does.
MapChoice mapChoiceOf(const PictureDescription &description)
{
    return description.subject.preset ? MapChoice::windowRule(description.maps.probabilities)
                                      : MapChoice::proportional(description.maps.probabilities);
}

std::unique_ptr<Picture> drawChainsPicture(const PictureDescription &description, const RunPlan &plan,
                                           const Palette &palette, const BandPlan &bands, DrawingObserver &observer)
{
    const std::shared_ptr<CheckpointKeeper> keeper
        = plan.checkpoint.empty() ? nullptr : std::make_shared<CheckpointKeeper>(description, plan, bands);
    // Every band draws all the points again, long after this call: the drawing keeps its own
    // copies of what it reads.
    auto drawer = std::make_shared<const CellDrawer>(description, plan, bands, observer, keeper);
    const CellsFill fill = [drawer, all = ChainRange{0, description.chains}](Accumulator &cells, int band) {
        drawer->draw(cells, band, all);
    };
    std::unique_ptr<Picture> picture
        = shadedPicture(description, plan, palette, bands, fill, observer, keeper ? keeper->firstBand() : 0);
    if (keeper)
        return std::make_unique<CheckpointedPicture>(std::move(picture), keeper);
    return picture;
}

} // namespace

std::unique_ptr<Picture> drawPicture(const PictureDescription &description, const RunPlan &plan, const Palette &palette,
                                     DrawingObserver *observer)
{
    // An observer that is told everything and does nothing with it.
    static DrawingObserver nobody;
    DrawingObserver &told = observer ? *observer : nobody;
    const BandPlan bands = planBands(description, plan);
    const std::uint64_t bytes = drawingBytes(description, plan, bands);
    // Its grids' memory, kept from the picture before, is cleared on its threads.
    CellMemory::setClearingThreads(drawingThreads(plan));
    const std::uint64_t memory = physicalMemory();
    if (bytes > memory)
        throw RenderError(RenderError::RunTime, "a " + sizeOf(description) + " picture needs " + byteSize(bytes)
                                                    + " of memory, more than this machine's " + byteSize(memory));
    try {
        return description.windowWay ? drawLikeTheWindow(description, palette, bands, told)
                                     : drawChainsPicture(description, plan, palette, bands, told);
    } catch (const std::bad_alloc &) {
        throw RenderError(RenderError::RunTime, notEnoughMemory(description, bytes));
    }
}

std::unique_ptr<Accumulator> bandCells(const PictureDescription &description, const BandPlan &bands, int band)
{
    const int supersample = description.shading.supersample;
    const int columns = description.width * supersample;
    const int rows = description.height * supersample;
    const CellKind kind = Accumulator::kindFor(description.shading.shading, description.colouring);
    if (bands.count == 1)
        return std::make_unique<Accumulator>(columns, rows, kind);
    const int reach = PictureShader::cellReach(description.shading);
    const int first = band * bands.rows * supersample - reach;
    return std::make_unique<Accumulator>(columns, rows, kind, first, bands.rows * supersample + 2 * reach);
}

CellDrawer::CellDrawer(const PictureDescription &description, const RunPlan &plan, const BandPlan &bands,
                       DrawingObserver &observer, std::shared_ptr<CheckpointKeeper> keeper)
    : m_view(supersampledView(description.pixelView(), description.shading.supersample))
    , m_columns(description.width * description.shading.supersample)
    , m_chains(description.chains)
    , m_simd(plan.simd)
    , m_threads(drawingThreads(plan))
    , m_copies(cellsPerThread(description, plan, bands))
    , m_binned(binnedHits(description, plan, bands))
    , m_keeper(std::move(keeper))
    , m_observer(observer)
{
    // The instants of a frame blurred by its motion, each with its share of the points and a seed
    // of its own (the first the picture's seed); else the one instant of the picture.
    if (description.instants.empty()) {
        m_instants.push_back({description.maps, mapChoiceOf(description), description.points, description.seed});
        return;
    }
    const std::uint64_t count = description.instants.size();
    for (std::uint64_t k = 0; k < count; ++k) {
        const IfsMaps &maps = description.instants[std::size_t(k)];
        m_instants.push_back({maps, MapChoice::proportional(maps.probabilities),
                              description.points / count + (k < description.points % count ? 1 : 0),
                              description.seed ^ (k * 0x9E3779B97F4A7C15)});
    }
}

ChainPlan CellDrawer::planOf(const Instant &instant, const Accumulator &cells) const
{
    ChainPlan plan{instant.maps,   instant.choice, m_view,       m_columns, cells.heldRows(),
                   instant.points, m_chains,       instant.seed, m_threads};
    plan.firstRow = cells.firstRow();
    plan.simd = m_simd;
    plan.cellsPerThread = m_copies;
    plan.binnedHits = m_binned;
    return plan;
}

ChainPlan CellDrawer::plan(const Accumulator &cells) const
{
    if (m_instants.size() != 1)
        throw std::logic_error("CellDrawer::plan: a picture of several instants");
    return planOf(m_instants.front(), cells);
}

std::vector<ChainState> CellDrawer::statesFor(const ChainPlan &plan, ChainRange chains, std::uint64_t &others)
{
    std::vector<ChainState> states(plan.chains);
    others = 0;
    for (std::uint32_t j = 0; j < plan.chains; ++j) {
        if (j >= chains.first && j < chains.end)
            continue;
        states[j].started = true;
        states[j].drawn = chainShare(plan, j);
        others += states[j].drawn;
    }
    return states;
}

void CellDrawer::draw(Accumulator &cells, int band, ChainRange chains) const
{
    std::uint64_t drawn = 0;
    for (const Instant &instant : m_instants) {
        const ChainPlan chainPlan = planOf(instant, cells);
        std::uint64_t others = 0;
        std::vector<ChainState> states = statesFor(chainPlan, chains, others);
        const auto progress
            = [this, drawn, others](std::uint64_t done) { m_observer.pointsDrawn(drawn + done - others); };
        if (m_keeper) {
            m_keeper->draw(chainPlan, cells, band, progress);
        } else {
            const std::atomic<bool> never{false};
            drawChains(chainPlan, cells, states, never, progress);
        }
        drawn += instant.points - others;
    }
}

std::unique_ptr<Picture> shadedPicture(const PictureDescription &description, const RunPlan &plan,
                                       const Palette &palette, const BandPlan &bands, CellsFill fill,
                                       DrawingObserver &observer, int first)
{
    const PixelView view = description.pixelView();
    const int supersample = description.shading.supersample;
    ShadedPicture::MapEstimate estimateFromMaps;
    if (description.estimatesFromMaps()) {
        requireWholeAttractor(description, view);
        estimateFromMaps
            = [maps = description.maps, choice = mapChoiceOf(description), view = supersampledView(view, supersample),
               supersample, threads = drawingThreads(plan), &observer](const Accumulator &cells) {
                  observer.estimatingStarts();
                  return std::make_unique<MapPasses>(cells, maps, choice, view, supersample, threads);
              };
    }
    auto picture
        = std::make_unique<ShadedPicture>(description, shadingThreads(description, plan, bands), bands, palette,
                                          densityScale(description, view), std::move(fill), std::move(estimateFromMaps),
                                          observer, plan.keepsMemory && bands.count == 1, plan.shadesWhenRead);
    picture->drawBand(first, true);
    return picture;
}
