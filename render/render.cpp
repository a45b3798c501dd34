#include "render.h"

#include "chainrender.h"
#include "density.h"
#include "formdescription.h"
#include "imagesurface.h"
#include "lcgrandom.h"
#include "pngfile.h"
#include "presetcatalogue.h"
#include "progress.h"
#include "recipe.h"
#include "renderer.h"
#include "updown.h"
#include "windowservices.h"

#include <algorithm>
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

class SurfacePicture : public Picture
{
public:
    SurfacePicture(int width, int height) : m_surface(width, height) {}
    ImageSurface &surface() { return m_surface; }

    int width() const override { return m_surface.width(); }
    int height() const override { return m_surface.height(); }
    void row(int y, std::uint8_t *rgb) override
    {
        for (int x = 0; x < m_surface.width(); ++x) {
            const Rgb colour = m_surface.pixel(x, y);
            *rgb++ = colour.red;
            *rgb++ = colour.green;
            *rgb++ = colour.blue;
        }
    }

private:
    ImageSurface m_surface;
};

class DensityPicture : public Picture
{
public:
    DensityPicture(int width, int height, Shading shading, Colouring colouring)
        : m_density(width, height, shading, colouring)
    {
    }
    Density &density() { return m_density; }

    int width() const override { return m_density.width(); }
    int height() const override { return m_density.height(); }
    void prepare() override { m_density.prepareShading(); }
    void row(int y, std::uint8_t *rgb) override { m_density.shadeRow(y, rgb); }

private:
    Density m_density;
};

std::unique_ptr<Picture> drawLikeTheWindow(const RenderOptions &options, const Subject &subject,
                                           const std::function<void(std::uint64_t)> &progress,
                                           const std::function<void()> &drawingStarts)
{
    auto picture = std::make_unique<SurfacePicture>(options.width, options.height);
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

std::unique_ptr<Picture> drawChainsPicture(const RenderOptions &options, const Subject &subject,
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
    auto picture = std::make_unique<DensityPicture>(options.width, options.height, options.shading, options.colouring);
    const ChainPlan plan{subject.maps,        choice,     view, options.width, options.height, options.points,
                         chainCount(options), seedOf(options), drawingThreads(options)};
    if (drawingStarts)
        drawingStarts();
    drawChains(plan, picture->density(), progress);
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

} // namespace

Subject loadSubject(const RenderOptions &options, std::vector<std::string> &warnings)
{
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
           && options.chains.value_or(1) == 1;
}

std::uint32_t chainCount(const RenderOptions &options)
{
    return drawsAsWindow(options) ? 1 : options.chains.value_or(DefaultChains);
}

std::uint64_t seedOf(const RenderOptions &options)
{
    return options.seed.value_or(LcgRandom::StartState);
}

std::uint64_t pictureBytes(const RenderOptions &options)
{
    const std::uint64_t pixels = std::uint64_t(options.width) * std::uint64_t(options.height);
    return pixels * (drawsAsWindow(options) ? sizeof(std::uint32_t)
                                            : Density::bytesPerPixel(options.shading, options.colouring));
}

std::unique_ptr<Picture> drawPicture(const RenderOptions &options, const Subject &subject,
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
        return drawsAsWindow(options) ? drawLikeTheWindow(options, subject, progress, drawingStarts)
                                      : drawChainsPicture(options, subject, progress, drawingStarts);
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
    text += " --chains " + std::to_string(chainCount(options));
    text += " --seed " + std::to_string(seedOf(options));
    return text + "\n" + mapsRecipe(subject.name, subject.maps);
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
        file.emplace(options.output);
    } catch (const OutputFile::Error &error) {
        throw RenderError(error.kind() == OutputFile::Error::BadName ? RenderError::BadInput : RenderError::RunTime,
                          error.what());
    }

    std::unique_ptr<Picture> picture = drawPicture(
        options, subject, [&bar](std::uint64_t done) { bar.update(done); },
        [&bar, &options] { bar.phase("drawing", "points", options.points); });
    bar.update(options.points);
    bar.phase("shading");
    picture->prepare();
    bar.phase("writing", "rows", std::uint64_t(picture->height()));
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
