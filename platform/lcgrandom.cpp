#include "lcgrandom.h"

namespace {

// Four draws at once: s(i+4) = M^4 · s(i) + A · (M^3 + M^2 + M + 1). Each lane waits only on
// itself, so the four multiplications overlap instead of queueing behind one another.
constexpr std::uint64_t Multiplier4
    = LcgRandom::Multiplier * LcgRandom::Multiplier * LcgRandom::Multiplier * LcgRandom::Multiplier;
constexpr std::uint64_t Addend4 = LcgRandom::Addend
                                  * (LcgRandom::Multiplier * LcgRandom::Multiplier * LcgRandom::Multiplier
                                     + LcgRandom::Multiplier * LcgRandom::Multiplier + LcgRandom::Multiplier + 1);

} // namespace

void LcgRandom::fill(std::span<float> out)
{
    const auto value = [](std::uint64_t state) { return float(std::uint32_t(state >> 40)) * Resolution; };
    std::size_t i = 0;
    std::uint64_t state = m_state;
    if (out.size() >= 4) {
        // The states that make the next four values, each in a variable of its own so that they
        // stay in registers.
        std::uint64_t s0 = state * Multiplier + Addend;
        std::uint64_t s1 = s0 * Multiplier + Addend;
        std::uint64_t s2 = s1 * Multiplier + Addend;
        std::uint64_t s3 = s2 * Multiplier + Addend;
        for (;;) {
            out[i] = value(s0);
            out[i + 1] = value(s1);
            out[i + 2] = value(s2);
            out[i + 3] = value(s3);
            i += 4;
            if (i + 4 > out.size())
                break;
            s0 = s0 * Multiplier4 + Addend4;
            s1 = s1 * Multiplier4 + Addend4;
            s2 = s2 * Multiplier4 + Addend4;
            s3 = s3 * Multiplier4 + Addend4;
        }
        state = s3;
    }
    for (; i < out.size(); ++i) {
        state = state * Multiplier + Addend;
        out[i] = value(state);
    }
    m_state = state;
}

void LcgRandom::jump(std::uint64_t draws)
{
    // One draw is the affine map s -> M s + A. Applying it `draws` times is again an affine map,
    // built by squaring: (m, a) holds the map for the current power of two, (jumpM, jumpA) the
    // product of those whose bit is set in `draws`. All arithmetic is modulo 2^64.
    std::uint64_t m = Multiplier;
    std::uint64_t a = Addend;
    std::uint64_t jumpM = 1;
    std::uint64_t jumpA = 0;
    for (; draws != 0; draws >>= 1) {
        if (draws & 1) {
            jumpM *= m;
            jumpA = jumpA * m + a;
        }
        a = (m + 1) * a;
        m *= m;
    }
    m_state = jumpM * m_state + jumpA;
}
