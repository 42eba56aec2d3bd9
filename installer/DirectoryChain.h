#pragma once

#include <string>

class FileSystem;

// Makes sure the directory exists, creating every missing one of its chain from the outermost
// inwards. True when it exists afterwards; false when one creation failed. Raises kInvalidDirectoryName
// for the empty text, which a relative path whose first directory is missing reaches.
bool CreateDirectoryChain(FileSystem& files, const std::string& path);
