#pragma once
// The render mode ("--cmd_line_render"): parses the render options into a
// task and runs the conversion engine on it. Returns the exit code; the entry
// has already printed its information line.

int run_render_mode(int argc, char** argv);
