/*
 * Declares a function whose result is a text length, not a block count.
 */
#pragma once
int read_blocks(int count);
