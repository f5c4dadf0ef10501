/*
 * Passes the arguments to vantorel_cmd_main, whose result becomes the exit code.
 */
#include "cli/cmd_entry.h"

int main(int argc, char** argv)
{
    return vantorel_cmd_main(argc, argv);
}
