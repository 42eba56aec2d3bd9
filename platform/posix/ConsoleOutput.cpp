/*
 * Does nothing: POSIX output has no text mode that changes bytes.
 */
#include "platform/ConsoleOutput.h"

void SetBinaryStandardOutput() {}
