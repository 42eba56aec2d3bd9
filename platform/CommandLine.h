#pragma once

#include <string>
#include <vector>

// The program's arguments, the program's name first, as UTF-8: argv on POSIX; on Win32 the UTF-16
// command line (GetCommandLineW, CommandLineToArgvW) converted exactly (platform/Wtf8.h), so that
// no argument passes through the ANSI code page.
std::vector<std::string> CommandLineArguments(int argc, char** argv);
