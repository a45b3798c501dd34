#include "accumulator.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

struct KindCase
{
    const char *name;
    Shading shading;
    Colouring colouring;
    CellKind kind;
    std::size_t bytesPerCell;
};

void PrintTo(const KindCase &row, std::ostream *out)
{
    *out << row.name;
}

class KindTest : public testing::TestWithParam<KindCase>
{
};

// Each shading keeps only what it needs of a cell: a flag is eight times smaller than a count,
// and a poster's memory is mostly its cells.
TEST_P(KindTest, KeepsWhatTheShadingNeeds)
{
    const KindCase &row = GetParam();
    EXPECT_EQ(Accumulator::kindFor(row.shading, row.colouring), row.kind);
    EXPECT_EQ(Accumulator::bytesPerCell(row.kind), row.bytesPerCell);
    Accumulator cells(3, 2, row.kind);
    std::vector<Hit> hits{{4, 0}};
    for (int i = 0; i < 8; ++i)
        hits.push_back({5, i % 2 == 0 ? 0 : ShadeOne});
    cells.add(hits);
    EXPECT_EQ(cells.hits(0), 0u);
    EXPECT_EQ(cells.hits(4), 1u);
    EXPECT_EQ(cells.hits(5), row.kind == CellKind::Flags ? 1u : 8u);
    EXPECT_EQ(cells.shades(5), row.kind == CellKind::CountsAndShades ? 4 * std::uint64_t(ShadeOne) : 0u);
    EXPECT_EQ(cells.flagRow(1) != nullptr, row.kind == CellKind::Flags);
    EXPECT_EQ(cells.shadeRow(1) != nullptr, row.kind == CellKind::CountsAndShades);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, KindTest,
    testing::Values(KindCase{"PlainGreen", Shading::Plain, Colouring::Green, CellKind::Flags, 1},
                    KindCase{"LogGreen", Shading::Log, Colouring::Green, CellKind::Counts, 8},
                    KindCase{"PlainMaps", Shading::Plain, Colouring::ByMap, CellKind::CountsAndShades, 16},
                    KindCase{"LogMaps", Shading::Log, Colouring::ByMap, CellKind::CountsAndShades, 16}),
    [](const testing::TestParamInfo<KindCase> &info) { return info.param.name; });

// Cell indices are 32 bits: a grid they cannot reach is refused rather than drawn wrongly.
TEST(Accumulator, RefusesMoreCellsThanItsIndicesReach)
{
    EXPECT_THROW(Accumulator(65536, 65537, CellKind::Flags), std::length_error);
}

} // namespace
