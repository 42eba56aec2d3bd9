#pragma once

#include <string>

#include "peimage/unitPEFile.h"

// A module's type and name texts and the UTF-16 form that images and .res files store: UTF-8 when
// the module holds names as UTF-8, the ANSI code page otherwise.

// Raises EPEException when a UTF-8 text is not valid UTF-8.
std::u16string NameTextToWide(const TPEModuleOptions& options, const std::string& text);

// Raises EPEException when UTF-16 that is to become UTF-8 holds an unpaired surrogate.
std::string WideToNameText(const TPEModuleOptions& options, const std::u16string& units);
