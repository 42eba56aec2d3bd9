/*
 * Parses a string id and its text, then sets that string in the image's string table.
 */
#include "peimage/StringResource.h"
#include "peimage/Utf8Text.h"
#include "tools/peres/EditList.h"

StringEdit MakeStringEdit(const std::string& id, const std::string& text, std::optional<int32_t> language) {
  StringEdit e{StringIdKey(id), Utf8ToUtf16(text, "TEXT"), language};
  // The limit counts UTF-16 units because a string table entry stores its length in 16 bits.
  if (e.Text.size() > 0xFFFF)
    throw Exception("TEXT is " + std::to_string(e.Text.size()) + " UTF-16 code units; a string holds at most 65535");
  return e;
}

void ApplyString(ImageEdit& edit, const StringEdit& e) { SetStringResource(edit.Module(), e.Id, e.Text, e.Language); }
