/*
 * Turns a byte count into whole 16-byte blocks, dropping any remainder.
 */
#pragma once
inline int blocks_of(int bytes)
{
    return bytes / 16;
}
