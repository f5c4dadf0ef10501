/*
 * Supplies the fixed value that the reader test compares against.
 */
#pragma once
inline int expected_digits()
{
    return 2;
}
