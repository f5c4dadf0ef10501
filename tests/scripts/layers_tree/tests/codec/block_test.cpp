/*
 * Exits with 0 if two block sizes count as two blocks, otherwise 1.
 */
#include "codec/block.h"
#include "tests/codec/codec_helper.h"

int main()
{
    return blocks_of(block_size() * 2) == 2 ? 0 : 1;
}
