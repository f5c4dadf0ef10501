/*
 * Declares the block size query; calling it also writes a log line.
 */
#pragma once
int block_size();
