/*
 * Reports an entry's language on stderr, after flushing what stdout holds.
 */
#include "tools/peres/LanguageNote.h"

#include <cstdio>

void NoteLanguage(const std::string& what, int32_t language) {
  std::fflush(stdout);
  std::fprintf(stderr, "peres: %s of language %d\n", what.c_str(), static_cast<int>(language));
}
