#include "render.h"

#include "accumulator.h"
#include "chainrender.h"
#include "formdescription.h"
#include "imagesurface.h"
#include "inputfile.h"
#include "lcgrandom.h"
#include "pictureshader.h"
#include "pngfile.h"
#include "presetcatalogue.h"
#include "progress.h"
#include "recipe.h"
#include "renderer.h"
#include "updown.h"
#include "windowservices.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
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
    SurfacePicture(int width, int height, const RenderOptions &options, const Palette &palette)
        : m_surface(width, height), m_tone(Shading::Plain, options.tone, palette, 1, 1), m_hits(std::size_t(width))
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

// The accumulator's cells, shaded a few bands at a time as the rows are asked for in order.
class ShadedPicture : public Picture
{
public:
    ShadedPicture(const RenderOptions &options, int threads)
        : m_options(options)
        , m_supersample(supersampleOf(options))
        , m_cells(options.width * m_supersample, options.height * m_supersample,
                  Accumulator::kindFor(options.shading, options.colouring))
        , m_threads(threads)
    {
    }
    Accumulator &cells() { return m_cells; }

    // Once every hit is in.
    void shadeWith(const Palette &palette, double densityScale)
    {
        const ShadingSettings settings{m_options.shading, m_supersample, m_options.estimator, m_options.filterRadius,
                                       m_options.tone};
        m_shader = std::make_unique<PictureShader>(m_cells, m_options.width, m_options.height, settings, palette,
                                                   densityScale);
    }

    int width() const override { return m_options.width; }
    int height() const override { return m_options.height; }
    void row(int y, std::uint8_t *samples) override
    {
        const std::size_t bytes = m_shader->rowBytes();
        if (y < m_first || y >= m_first + m_rows) {
            m_first = y;
            m_rows = std::min(m_threads * PictureShader::BandRows, height() - y);
            m_shaded.resize(std::size_t(m_rows) * bytes);
            m_shader->shadeRows(m_first, m_rows, m_shaded.data(), m_threads);
        }
        std::copy_n(m_shaded.data() + std::size_t(y - m_first) * bytes, bytes, samples);
    }

private:
    // A copy: the picture may outlive the options it was drawn from.
    const RenderOptions m_options;
    int m_supersample;
    Accumulator m_cells;
    int m_threads;
    std::unique_ptr<PictureShader> m_shader;
    std::vector<std::uint8_t> m_shaded;
    int m_first = 0;
    int m_rows = 0;
};

std::unique_ptr<Picture> drawLikeTheWindow(const RenderOptions &options, const Subject &subject,
                                           const Palette &palette,
                                           const std::function<void(std::uint64_t)> &progress,
                                           const std::function<void()> &drawingStarts)
{
    auto picture = std::make_unique<SurfacePicture>(options.width, options.height, options, palette);
    if (drawingStarts)
        drawingStarts();
    MapSet maps;
    std::optional<EntryDrawing> entry;
    if (subject.preset) {
        applyPreset(*subject.preset, maps, picture->surface());
    } else {
        applyEntry(subject.maps, options.width, options.height, picture->surface());
        entry.emplace(subject.maps);
    }
    RenderState state;
    NoWindow window(state, progress);
    WindowSpinner spinner;
    LcgRandom random(seedOf(options));
    renderRun(std::int32_t(options.points), {maps, state, picture->surface(), window, spinner, random, &entry});
    return picture;
}

// Threads beyond the processors the program may run on would only take turns on them, adding the
// work of handing hits between them to the drawing's: under taskset -c 0, two threads take 1.3
// times as long as one.
int drawingThreads(const RenderOptions &options)
{
    return std::min(options.threads, processorsAvailable());
}

// What turns a pixel's hits into the density the tone map takes: 1 is the mean density of the
// points over the square around the attractor, so that neither the number of points nor the size
// nor the view changes how dense a part looks.
double densityScale(const RenderOptions &options, const Subject &subject, const PixelView &pixels)
{
    if (options.points == 0)
        return 1;
    const PlaneBox box = attractorBox(subject.maps, seedOf(options));
    const double side = std::max(box.xMax - box.xMin, box.yMax - box.yMin);
    const double pixelsPerUnitArea = pixels.perUnitX * pixels.perUnitY;
    // An attractor of one point: its square is a pixel.
    const double squareArea = side > 0 && std::isfinite(side) ? side * side : 1 / pixelsPerUnitArea;
    return squareArea * pixelsPerUnitArea / double(options.points);
}

std::unique_ptr<Picture> drawChainsPicture(const RenderOptions &options, const Subject &subject,
                                           const Palette &palette,
                                           const std::function<void(std::uint64_t)> &progress,
                                           const std::function<void()> &drawingStarts)
{
    const MapChoice choice = subject.preset ? MapChoice::windowRule(subject.maps.probabilities)
                                            : MapChoice::proportional(subject.maps.probabilities);
    PixelView view;
    if (options.view) {
        const auto &[xMin, yMin, xMax, yMax] = *options.view;
        view = options.stretch ? stretchedView(xMin, yMin, xMax, yMax, options.width, options.height)
                               : centredView(xMin, yMin, xMax, yMax, options.width, options.height);
    } else if (subject.preset) {
        view = presetView(*subject.preset, options.width, options.height);
    } else {
        view = fittedView(subject.maps, seedOf(options), options.width, options.height);
    }
    const int threads = drawingThreads(options);
    auto picture = std::make_unique<ShadedPicture>(options, threads);
    const int supersample = supersampleOf(options);
    const ChainPlan plan{subject.maps,
                         choice,
                         supersampledView(view, supersample),
                         options.width * supersample,
                         options.height * supersample,
                         options.points,
                         chainCount(options),
                         seedOf(options),
                         threads,
                         0,
                         options.simd};
    if (drawingStarts)
        drawingStarts();
    drawChains(plan, picture->cells(), progress);
    picture->shadeWith(palette, densityScale(options, subject, view));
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

std::string gibibytes(std::uint64_t bytes)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f GiB", double(bytes) / double(1ull << 30));
    return text;
}

std::uint64_t physicalMemory()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize)
                                     : std::numeric_limits<std::uint64_t>::max();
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
           && !options.view && options.points <= std::uint64_t(std::numeric_limits<std::int32_t>::max())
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

std::size_t rowBytes(const RenderOptions &options)
{
    return std::size_t(options.width) * (options.tone.transparent ? 4 : 3) * std::size_t(options.tone.depth / 8);
}

std::uint64_t pictureBytes(const RenderOptions &options)
{
    const std::uint64_t pixels = std::uint64_t(options.width) * std::uint64_t(options.height);
    if (drawsAsWindow(options))
        return pixels * sizeof(std::uint32_t);
    const std::uint64_t supersample = std::uint64_t(supersampleOf(options));
    const std::uint64_t cells = pixels * supersample * supersample;
    const CellKind kind = Accumulator::kindFor(options.shading, options.colouring);
    // Each shading thread holds a band of cells, with the rows the estimator and the filter reach
    // beyond it, as two floats a cell (hits and colour) twice over, and the band's rows.
    const std::uint64_t reach = std::uint64_t(std::ceil((Estimator::MaxRadius + PixelFilter::MaxRadius) * double(supersample)));
    const std::uint64_t bandCells = (PictureShader::BandRows * supersample + 2 * reach) * std::uint64_t(options.width) * supersample;
    const std::uint64_t shading = std::uint64_t(drawingThreads(options)) * (bandCells * 4 * sizeof(float) + PictureShader::BandRows * rowBytes(options));
    return cells * Accumulator::bytesPerCell(kind) + shading;
}

Palette loadPalette(const RenderOptions &options)
{
    if (options.colouring == Colouring::Green)
        return Palette::single(toColourF(PlotColour));
    if (std::optional<Palette> named = Palette::named(options.palette))
        return *named;
    if (options.palette.find('/') == std::string::npos && options.palette.find('.') == std::string::npos) {
        std::string names;
        for (const std::string &name : Palette::names())
            names += (names.empty() ? "" : ", ") + name;
        throw RenderError(RenderError::BadInput, "--palette: '" + options.palette + "' is none of " + names
                                                     + ", nor a GIMP palette file (FILE.gpl)");
    }
    try {
        std::ifstream in = openInputFile(options.palette);
        return Palette::fromGimpPalette(in, options.palette);
    } catch (const InputFileError &error) {
        throw RenderError(RenderError::BadInput, error.what());
    } catch (const PaletteError &error) {
        throw RenderError(RenderError::BadInput, error.what());
    }
}

std::unique_ptr<Picture> drawPicture(const RenderOptions &options, const Subject &subject, const Palette &palette,
                                     const std::function<void(std::uint64_t)> &progress,
                                     const std::function<void()> &drawingStarts)
{
    const std::uint64_t bytes = pictureBytes(options);
    const std::uint64_t memory = physicalMemory();
    const std::string size = std::to_string(options.width) + "x" + std::to_string(options.height);
    if (bytes > memory)
        throw RenderError(RenderError::RunTime, "a " + size + " picture needs " + gibibytes(bytes)
                                                    + " of memory, more than this machine's " + gibibytes(memory));
    try {
        return drawsAsWindow(options) ? drawLikeTheWindow(options, subject, palette, progress, drawingStarts)
                                      : drawChainsPicture(options, subject, palette, progress, drawingStarts);
    } catch (const std::bad_alloc &) {
        throw RenderError(RenderError::RunTime, "not enough memory for a " + size + " picture (" + gibibytes(bytes) + ")");
    }
}

std::string describe(const RenderOptions &options, const Subject &subject)
{
    const RecipeSubject recipeSubject{subject.preset, options.ifsFile, subject.name, subject.sharedNameNumber};
    std::string text = "zarnik1-render" + subjectArguments(recipeSubject);
    text += " --points " + std::to_string(options.points);
    text += " --size " + std::to_string(options.width) + "x" + std::to_string(options.height);
    text += options.shading == Shading::Log ? " --shade log" : " --shade plain";
    text += options.colouring == Colouring::ByMap ? " --colour maps" : " --colour green";
    if (options.view) {
        const auto &[xMin, yMin, xMax, yMax] = *options.view;
        text += " --view " + shortestNumber(xMin) + "," + shortestNumber(yMin) + "," + shortestNumber(xMax) + ","
                + shortestNumber(yMax);
        if (options.stretch)
            text += " --stretch";
    }
    const ShadingSettings shading{options.shading, supersampleOf(options), options.estimator, options.filterRadius,
                                  options.tone};
    text += shadingArguments(shading, options.colouring == Colouring::ByMap ? &options.palette : nullptr);
    text += " --chains " + std::to_string(chainCount(options));
    text += " --seed " + std::to_string(seedOf(options));
    return text + "\n" + mapsRecipe(subject.name, subject.maps) + recipeVersionLine();
}

int run(const RenderOptions &options, std::FILE *out, std::FILE *err)
{
    if (!options.listFile.empty()) {
        const std::vector<IfsEntry> entries = readEntries(options.listFile);
        for (const std::vector<std::size_t> &same : sameNamedEntries(entries))
            std::fprintf(err, "zarnik1-render: %s: warning: entries %s share the name %s; choose one with --entry K\n",
                         options.listFile.c_str(), entryNumbers(same).c_str(), quotedText(entries[same.front()].name).c_str());
        const int width = int(std::to_string(entries.size()).size());
        for (std::size_t k = 0; k < entries.size(); ++k)
            std::fprintf(out, "%*zu  %s\n", width, k + 1, listedName(entries[k]).c_str());
        if (std::fflush(out) != 0)
            throw RenderError(RenderError::RunTime, std::string("standard output: ") + std::strerror(errno));
        return 0;
    }

    ProgressBar bar(err, !options.quiet);
    bar.phase("setting up");
    std::vector<std::string> warnings;
    const Subject subject = loadSubject(options, warnings);
    for (const std::string &warning : warnings)
        std::fprintf(err, "zarnik1-render: %s\n", warning.c_str());

    // Before drawing, so that an output that cannot be written costs no time.
    std::optional<PngFile> file;
    try {
        file.emplace(options.output, options.tone.transparent ? PngFile::Rgba : PngFile::Rgb, options.tone.depth);
    } catch (const OutputFile::Error &error) {
        throw RenderError(error.kind() == OutputFile::Error::BadName ? RenderError::BadInput : RenderError::RunTime,
                          error.what());
    }

    const Palette palette = loadPalette(options);
    std::unique_ptr<Picture> picture = drawPicture(
        options, subject, palette, [&bar](std::uint64_t done) { bar.update(done); },
        [&bar, &options] { bar.phase("drawing", "points", options.points); });
    bar.update(options.points);
    // The rows are shaded as they are written.
    bar.phase("writing", "rows", std::uint64_t(picture->height()));
    if (options.tone.transparent) {
        const double top = options.tone.depth == 16 ? 65535 : 255;
        const auto sample = [top](double value) { return std::uint16_t(std::floor(value * top + 0.5)); };
        file->setBackground(sample(options.tone.background.red), sample(options.tone.background.green),
                            sample(options.tone.background.blue));
    }
    const std::vector<PngFile::Text> texts{
        {"Software", "zarnik1-render " ZARNIK_VERSION},
        {"Description", describe(options, subject), true},
    };
    try {
        file->write(
            picture->width(), picture->height(), texts, [&picture](int y, std::uint8_t *rgb) { picture->row(y, rgb); },
            [&bar](int rows) { bar.update(std::uint64_t(rows)); });
    } catch (const OutputFile::Error &error) {
        throw RenderError(RenderError::RunTime, error.what());
    }
    return 0;
}
