/*
 * Finds out at run time which instruction sets the chains can use, and converts between the paths
 * and their names. Parsing compares the text with what simdPathName() returns, so each spelling is
 * kept in one place, and leaves an open choice to widestSimdPath().
 */
#include "simdpath.h"

SimdPath widestSimdPath()
{
    if (simdPathAvailable(SimdPath::Avx512))
        return SimdPath::Avx512;
    if (simdPathAvailable(SimdPath::Avx2))
        return SimdPath::Avx2;
    return SimdPath::None;
}

bool simdPathAvailable(SimdPath path)
{
    switch (path) {
    case SimdPath::None:
        return true;
#if defined(__x86_64__)
    // The compiler's test also asks the operating system whether it saves the wide registers.
    case SimdPath::Avx2:
        return __builtin_cpu_supports("avx2");
    case SimdPath::Avx512:
        // All three extensions must be present: a processor with avx512f alone does not qualify.
        return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq")
               && __builtin_cpu_supports("avx512vl");
#else
    case SimdPath::Avx2:
    case SimdPath::Avx512:
        return false;
#endif
    }
    return false;
}

std::string_view simdPathName(SimdPath path)
{
    switch (path) {
    case SimdPath::None:
        return "none";
    case SimdPath::Avx2:
        return "avx2";
    case SimdPath::Avx512:
        return "avx512";
    }
    return "none";
}

std::optional<SimdPath> simdPathFromText(std::string_view text)
{
    if (text.empty() || text == "auto")
        return widestSimdPath();
    // The name alone decides: a path is returned whether or not this processor can run it.
    for (SimdPath path : {SimdPath::None, SimdPath::Avx2, SimdPath::Avx512})
        if (text == simdPathName(path))
            return path;
    return std::nullopt;
}
