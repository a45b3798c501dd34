#pragma once

// The instruction sets the chains can be drawn with. Every path draws each chain with the same
// operations in the same order, without fused multiply-adds, so all give the same picture; the
// wider ones only advance several chains at once.

#include <optional>
#include <string_view>

enum class SimdPath {
    None, // one chain at a time, on any x86-64 processor (or any other)
    Avx2, // four chains at once
    Avx512, // eight chains at once
};

// The widest path this processor (and its operating system) can run.
SimdPath widestSimdPath();
bool simdPathAvailable(SimdPath path);

// "none", "avx2", "avx512"; nullopt for "auto" as for anything else: see simdPathFromText.
std::string_view simdPathName(SimdPath path);

// Reads the value of ZARNIK1_SIMD: "auto" (or no value at all) is the widest path; otherwise the
// path of that name. Returns nullopt for an unknown name.
std::optional<SimdPath> simdPathFromText(std::string_view text);
