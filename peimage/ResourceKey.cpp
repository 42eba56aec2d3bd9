/*
 * Converts between an entry's text and flag pairs and typed keys, and compares the two. An entry's
 * flag marks a definite name; without it, the text decides through IsCanonicalNumber.
 */
#include "peimage/ResourceKey.h"

#include "peimage/ResourceNames.h"
#include "peimage/unitResourceDetails.h"
#include "platform/TextCodec.h"

// The ten-character limit keeps std::stoull from overflowing. "0" and "2147483647" pass; "007" and
// "2147483648" do not and so count as names.
bool IsCanonicalNumber(const std::string& key) {
  if (key.empty() || key.size() > 10) return false;
  for (char c : key)
    if (c < '0' || c > '9') return false;
  if (key.size() > 1 && key[0] == '0') return false;
  return std::stoull(key) <= 0x7FFFFFFFull;
}

ResourceKey ResourceKey::OfText(const std::string& text) { return {text, IsCanonicalNumber(text)}; }

ResourceKey TypeKeyOf(const TResourceDetails& entry) {
  return {entry.TypeText, !entry.TypeNamed && IsCanonicalNumber(entry.TypeText)};
}

ResourceKey NameKeyOf(const TResourceDetails& entry) {
  return {entry.NameText, !entry.NameNamed && IsCanonicalNumber(entry.NameText)};
}

void SetKeys(TResourceDetails& entry, const ResourceKey& type, const ResourceKey& name) {
  entry.TypeText = type.Text;
  entry.TypeNamed = !type.IsId;
  entry.NameText = name.Text;
  entry.NameNamed = !name.IsId;
}

namespace {

// An unflagged "10" matches identifier 10 but not the name "10"; flagged as a name, it is the
// other way round. An unflagged "MAIN" matches the name "MAIN".
bool IsKey(const std::string& text, bool named, const ResourceKey& key) {
  if (text != key.Text) return false;
  return key.IsId ? !named : named || !IsCanonicalNumber(text);
}

}  // namespace

bool HasType(const TResourceDetails& entry, const ResourceKey& type) {
  return IsKey(entry.TypeText, entry.TypeNamed, type);
}

bool HasName(const TResourceDetails& entry, const ResourceKey& name) {
  return IsKey(entry.NameText, entry.NameNamed, name);
}

// Identifiers match only by equal text. Names that differ are compared in upper case, and one that
// cannot be decoded matches nothing but its own bytes.
bool KeyMatches(const ResourceKey& stored, const ResourceKey& asked, bool namesAsUtf8) {
  if (stored.IsId != asked.IsId) return false;
  if (stored.Text == asked.Text) return true;
  if (stored.IsId) return false;
  std::u16string a, b;
  return StoredNameOf(stored.Text, namesAsUtf8, a) && StoredNameOf(asked.Text, namesAsUtf8, b) &&
         UpperCaseWide(a) == UpperCaseWide(b);
}
