#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "peimage/StringTable.h"
#include "peimage/unitPEFile.h"

// A module's string tables, edited a block at a time.

// The RT_STRING entry holding string `id`: of that language when one is given, else the one
// LoadString reads (LoaderChoice); null when there is none.
TResourceDetails* FindStringBlock(const TPEResourceModule& module, uint16_t id, std::optional<int32_t> language);

// The entry's block; raises EPEException naming the entry when it is malformed.
StringBlock ReadStringBlock(const TResourceDetails& entry);

// Sets string `id`, keeping the other 15 strings of its block: the block of the language given,
// else the existing block's language, else 1033; a block left with no string is removed. Raises
// EPEException, changing nothing, when the existing block is malformed.
void SetStringResource(TPEResourceModule& module, uint16_t id, const std::u16string& text,
                       std::optional<int32_t> language);
