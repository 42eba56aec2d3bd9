#pragma once

#include <cstdint>
#include <string>

// Says on stderr which language a read command printed, for an entry the image holds in more
// than one: "peres: WHAT of language L". Standard output keeps the entry's bytes alone.
void NoteLanguage(const std::string& what, int32_t language);
