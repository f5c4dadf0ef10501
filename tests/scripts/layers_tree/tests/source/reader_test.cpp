/*
 * Exits 0 when reading one block gives the expected digits, otherwise 1.
 */
#include "source/reader.h"
#include "tests/codec/codec_helper.h"
#include "tests/source/source_helper.h"

int main()
{
    return read_blocks(blocks_of(16)) == expected_digits() ? 0 : 1;
}
