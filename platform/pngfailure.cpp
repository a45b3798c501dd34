/*
 * Supplies libpng's two message callbacks: an error is stored, cut to 255 characters, and jumps; a
 * warning vanishes.
 */
#include "pngfailure.h"

#include <cstdio>

extern "C" [[noreturn]] void onPngError(png_structp png, png_const_charp message)
{
    auto *failure = static_cast<PngFailure *>(png_get_error_ptr(png));
    std::snprintf(failure->message, sizeof failure->message, "%s", message);
    png_longjmp(png, 1);
}

extern "C" void onPngWarning(png_structp, png_const_charp)
{
}
