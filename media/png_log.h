#pragma once
// libpng's own messages go to the program's log instead of standard error:
// a damaged picture is reported once, by its reader's error, and libpng's
// reason is kept for developers. The error handler leaves by libpng's long
// jump, as libpng's own does.

#include "platform/log.h"

#include <png.h>

[[noreturn]] inline void png_log_error(png_structp png, png_const_charp message)
{
    platform::log_debug("libpng error: %s\n", message ? message : "");
    png_longjmp(png, 1);
}

inline void png_log_warning(png_structp, png_const_charp message)
{
    platform::log_debug("libpng warning: %s\n", message ? message : "");
}
