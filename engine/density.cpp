/*
 * Gathers hits per pixel, then turns them into rows of RGB. The arrays that the constructor
 * allocates fix the density's kind, which decides how add() stores a hit and where hits() reads
 * it. Adding has to be finished before shading starts, because prepareShading() keeps the first
 * maximum it finds and shadeRow() scales the log fade by it.
 */
#include "density.h"

#include "tonemap.h"

#include <algorithm>

namespace {

constexpr Rgb White{255, 255, 255};

} // namespace

// Must match what the constructor allocates: 16 bytes with map colours under either shading,
// otherwise 1 for plain and 8 for log.
std::size_t Density::bytesPerPixel(Shading shading, Colouring colouring)
{
    if (colouring == Colouring::ByMap)
        return 2 * sizeof(std::uint64_t);
    return shading == Shading::Plain ? sizeof(std::uint8_t) : sizeof(std::uint64_t);
}

Density::Density(int width, int height, Shading shading, Colouring colouring)
    : m_width(std::clamp(width, 0, MaxSide))
    , m_height(std::clamp(height, 0, MaxSide))
    , m_shading(shading)
    , m_colouring(colouring)
{
    // make_unique value-initialises: every pixel starts with no hits.
    if (shading == Shading::Plain && colouring == Colouring::Green)
        m_flags = std::make_unique<std::uint8_t[]>(pixelCount());
    else
        m_counts = std::make_unique<std::uint64_t[]>(pixelCount());
    // The sums need m_counts beside them even with plain shading, since pixelColour() divides one
    // by the other.
    if (colouring == Colouring::ByMap)
        m_shades = std::make_unique<std::uint64_t[]>(pixelCount());
}

DensityKind Density::kind() const
{
    if (m_flags)
        return DensityKind::Flags;
    return m_shades ? DensityKind::CountsAndShades : DensityKind::Counts;
}

void Density::add(std::span<const Hit> hits)
{
    const DensityCells target = cells();
    // The kind is a template argument, so it is chosen once per list and not again for each hit.
    const auto addAll = [&]<DensityKind Kind>() {
        for (const Hit &hit : hits)
            target.add<Kind>(hit);
    };
    switch (kind()) {
    case DensityKind::Flags:
        addAll.template operator()<DensityKind::Flags>();
        break;
    case DensityKind::Counts:
        addAll.template operator()<DensityKind::Counts>();
        break;
    case DensityKind::CountsAndShades:
        addAll.template operator()<DensityKind::CountsAndShades>();
        break;
    }
}

std::uint64_t Density::hits(std::size_t pixel) const
{
    return m_flags ? m_flags[pixel] : m_counts[pixel];
}

Rgb Density::pixelColour(std::size_t pixel) const
{
    if (m_colouring == Colouring::Green)
        return PlotColour;
    const std::uint64_t count = m_counts[pixel];
    // Whole-number mean: a sum of 700 over 3 hits gives 233. The test for zero also guards the
    // division.
    return count == 0 ? White : paletteColour(std::uint32_t(m_shades[pixel] / count));
}

void Density::prepareShading()
{
    // The first call with log shading writes members that later calls only read, so make it before
    // shading rows on several threads.
    if (!m_maxKnown && m_shading == Shading::Log) {
        m_maxCount = pixelCount() == 0 ? 0 : *std::max_element(m_counts.get(), m_counts.get() + pixelCount());
        // Most pixels of a large picture are hit a few times: their amounts come from a table.
        const ToneCurve curve(m_maxCount);
        // A maximum of 10 gives 11 entries, for counts 0 to 10; a maximum of 5000 gives 4096, and
        // shadeRow() computes the larger counts directly.
        m_amounts.resize(std::size_t(std::min<std::uint64_t>(m_maxCount + 1, AmountTableSize)));
        for (std::size_t count = 0; count < m_amounts.size(); ++count)
            m_amounts[count] = curve(count);
        m_maxKnown = true;
    }
}

void Density::shadeRow(int row, std::uint8_t *rgb)
{
    prepareShading();
    const ToneCurve curve(m_maxCount);
    const std::size_t first = std::size_t(row) * std::size_t(m_width);
    for (int column = 0; column < m_width; ++column) {
        const std::size_t pixel = first + std::size_t(column);
        const std::uint64_t count = hits(pixel);
        Rgb colour = White;
        if (count != 0) {
            colour = pixelColour(pixel);
            if (m_shading == Shading::Log)
                colour = blendFromWhite(colour, count < m_amounts.size() ? m_amounts[count] : curve(count));
        }
        *rgb++ = colour.red;
        *rgb++ = colour.green;
        *rgb++ = colour.blue;
    }
}
