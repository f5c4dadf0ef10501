#pragma once
// The usage text and the version line of VantorelCmd.

void print_help();
void print_version();
