#pragma once

#include <memory>

#include "platform/FileMapping.h"

// The backends' side of FileMapping.h: every new mapping is remembered for MappedFileHolding.
void RememberMappedFile(const std::shared_ptr<const MappedFile>& file);
