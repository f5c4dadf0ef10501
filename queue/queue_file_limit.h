#pragma once
// The size limit a render queue made from now on gives to the reading and
// the writing of its file: kMaxRenderQueueFileBytes (settings/save_file.h).
// A test may set a smaller one, to show the program's answer to a file past
// the limit without making a file of that size; it sets it back after.

#include <QtGlobal>

qint64 render_queue_file_limit();
void set_render_queue_file_limit_for_tests(qint64 bytes);
