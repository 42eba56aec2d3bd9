/*
 * Does nothing: POSIX takes file names as plain bytes.
 */
#include "platform/FileNames.h"

void UseUtf8FileNames() {}
