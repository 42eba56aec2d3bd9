#pragma once

// How the paths that the program gives as text reach the file system. By default (the installer)
// they are ANSI Windows paths, as the A calls take them. After UseUtf8FileNames they are UTF-8,
// converted exactly (platform/Wtf8.h) to UTF-16 for the W calls, so that every file name can be
// named. POSIX paths are bytes either way.
void UseUtf8FileNames();
