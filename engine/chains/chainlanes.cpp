/*
 * Maps a SIMD path to its chain count and kernel; callers pair the two.
 */
#include "chainlanes.h"

int laneCount(SimdPath path)
{
    switch (path) {
    case SimdPath::None:
        return 1;
    case SimdPath::Avx2:
        return 4;
    case SimdPath::Avx512:
        return 8;
    }
    return 1;
}

LaneKernel laneKernel(SimdPath path, CellKind kind, std::uint32_t maps)
{
    switch (path) {
    // A null kernel makes the drawing advance its chains one at a time.
    case SimdPath::None:
        return nullptr;
    case SimdPath::Avx2:
        return avx2LaneKernel(kind, maps);
    case SimdPath::Avx512:
        return avx512LaneKernel(kind, maps);
    }
    return nullptr;
}
