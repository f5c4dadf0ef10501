/*
 * Counts the characters of the total size in decimal: 3 blocks make 48, giving 2.
 */
#include "source/reader.h"

#include "codec/block.h"

#include <QString>

int read_blocks(int count)
{
    return QString::number(count * block_size()).size();
}
