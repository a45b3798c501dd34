// Four chains at once in the 256-bit registers of AVX2. Only the functions marked ZARNIK1_AVX2
// use these instructions: the program chooses them at run time, and runs on any x86-64 processor
// without them.

#include "chainlanes.h"

#include "lcgrandom.h"

#if defined(__x86_64__)

// GCC 12's intrinsics start some results from a deliberately undefined register, and its
// -Wmaybe-uninitialized then warns inside them (GCC bug 105593).
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#include <array>

#define ZARNIK1_AVX2 __attribute__((target("avx2")))

namespace {

// How a kernel finds a map's coefficients: in one register for up to 4 maps, otherwise gathered
// from the tables.
enum class Tables { OneRegister, Gathered };

// For each set of lanes that hit, the 32-bit elements to move to the front so that their 64-bit
// hits lie side by side.
constexpr std::array<std::array<std::int32_t, 8>, 16> packing = [] {
    std::array<std::array<std::int32_t, 8>, 16> table{};
    for (int lanes = 0; lanes < 16; ++lanes) {
        int next = 0;
        for (int lane = 0; lane < 4; ++lane)
            if (lanes & (1 << lane)) {
                table[std::size_t(lanes)][std::size_t(next++)] = 2 * lane;
                table[std::size_t(lanes)][std::size_t(next++)] = 2 * lane + 1;
            }
    }
    return table;
}();

// The low 64 bits of each lane's product: AVX2 multiplies 32-bit halves only.
ZARNIK1_AVX2 inline __m256i multiplyLow(__m256i value, __m256i low, __m256i high)
{
    const __m256i lowLow = _mm256_mul_epu32(value, low);
    const __m256i cross
        = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(value, 32), low), _mm256_mul_epu32(value, high));
    return _mm256_add_epi64(lowLow, _mm256_slli_epi64(cross, 32));
}

// Each lane's coefficient of its map, from the table `table`, held in `inRegister` as eight
// 32-bit halves.
template<Tables Where>
ZARNIK1_AVX2 inline __m256d coefficient(__m256i halves, __m128i map, __m256d inRegister, const double *table)
{
    if constexpr (Where == Tables::OneRegister)
        return _mm256_castps_pd(_mm256_permutevar8x32_ps(_mm256_castpd_ps(inRegister), halves));
    else
        return _mm256_i32gather_pd(table, map, 8);
}

template<CellKind Kind, Tables Where>
ZARNIK1_AVX2 std::size_t drawLanes(LaneChains &chains, std::size_t steps, const LaneMaps &maps,
                                   const LaneTarget &target, Hit *hits, PendingHits &pending,
                                   const AccumulatorCells &cells)
{
    __m256d x = _mm256_load_pd(chains.x);
    __m256d y = _mm256_load_pd(chains.y);
    __m256i state = _mm256_load_si256(reinterpret_cast<const __m256i *>(chains.state));
    __m128i shade = _mm_load_si128(reinterpret_cast<const __m128i *>(chains.shade));

    const __m256i multiplierLow = _mm256_set1_epi64x(std::int64_t(LcgRandom::Multiplier & 0xffffffffu));
    const __m256i multiplierHigh = _mm256_set1_epi64x(std::int64_t(LcgRandom::Multiplier >> 32));
    const __m256i addend = _mm256_set1_epi64x(std::int64_t(LcgRandom::Addend));
    const __m256i evenHalves = _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6);

    // With the tables in registers, the map is the number of bounds at or below the draw (the
    // bounds rise, and the last is above every draw): the first map whose bound is above it.
    const std::uint32_t lastMap = maps.count - 1;
    __m128i bounds[3];
    if constexpr (Where == Tables::OneRegister)
        for (std::uint32_t k = 0; k < lastMap; ++k)
            bounds[k] = _mm_set1_epi32(int(maps.bounds[k]));
    const __m256d aTable = _mm256_loadu_pd(maps.a.data());
    const __m256d bTable = _mm256_loadu_pd(maps.b.data());
    const __m256d cTable = _mm256_loadu_pd(maps.c.data());
    const __m256d dTable = _mm256_loadu_pd(maps.d.data());
    const __m256d eTable = _mm256_loadu_pd(maps.e.data());
    const __m256d fTable = _mm256_loadu_pd(maps.f.data());
    const __m256i shades = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(maps.shade.data()));

    const __m256d zero = _mm256_setzero_pd();
    const __m256d left = _mm256_set1_pd(target.left);
    const __m256d top = _mm256_set1_pd(target.top);
    const __m256d perUnitX = _mm256_set1_pd(target.perUnitX);
    const __m256d perUnitY = _mm256_set1_pd(target.perUnitY);
    const __m256d columns = _mm256_set1_pd(target.columns);
    const __m256d rowStart = _mm256_set1_pd(target.rowStart);
    const __m256d rowEnd = _mm256_set1_pd(target.rowEnd);
    const __m128i width = _mm_set1_epi32(int(target.width));
    const __m128i firstRow = _mm_set1_epi32(int(target.firstRow));

    const Hit *next = pending.next;
    const Hit *const end = pending.end;
    Hit *out = hits;
    for (std::size_t step = 0; step < steps; ++step) {
        for (int k = 0; k < 4 && next != end; ++k) {
            if (end - next > PrefetchAhead)
                cells.prefetch<Kind>(next[PrefetchAhead]);
            cells.add<Kind>(*next++);
        }

        state = _mm256_add_epi64(multiplyLow(state, multiplierLow, multiplierHigh), addend);
        const __m128i draw
            = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(_mm256_srli_epi64(state, 40), evenHalves));
        __m128i map;
        if constexpr (Where == Tables::Gathered) {
            map = _mm_i32gather_epi32(reinterpret_cast<const int *>(maps.guide),
                                      _mm_srli_epi32(draw, MapChoice::GuideShift), 4);
            for (;;) {
                const __m128i bound = _mm_i32gather_epi32(reinterpret_cast<const int *>(maps.bounds), map, 4);
                // Draws and bounds are below 2^31, so a signed comparison orders them.
                const __m128i within = _mm_cmpgt_epi32(bound, draw);
                if (_mm_movemask_epi8(within) == 0xffff)
                    break;
                map = _mm_sub_epi32(map, _mm_andnot_si128(within, _mm_set1_epi32(-1)));
            }
        } else {
            map = _mm_set1_epi32(int(lastMap));
            for (std::uint32_t k = 0; k < lastMap; ++k)
                map = _mm_add_epi32(map, _mm_cmpgt_epi32(bounds[k], draw));
        }
        // The two 32-bit halves of each lane's double in a table of four.
        const __m256i twice = _mm256_slli_epi64(_mm256_cvtepu32_epi64(map), 1);
        const __m256i halves
            = _mm256_or_si256(twice, _mm256_slli_epi64(_mm256_add_epi64(twice, _mm256_set1_epi64x(1)), 32));

        const __m256d a = coefficient<Where>(halves, map, aTable, maps.a.data());
        const __m256d b = coefficient<Where>(halves, map, bTable, maps.b.data());
        const __m256d c = coefficient<Where>(halves, map, cTable, maps.c.data());
        const __m256d d = coefficient<Where>(halves, map, dTable, maps.d.data());
        const __m256d e = coefficient<Where>(halves, map, eTable, maps.e.data());
        const __m256d f = coefficient<Where>(halves, map, fTable, maps.f.data());
        __m128i mapShade;
        if constexpr (Where == Tables::Gathered)
            mapShade = _mm_i32gather_epi32(reinterpret_cast<const int *>(maps.shade.data()), map, 4);
        else
            mapShade = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(shades, _mm256_castsi128_si256(map)));

        // Both coordinates from the old point, in the order one chain rounds them.
        const __m256d newX = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(a, x), _mm256_mul_pd(b, y)), e);
        const __m256d newY = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(c, x), _mm256_mul_pd(d, y)), f);
        shade = _mm_srli_epi32(_mm_add_epi32(shade, mapShade), 1);
        // v - v is 0 for a finite v, and not a number otherwise.
        const __m256d finite = _mm256_and_pd(_mm256_cmp_pd(_mm256_sub_pd(newX, newX), zero, _CMP_EQ_OQ),
                                             _mm256_cmp_pd(_mm256_sub_pd(newY, newY), zero, _CMP_EQ_OQ));
        x = _mm256_and_pd(finite, newX);
        y = _mm256_and_pd(finite, newY);

        const __m256d column = _mm256_mul_pd(_mm256_sub_pd(x, left), perUnitX);
        const __m256d row = _mm256_mul_pd(_mm256_sub_pd(top, y), perUnitY);
        const __m256d inside = _mm256_and_pd(
            _mm256_and_pd(finite, _mm256_and_pd(_mm256_cmp_pd(column, zero, _CMP_GE_OQ),
                                                _mm256_cmp_pd(column, columns, _CMP_LT_OQ))),
            _mm256_and_pd(_mm256_cmp_pd(row, rowStart, _CMP_GE_OQ), _mm256_cmp_pd(row, rowEnd, _CMP_LT_OQ)));
        const int lanes = _mm256_movemask_pd(inside);
        const __m128i cell = _mm_add_epi32(_mm_mullo_epi32(_mm_sub_epi32(_mm256_cvttpd_epi32(row), firstRow), width),
                                           _mm256_cvttpd_epi32(column));
        const __m128i hitShade = _mm_srli_epi32(shade, ChainShadeBits - ShadeBits);
        // A hit is the cell in its low half and the colour coordinate in its high half. The hits
        // are packed in a register and stored whole.
        const __m256i hit = _mm256_set_m128i(_mm_unpackhi_epi32(cell, hitShade), _mm_unpacklo_epi32(cell, hitShade));
        const __m256i order = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(packing[std::size_t(lanes)].data()));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out), _mm256_permutevar8x32_epi32(hit, order));
        out += __builtin_popcount(unsigned(lanes));
    }

    _mm256_store_pd(chains.x, x);
    _mm256_store_pd(chains.y, y);
    _mm256_store_si256(reinterpret_cast<__m256i *>(chains.state), state);
    _mm_store_si128(reinterpret_cast<__m128i *>(chains.shade), shade);
    pending.next = next;
    return std::size_t(out - hits);
}

template<CellKind Kind> LaneKernel kernelFor(std::uint32_t maps)
{
    if (maps <= 4)
        return drawLanes<Kind, Tables::OneRegister>;
    return drawLanes<Kind, Tables::Gathered>;
}

} // namespace

LaneKernel avx2LaneKernel(CellKind kind, std::uint32_t maps)
{
    return withCellKind(kind, [maps](auto constant) { return kernelFor<decltype(constant)::value>(maps); });
}

#else

LaneKernel avx2LaneKernel(CellKind, std::uint32_t)
{
    return nullptr;
}

#endif
