#pragma once

#include <png.h>

// What libpng says when it fails, kept for the message. The reader and the writer hand libpng this
// part of their state as its error pointer, and onPngError copies libpng's text into it before it
// jumps back to the setjmp() of the call that failed. libpng's warnings are not shown.
struct PngFailure
{
    char message[256] = "";
};

extern "C" [[noreturn]] void onPngError(png_structp png, png_const_charp message);
extern "C" void onPngWarning(png_structp png, png_const_charp message);
