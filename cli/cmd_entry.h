#pragma once
// The entry of VantorelCmd: chooses the job by the first argument, prints the
// version or the usage, and turns the job's outcome into the exit code.
//
// Exit codes: 0 success (also no arguments, "--version", "--help"); 1 the
// arguments are unusable (also an unknown mode); 2 the render's input file
// cannot be taken; 3 the job failed.
//
// Arguments are UTF-8 (argv of main). Qt never sees them: the application
// object is created with the program name only.

// Creates the Qt application object (program name only, application name
// "Vantorel"), dispatches, and returns the exit code.
int vantorel_cmd_main(int argc, char** argv);

// Dispatch without the application object (which the caller provides).
int dispatch_cmd_mode(int argc, char** argv);
