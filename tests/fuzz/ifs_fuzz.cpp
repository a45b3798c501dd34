// The IFS file reader: any bytes are read into entries or refused with an IfsError that names the
// file and line; the maps of every entry read are made or refused the same way.

#include "ifs.h"

#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    std::istringstream in(std::string(reinterpret_cast<const char *>(data), size));
    try {
        const std::vector<IfsEntry> entries = parseIfs(in, "fuzz.ifs");
        for (const IfsEntry &entry : entries) {
            std::vector<std::string> warnings;
            try {
                if (!entry.threeD)
                    ifsMaps(entry, "fuzz.ifs", warnings);
            } catch (const IfsError &) {
            }
        }
    } catch (const IfsError &) {
    }
    return 0;
}
