// The reader of the recipe a PNG file carries, which --recipe draws again: any text is read into
// a command, maps and a palette, or refused with a RecipeError.

#include "recipe.h"

#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    try {
        readRecipe(std::string_view(reinterpret_cast<const char *>(data), size));
    } catch (const RecipeError &) {
    }
    return 0;
}
