#pragma once

#include <string>

// The manual's sections on what the reading commands print, in roff: the output formats, the JSON
// documents, the exit status and the examples.
std::string ReadingSections();
