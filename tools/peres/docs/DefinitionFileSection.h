#pragma once

#include <string>

// The manual page's section on `edit --from`: the definition file's keys and a full example, in roff.
std::string DefinitionFileSection();
