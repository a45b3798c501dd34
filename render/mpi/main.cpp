// zarnik1-render-mpi: one picture of zarnik1-render drawn by the ranks of an MPI job. Every rank
// draws an even share of the picture's chains into cells of its own, band by band; the cells are
// added up on rank 0 with MPI's reductions (whole numbers, so the sum is the same in any order),
// and rank 0 shades and writes the picture: the same bytes as zarnik1-render draws in one process.
// It takes zarnik1-render's options, for one picture.

#include "animation.h"
#include "memoryplan.h"
#include "options.h"
#include "picture.h"
#include "pictureoutput.h"
#include "pictures.h"
#include "progress.h"
#include "resolve.h"
#include "shards.h"
#include "subject.h"
#include "systemfacts.h"

#include <mpi.h>

#include <climits>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

namespace {

// Where the work stands: before the first collective call every rank fails alike, and rank 0
// alone tells why; after it a rank that fails ends the whole job.
bool working = false;

// Adds every rank's cells into rank 0's, a part of the cells at a time (a count of MPI's is an int).
void addUp(Accumulator &cells, int rank)
{
    const std::size_t count = std::size_t(cells.columns()) * std::size_t(cells.heldRows());
    const AccumulatorCells numbers = cells.cells();
    constexpr std::size_t Most = std::size_t(1) << 28;
    if (cells.kind() == CellKind::Flags) {
        for (std::size_t first = 0; first < count; first += Most) {
            const int taken = int(std::min(Most, count - first));
            std::uint8_t *at = numbers.flags + first;
            MPI_Reduce(rank == 0 ? MPI_IN_PLACE : at, at, taken, MPI_UINT8_T, MPI_BOR, 0, MPI_COMM_WORLD);
        }
        return;
    }
    const std::size_t all = count * AccumulatorCells::numbersPerCell(cells.kind());
    for (std::size_t first = 0; first < all; first += Most) {
        const int taken = int(std::min(Most, all - first));
        std::uint64_t *at = numbers.counts + first;
        MPI_Reduce(rank == 0 ? MPI_IN_PLACE : at, at, taken, MPI_UINT64_T, MPI_SUM, 0, MPI_COMM_WORLD);
    }
}

// The picture the options name: a still, or one frame of an animation. The files' warnings are
// told by rank 0.
PictureDescription pictureOfOptions(RenderOptions &options, int rank)
{
    std::vector<std::string> warnings;
    Subject subject;
    if (options.animated() && !options.recipeMaps) {
        Frame frame = askedFrame(options, warnings);
        options = std::move(frame.options);
        subject = std::move(frame.subject);
    } else {
        subject = loadSubject(options, warnings);
    }
    if (rank == 0)
        for (const std::string &warning : warnings)
            std::fprintf(stderr, "zarnik1-render-mpi: %s\n", warning.c_str());
    return pictureOf(options, subject);
}

int run(int argc, char *argv[], int rank, int ranks)
{
    const ParsedCommandLine parsed = parseCommandLine(argc, argv);
    if (!parsed.options)
        return parsed.exitStatus;
    RenderOptions options = *parsed.options;
    const auto refuse = [](const std::string &what) {
        throw RenderError(RenderError::BadInput, what
                                                     + ": zarnik1-render-mpi draws one picture (zarnik1-render does "
                                                       "the rest)");
    };
    if (!options.listFile.empty())
        refuse("--list");
    if (options.allEntries)
        refuse("--all");
    if (options.dryRun)
        refuse("--dry-run");
    if (options.shard)
        refuse("--shard");
    if (!options.checkpoint.empty())
        refuse("--checkpoint");
    if (options.animated() && !options.recipeMaps && !options.frame)
        refuse("an animation's sequence (give --frame K)");
    if (rank != 0)
        options.quiet = true;

    ProgressBar bar(stderr, !options.quiet);
    bar.phase("setting up");
    const PictureDescription description = pictureOfOptions(options, rank);
    if (description.windowWay)
        throw RenderError(RenderError::BadInput,
                          "this picture is the window's, drawn in one run that cannot be shared; give --chains N "
                          "to draw it in chains that can");
    const RunPlan plan = runPlanOf(options);
    const BandPlan bands = planBands(description, plan);
    const auto [first, end] = shareOfWork(description.chains, {std::uint32_t(rank), std::uint32_t(ranks)});
    const ChainRange chains{std::uint32_t(first), std::uint32_t(end)};

    // Rank 0 opens the picture's file before anyone draws: all go on only where it could.
    std::shared_ptr<PngFile> file;
    std::string fault;
    int status = 0;
    if (rank == 0) {
        try {
            file = openPicture(description, plan);
        } catch (const RenderError &error) {
            fault = error.what();
            status = error.status();
        }
    }
    MPI_Bcast(&status, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (status != 0) {
        if (rank == 0)
            std::fprintf(stderr, "zarnik1-render-mpi: %s\n", fault.c_str());
        return status;
    }
    working = true;

    BarObserver observer(bar, shareOfPoints(description, chains), bands.count);
    const CellDrawer drawer(description, plan, bands, observer);
    if (rank == 0) {
        const CellsFill fill = [&](Accumulator &cells, int band) {
            drawer.draw(cells, band, chains);
            addUp(cells, rank);
        };
        const std::unique_ptr<Picture> picture
            = shadedPicture(description, plan, loadPalette(description), bands, fill, observer);
        observer.drawingEnds();
        writeInto(*file, description, *picture, bands, &observer);
    } else {
        for (int band = 0; band < bands.count; ++band) {
            const std::unique_ptr<Accumulator> cells = bandCells(description, bands, band);
            drawer.draw(*cells, band, chains);
            addUp(*cells, rank);
        }
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    MPI_Init(&argc, &argv);
    // The drawing's threads, not MPI's own.
    keepThreadsSmall();
    int rank = 0;
    int ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    // --help and --version once, from rank 0.
    if (rank != 0 && !std::freopen("/dev/null", "w", stdout))
        MPI_Abort(MPI_COMM_WORLD, RenderError::RunTime);
    int status = 0;
    try {
        status = run(argc, argv, rank, ranks);
    } catch (const std::exception &error) {
        const auto *known = dynamic_cast<const RenderError *>(&error);
        status = known ? known->status() : RenderError::RunTime;
        if (working || rank == 0)
            std::fprintf(stderr, "zarnik1-render-mpi: %s%s\n",
                         working ? ("rank " + std::to_string(rank) + ": ").c_str() : "", error.what());
        // The others wait for this rank's cells: the job ends.
        if (working)
            MPI_Abort(MPI_COMM_WORLD, status);
    }
    MPI_Finalize();
    return status;
}
