// The reader of GIMP palette files (--palette FILE): any bytes are read into colours or refused
// with a PaletteError that names the file and line.

#include "palette.h"

#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    try {
        Palette::fromGimpPalette(in, "fuzz.gpl");
    } catch (const PaletteError &) {
    }
    return 0;
}
