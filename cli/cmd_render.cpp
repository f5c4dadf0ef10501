#include "cli/cmd_render.h"

#include "cli/console.h"

int run_render_mode(int, char**)
{
    // The conversion engine is not part of this program yet.
    print_error_line(QStringLiteral("Rendering is not available in this build"));
    return 3;
}
