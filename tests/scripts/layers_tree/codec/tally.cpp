#include "codec/block.h"

// In the library, but used by none of the tree's programs.
int block_tally(int count)
{
    return count * block_size();
}
