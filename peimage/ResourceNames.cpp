/*
 * Converts resource names between their stored UTF-16 form and the module's key text, and refuses
 * keys that could not be written back. NameTextOf reports through `exact` whether the text still
 * stands for the whole stored name; CheckKeysWritable later turns away entries marked as inexact.
 */
#include "peimage/ResourceNames.h"

#include <cstdio>

#include "peimage/unitPEFile.h"
#include "platform/TextCodec.h"
#include "platform/Wtf8.h"

std::string NameTextOf(const char16_t* units, std::size_t count, bool asUtf8, bool& exact) {
  exact = true;
  if (asUtf8) return Utf16ToWtf8(units, count);
  std::string text = WideToAnsi(units, count);
  // The text ends at the first NUL: the four units A, B, NUL, C become "AB", which converts back
  // to two units, so `exact` turns false.
  std::size_t end = text.find('\0');
  if (end != std::string::npos) text.resize(end);
  // Converting back also exposes characters that the code page replaced with others.
  exact = AnsiToWide(text) == std::u16string_view(units, count);
  return text;
}

// Only the UTF-8 form can fail, and callers must then not rely on `units`.
bool StoredNameOf(const std::string& text, bool asUtf8, std::u16string& units) {
  if (asUtf8) return Wtf8ToUtf16(text, units);
  units = AnsiToWide(text);
  return true;
}

namespace {

// Bytes beyond ASCII shown as \xNN, for a text that is not what it should be.
std::string Escaped(const std::string& text) {
  std::string shown;
  for (unsigned char c : text) {
    if (c >= 0x20 && c < 0x7F) {
      shown += static_cast<char>(c);
    } else {
      // The longest output, such as \xE9, takes four characters and a terminator.
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      shown += hex;
    }
  }
  return shown;
}

// Most keys are ASCII (identifiers among them) and need no conversion to tell.
bool IsUtf8(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) {
      // The first byte beyond ASCII settles it, as the whole text is converted at once.
      std::u16string units;
      return Wtf8ToUtf16(text, units);
    }
  return true;
}

}  // namespace

// Inexact keys are refused in either encoding; the UTF-8 test follows only when that is the
// module's form.
void CheckKeysWritable(const TResourceDetails& entry, bool asUtf8) {
  if (entry.InexactKeys)
    throw EPEException("Resource " + entry.TypeText + "/" + entry.NameText + "/" + std::to_string(entry.Language) +
                       " has a stored name that the ANSI code page cannot hold: written back it "
                       "would be renamed, or merged with another resource of the same text");
  if (!asUtf8) return;
  for (const std::string* text : {&entry.TypeText, &entry.NameText})
    if (!IsUtf8(*text))
      throw EPEException("Resource " + Escaped(entry.TypeText) + "/" + Escaped(entry.NameText) + "/" +
                         std::to_string(entry.Language) + ": the name \"" + Escaped(*text) + "\" is not UTF-8");
}
