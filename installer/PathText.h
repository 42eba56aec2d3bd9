#pragma once

#include <string>

// Text operations on Windows paths; "\" and ":" separate.

// Everything after the last "\" or ":"; the whole path when it has neither.
std::string FileNameOf(const std::string& path);
// The name up to its last "."; a name without "." stays whole.
std::string WithoutExtension(const std::string& name);
// The path up to and including its last "\" or ":"; the empty text when it has neither.
std::string ParentOf(const std::string& path);
// Characters 15 to 54 (1-based) of the executable's file name without its extension.
std::string InstallSuffixOf(const std::string& ownModulePath);
