// How close zarnik1-render's pictures come to the picture they converge to, for how many points.
//
// For the fern, a dragon and the carpet of examples/, and two attractors unlike them of the
// benchmark's own (bench/quality.ifs), at 1920x1080 in log shading with map colours, a converged
// reference is drawn with 64 times the most points measured, the estimator off and the
// supersampling and filter of the pipeline measured; then pictures of 10^6, 4·10^6, 1.6·10^7 and
// 6.4·10^7 points are compared with it by their PSNR (the peak signal-to-noise ratio of the 8-bit
// samples, in dB: higher is closer; +6 dB halves the error), and 2.5·10^5 to read the points
// needed for 35 dB where 10^6 is already past it. Three pipelines:
//   defaults   the program's defaults (supersampling, estimator, filter);
//   no-est     the same with --estimator 0;
//   plain-px   the picture as it was drawn before there were stages: --supersample 1 --estimator 0
//              --filter 0, against a reference of its own.
// and for each, the points it needs for 35 dB (read between the measured counts on a logarithmic
// scale). Also takes --estimator and --filter values to try against the defaults ("defaults" among
// the --estimator values keeps the defaults' row).
//
// quality [--examples DIR] [--factor F] [--size WxH] [--estimator R,MIN,CURVE|maps|defaults]... [--filter R]
//         [--only NAME] [--colour green] [--gamma-threshold T] [--references DIR] [--where]
//         [--no-baselines] [--supersample S]
//
// --references DIR keeps the converged pictures there (they take a minute or two each to draw)
// and uses them again when the same picture is asked for. --where splits each picture's error by
// where it lies in the reference: on the background, at the attractor's edge (ink beside the
// background), or inside it, in per cent. --no-baselines measures the --estimator settings given
// and leaves out the rows without the estimator and of one cell a pixel, which do not change
// while an estimator is being tuned. --supersample S draws the reference and the rows measured
// against it with S x S cells a pixel instead of the default's.

#include "memoryplan.h"
#include "pictures.h"
#include "resolve.h"
#include "systemfacts.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Measured
{
    const char *label;
    const char *file;
    const char *entry;
    // Whether the file is the benchmark's own (bench/), not one of the examples.
    bool ofTheBenchmark = false;
};

// The three the estimators were chosen on, then two unlike them (bench/quality.ifs): twelve equal
// maps, and a leaf of four maps of unequal size.
const Measured Subjects[] = {
    {"fern", "ferns.ifs", "Barnsley fern"},
    {"dragon", "dragons.ifs", "Heighway dragon"},
    {"carpet", "carpets.ifs", "Sierpinski carpet"},
    {"ring", "quality.ifs", "Ring of twelve", true},
    {"maple", "quality.ifs", "Maple leaf", true},
};

// The four counts, and a quarter of the first, for the points a picture needs when it
// reaches 35 dB already at 10^6.
const std::uint64_t Counts[] = {250'000, 1'000'000, 4'000'000, 16'000'000, 64'000'000};

using Samples = std::vector<std::uint8_t>;

struct Drawn
{
    Samples samples;
    double seconds = 0;
};

Drawn draw(const RenderOptions &options)
{
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::string> warnings;
    const ::Subject subject = loadSubject(options, warnings);
    const PictureDescription description = pictureOf(options, subject);
    const Palette palette = loadPalette(description);
    std::unique_ptr<Picture> picture = drawPicture(description, runPlanOf(options), palette);
    const std::size_t bytes = description.rowBytes();
    Drawn drawn;
    drawn.samples.resize(bytes * std::size_t(options.height));
    for (int y = 0; y < options.height; ++y)
        picture->row(y, drawn.samples.data() + std::size_t(y) * bytes);
    drawn.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return drawn;
}

double psnr(const Samples &a, const Samples &b)
{
    double squares = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const double d = double(a[i]) - double(b[i]);
        squares += d * d;
    }
    const double mse = squares / double(a.size());
    return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

// A converged picture, drawn or read from `directory` where it was kept before. The file's name
// holds the settings the bench varies; a kept picture made by an older build of the pipeline (its
// tone map, its accumulator) is not told apart, so empty the folder when those change.
Drawn reference(const RenderOptions &options, const std::string &directory, const char *label)
{
    std::string path;
    if (!directory.empty()) {
        char name[256];
        std::snprintf(name, sizeof name, "/%s-%dx%d-s%d-f%g-t%g-%s-%llu.rgb", label, options.width, options.height,
                      options.supersample.value_or(0), options.filterRadius, options.tone.gammaThreshold,
                      options.colouring == Colouring::Green ? "green" : "maps",
                      static_cast<unsigned long long>(options.points));
        path = directory + name;
        std::ifstream kept(path, std::ios::binary);
        if (kept) {
            Drawn drawn;
            drawn.samples.assign(std::istreambuf_iterator<char>(kept), std::istreambuf_iterator<char>());
            std::vector<std::string> warnings;
            const std::size_t rowBytes = pictureOf(options, loadSubject(options, warnings)).rowBytes();
            if (drawn.samples.size() == rowBytes * std::size_t(options.height))
                return drawn;
        }
    }
    Drawn drawn = draw(options);
    if (!path.empty()) {
        std::ofstream kept(path, std::ios::binary);
        kept.write(reinterpret_cast<const char *>(drawn.samples.data()), std::streamsize(drawn.samples.size()));
        if (!kept.flush())
            std::fprintf(stderr, "quality: could not keep %s\n", path.c_str());
    }
    return drawn;
}

// The share of the squared error on the reference's background, at the attractor's edge (a pixel
// with ink beside the background) and inside it, in per cent.
std::string whereTheErrorIs(const Samples &drawn, const Samples &reference, int width, int height)
{
    const auto ink = [&](int x, int y) {
        const std::size_t at = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
        return reference[at] != 255 || reference[at + 1] != 255 || reference[at + 2] != 255;
    };
    double squares[3] = {0, 0, 0};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            int where = 0;
            if (ink(x, y)) {
                where = 2;
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx)
                        if (x + dx >= 0 && x + dx < width && y + dy >= 0 && y + dy < height && !ink(x + dx, y + dy))
                            where = 1;
            }
            const std::size_t at = (std::size_t(y) * std::size_t(width) + std::size_t(x)) * 3;
            for (int c = 0; c < 3; ++c) {
                const double d = double(drawn[at + c]) - double(reference[at + c]);
                squares[where] += d * d;
            }
        }
    }
    const double total = squares[0] + squares[1] + squares[2];
    char text[64];
    std::snprintf(text, sizeof text, "%.0f/%.0f/%.0f", 100 * squares[0] / total, 100 * squares[1] / total,
                  100 * squares[2] / total);
    return text;
}

// The points at which the measured PSNRs reach `target`, between the counts on a logarithmic
// scale; 0 when none reaches it.
double pointsFor(const std::vector<double> &psnrs, double target)
{
    for (std::size_t k = 0; k < psnrs.size(); ++k) {
        if (psnrs[k] < target)
            continue;
        if (k == 0)
            return double(Counts[0]);
        const double t = (target - psnrs[k - 1]) / (psnrs[k] - psnrs[k - 1]);
        return std::exp(std::log(double(Counts[k - 1]))
                        + t * (std::log(double(Counts[k])) - std::log(double(Counts[k - 1]))));
    }
    return 0;
}

std::string estimatorText(const EstimatorSettings &e)
{
    if (e.fromMaps)
        return "maps";
    char text[64];
    std::snprintf(text, sizeof text, "%g,%g,%g", e.radius, e.minimum, e.curve);
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    std::string examples = ZARNIK_EXAMPLES_DIR;
    double factor = 64;
    int width = 1920;
    int height = 1080;
    // Unset: the program's default for the picture.
    std::vector<std::optional<EstimatorSettings>> estimators{std::nullopt};
    double filter = DefaultFilterRadius;
    int supersample = DefaultLogSupersample;
    std::string only;
    bool estimatorsGiven = false;
    bool green = false;
    double threshold = ToneSettings{}.gammaThreshold;
    std::string references;
    bool where = false;
    bool baselines = true;
    for (int i = 1; i < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--where") {
            where = true;
            --i;
            continue;
        }
        if (option == "--no-baselines") {
            baselines = false;
            --i;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "quality: %s needs a value\n", option.c_str());
            return 2;
        }
        const std::string value = argv[i + 1];
        if (option == "--examples") {
            examples = value;
        } else if (option == "--factor") {
            factor = std::stod(value);
        } else if (option == "--size") {
            std::sscanf(value.c_str(), "%dx%d", &width, &height);
        } else if (option == "--estimator") {
            if (!estimatorsGiven)
                estimators.clear();
            estimatorsGiven = true;
            EstimatorSettings e;
            if (value == "defaults") {
                estimators.push_back(std::nullopt);
                continue;
            }
            if (value == "maps")
                e.fromMaps = true;
            else
                std::sscanf(value.c_str(), "%lf,%lf,%lf", &e.radius, &e.minimum, &e.curve);
            estimators.push_back(e);
        } else if (option == "--supersample") {
            supersample = std::stoi(value);
            if (supersample < 1 || supersample > MaxSupersample) {
                std::fprintf(stderr, "quality: --supersample takes 1 to %d\n", MaxSupersample);
                return 2;
            }
        } else if (option == "--filter") {
            filter = std::stod(value);
        } else if (option == "--gamma-threshold") {
            threshold = std::stod(value);
        } else if (option == "--colour") {
            green = value == "green";
        } else if (option == "--references") {
            references = value;
        } else if (option == "--only") {
            only = value;
        } else {
            std::fprintf(stderr, "quality: unknown option %s\n", option.c_str());
            return 2;
        }
    }

    RenderOptions base;
    base.width = width;
    base.height = height;
    base.shading = Shading::Log;
    base.colouring = green ? Colouring::Green : Colouring::ByMap;
    base.threads = processorsAvailable();
    base.quiet = true;
    base.tone.gammaThreshold = threshold;

    std::printf("%dx%d, log shading, %s; references of %g times the most points\n\n", width, height,
                green ? "green" : "map colours", factor);
    std::printf("| subject | pipeline | 2.5e5 | 1e6 | 4e6 | 1.6e7 | 6.4e7 | points for 35 dB |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (const Measured &subject : Subjects) {
        if (!only.empty() && only != subject.label)
            continue;
        RenderOptions options = base;
        options.ifsFile = (subject.ofTheBenchmark ? std::string(ZARNIK_BENCH_DIR) : examples) + "/" + subject.file;
        options.entryName = subject.entry;

        const auto row = [&](const std::string &name, RenderOptions measured, const Samples &reference) {
            std::vector<double> psnrs;
            std::printf("| %s | %s |", subject.label, name.c_str());
            double seconds = 0;
            for (std::uint64_t count : Counts) {
                measured.points = count;
                const Drawn drawn = draw(measured);
                seconds += drawn.seconds;
                psnrs.push_back(psnr(drawn.samples, reference));
                if (where)
                    std::printf(" %.1f (%s) |", psnrs.back(),
                                whereTheErrorIs(drawn.samples, reference, measured.width, measured.height).c_str());
                else
                    std::printf(" %.1f |", psnrs.back());
                std::fflush(stdout);
            }
            const double needed = pointsFor(psnrs, 35);
            if (needed > 0)
                std::printf(" %.2g |\n", needed);
            else
                std::printf(" more than 6.4e7 |\n");
            std::fflush(stdout);
            return needed;
        };

        // The program's pipeline, against its converged picture.
        RenderOptions converged = options;
        converged.supersample = supersample;
        converged.filterRadius = filter;
        converged.estimator = NoEstimator;
        converged.points = std::uint64_t(double(Counts[4]) * factor);
        const Drawn convergedPicture = reference(converged, references, subject.label);
        std::fprintf(stderr, "%s: reference in %.1f s\n", subject.label, convergedPicture.seconds);
        for (const std::optional<EstimatorSettings> &estimator : estimators) {
            RenderOptions measured = converged;
            measured.estimator = estimator;
            row(estimator ? "--estimator " + estimatorText(*estimator) : "defaults", measured,
                convergedPicture.samples);
        }
        if (!baselines)
            continue;
        RenderOptions noEstimator = converged;
        row("no-est", noEstimator, convergedPicture.samples);

        // The pipeline of one cell a pixel, against its own converged picture.
        RenderOptions plain = options;
        plain.supersample = 1;
        plain.filterRadius = 0;
        plain.estimator = NoEstimator;
        plain.points = converged.points;
        const Drawn plainReference = reference(plain, references, (std::string(subject.label) + "-plain").c_str());
        row("plain-px", plain, plainReference.samples);
    }
    return 0;
}
