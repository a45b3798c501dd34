// Eight chains at once in the 512-bit registers of AVX-512 (with its DQ and VL parts). Only the
// functions marked ZARNIK1_AVX512 use these instructions: the program chooses them at run time,
// and runs on any x86-64 processor without them.

#include "chainlanes.h"

#include "lcgrandom.h"

#if defined(__x86_64__)

// GCC 12's intrinsics start some results from a deliberately undefined register, and its
// -Wmaybe-uninitialized then warns inside them (GCC bug 105593).
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

#define ZARNIK1_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl")))

namespace {

// How a kernel finds a map's coefficients: in one register for up to 8 maps, in two for up to 16,
// otherwise gathered from the tables.
enum class Tables { OneRegister, TwoRegisters, Gathered };

// Each lane's coefficient of its map, from the table `table`, held in `low` and `high`.
template<Tables Where>
ZARNIK1_AVX512 inline __m512d coefficient(__m512i map, __m256i map32, __m512d low, __m512d high, const double *table)
{
    if constexpr (Where == Tables::OneRegister)
        return _mm512_permutexvar_pd(map, low);
    else if constexpr (Where == Tables::TwoRegisters)
        return _mm512_permutex2var_pd(low, map, high);
    else
        return _mm512_i32gather_pd(map32, table, 8);
}

template<CellKind Kind, Tables Where>
ZARNIK1_AVX512 std::size_t drawLanes(LaneChains &chains, std::size_t steps, const LaneMaps &maps,
                                     const LaneTarget &target, Hit *hits, PendingHits &pending,
                                     const AccumulatorCells &cells)
{
    __m512d x = _mm512_load_pd(chains.x);
    __m512d y = _mm512_load_pd(chains.y);
    __m512i state = _mm512_load_si512(chains.state);
    __m256i shade = _mm256_load_si256(reinterpret_cast<const __m256i *>(chains.shade));

    const __m512i multiplier = _mm512_set1_epi64(std::int64_t(LcgRandom::Multiplier));
    const __m512i addend = _mm512_set1_epi64(std::int64_t(LcgRandom::Addend));

    // With the tables in registers, the map is the number of bounds at or below the draw (the
    // bounds rise, and the last is above every draw): the first map whose bound is above it.
    const std::uint32_t lastMap = maps.count - 1;
    __m256i bounds[15];
    if constexpr (Where != Tables::Gathered)
        for (std::uint32_t k = 0; k < lastMap; ++k)
            bounds[k] = _mm256_set1_epi32(int(maps.bounds[k]));
    const __m512d a0 = _mm512_loadu_pd(maps.a.data()), a1 = _mm512_loadu_pd(maps.a.data() + 8);
    const __m512d b0 = _mm512_loadu_pd(maps.b.data()), b1 = _mm512_loadu_pd(maps.b.data() + 8);
    const __m512d c0 = _mm512_loadu_pd(maps.c.data()), c1 = _mm512_loadu_pd(maps.c.data() + 8);
    const __m512d d0 = _mm512_loadu_pd(maps.d.data()), d1 = _mm512_loadu_pd(maps.d.data() + 8);
    const __m512d e0 = _mm512_loadu_pd(maps.e.data()), e1 = _mm512_loadu_pd(maps.e.data() + 8);
    const __m512d f0 = _mm512_loadu_pd(maps.f.data()), f1 = _mm512_loadu_pd(maps.f.data() + 8);
    const __m512i shades = _mm512_loadu_si512(maps.shade.data());

    const __m512d zero = _mm512_setzero_pd();
    const __m512d left = _mm512_set1_pd(target.left);
    const __m512d top = _mm512_set1_pd(target.top);
    const __m512d perUnitX = _mm512_set1_pd(target.perUnitX);
    const __m512d perUnitY = _mm512_set1_pd(target.perUnitY);
    const __m512d columns = _mm512_set1_pd(target.columns);
    const __m512d rowStart = _mm512_set1_pd(target.rowStart);
    const __m512d rowEnd = _mm512_set1_pd(target.rowEnd);
    const __m256i width = _mm256_set1_epi32(int(target.width));
    const __m256i firstRow = _mm256_set1_epi32(int(target.firstRow));

    const Hit *next = pending.next;
    const Hit *const end = pending.end;
    Hit *out = hits;
    for (std::size_t step = 0; step < steps; ++step) {
        for (int k = 0; k < 8 && next != end; ++k) {
            if (end - next > PrefetchAhead)
                cells.prefetch<Kind>(next[PrefetchAhead]);
            cells.add<Kind>(*next++);
        }

        state = _mm512_add_epi64(_mm512_mullo_epi64(state, multiplier), addend);
        const __m256i draw = _mm512_cvtepi64_epi32(_mm512_srli_epi64(state, 40));
        __m256i map32;
        if constexpr (Where == Tables::Gathered) {
            map32 = _mm256_i32gather_epi32(reinterpret_cast<const int *>(maps.guide),
                                           _mm256_srli_epi32(draw, MapChoice::GuideShift), 4);
            for (;;) {
                const __m256i bound = _mm256_i32gather_epi32(reinterpret_cast<const int *>(maps.bounds), map32, 4);
                const __mmask8 beyond = _mm256_cmpge_epu32_mask(draw, bound);
                if (beyond == 0)
                    break;
                map32 = _mm256_mask_add_epi32(map32, beyond, map32, _mm256_set1_epi32(1));
            }
        } else {
            map32 = _mm256_set1_epi32(int(lastMap));
            for (std::uint32_t k = 0; k < lastMap; ++k)
                map32 = _mm256_add_epi32(map32, _mm256_cmpgt_epi32(bounds[k], draw));
        }
        const __m512i map = _mm512_cvtepu32_epi64(map32);

        const __m512d a = coefficient<Where>(map, map32, a0, a1, maps.a.data());
        const __m512d b = coefficient<Where>(map, map32, b0, b1, maps.b.data());
        const __m512d c = coefficient<Where>(map, map32, c0, c1, maps.c.data());
        const __m512d d = coefficient<Where>(map, map32, d0, d1, maps.d.data());
        const __m512d e = coefficient<Where>(map, map32, e0, e1, maps.e.data());
        const __m512d f = coefficient<Where>(map, map32, f0, f1, maps.f.data());
        __m256i mapShade;
        if constexpr (Where == Tables::Gathered)
            mapShade = _mm256_i32gather_epi32(reinterpret_cast<const int *>(maps.shade.data()), map32, 4);
        else
            mapShade = _mm512_castsi512_si256(_mm512_permutexvar_epi32(_mm512_castsi256_si512(map32), shades));

        // Both coordinates from the old point, in the order one chain rounds them.
        const __m512d newX = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(a, x), _mm512_mul_pd(b, y)), e);
        const __m512d newY = _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(c, x), _mm512_mul_pd(d, y)), f);
        shade = _mm256_srli_epi32(_mm256_add_epi32(shade, mapShade), 1);
        // v - v is 0 for a finite v, and not a number otherwise.
        const __mmask8 finite = _mm512_cmp_pd_mask(_mm512_sub_pd(newX, newX), zero, _CMP_EQ_OQ)
                                & _mm512_cmp_pd_mask(_mm512_sub_pd(newY, newY), zero, _CMP_EQ_OQ);
        x = _mm512_maskz_mov_pd(finite, newX);
        y = _mm512_maskz_mov_pd(finite, newY);

        const __m512d column = _mm512_mul_pd(_mm512_sub_pd(x, left), perUnitX);
        const __m512d row = _mm512_mul_pd(_mm512_sub_pd(top, y), perUnitY);
        const __mmask8 inside
            = finite & _mm512_cmp_pd_mask(column, zero, _CMP_GE_OQ) & _mm512_cmp_pd_mask(column, columns, _CMP_LT_OQ)
              & _mm512_cmp_pd_mask(row, rowStart, _CMP_GE_OQ) & _mm512_cmp_pd_mask(row, rowEnd, _CMP_LT_OQ);
        const __m256i cell
            = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_sub_epi32(_mm512_cvttpd_epi32(row), firstRow), width),
                               _mm512_cvttpd_epi32(column));
        const __m256i hitShade = _mm256_srli_epi32(shade, ChainShadeBits - ShadeBits);
        // A hit is the cell in its low half and the colour coordinate in its high half. The hits
        // are packed in a register and stored whole: storing only the chosen lanes is slow on
        // some processors.
        const __m512i hit
            = _mm512_or_si512(_mm512_cvtepu32_epi64(cell), _mm512_slli_epi64(_mm512_cvtepu32_epi64(hitShade), 32));
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi64(inside, hit));
        out += __builtin_popcount(inside);
    }

    _mm512_store_pd(chains.x, x);
    _mm512_store_pd(chains.y, y);
    _mm512_store_si512(chains.state, state);
    _mm256_store_si256(reinterpret_cast<__m256i *>(chains.shade), shade);
    pending.next = next;
    return std::size_t(out - hits);
}

template<CellKind Kind> LaneKernel kernelFor(std::uint32_t maps)
{
    if (maps <= 8)
        return drawLanes<Kind, Tables::OneRegister>;
    if (maps <= 16)
        return drawLanes<Kind, Tables::TwoRegisters>;
    return drawLanes<Kind, Tables::Gathered>;
}

} // namespace

LaneKernel avx512LaneKernel(CellKind kind, std::uint32_t maps)
{
    return withCellKind(kind, [maps](auto constant) { return kernelFor<decltype(constant)::value>(maps); });
}

#else

LaneKernel avx512LaneKernel(CellKind, std::uint32_t)
{
    return nullptr;
}

#endif
