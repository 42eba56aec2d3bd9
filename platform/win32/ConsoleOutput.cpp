/*
 * Standard output passes bytes unchanged, without turning "\n" into "\r\n".
 */
#include "platform/ConsoleOutput.h"

#include <fcntl.h>
#include <io.h>

#include <cstdio>

void SetBinaryStandardOutput() { _setmode(_fileno(stdout), _O_BINARY); }
