/*
 * Supplies the fixed block size of 16, logging every call.
 */
#include "codec/block.h"

#include "platform/log.h"

int block_size()
{
    log_line("block\n");
    return 16;
}
