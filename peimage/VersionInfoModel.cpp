// What the version information means: fixed information, string tables, translations.
#include <charconv>
#include <cstring>

#include "peimage/Utf8Text.h"
#include "peimage/VersionInfo.h"
#include "peimage/unitPEFile.h"

namespace {

// The block starts as text with no value; a caller that needs a binary one must set Type itself.
VersionBlock TextBlock(const std::u16string& key) {
  VersionBlock block;
  block.Key = key;
  return block;
}

// Blocks kept verbatim are passed over, since their content lies in the raw bytes and not in the
// fields. The result points into Children, so adding a child to the same parent can invalidate it.
VersionBlock* FindChild(VersionBlock& parent, const char16_t* key) {
  for (VersionBlock& child : parent.Children)
    if (child.Verbatim.empty() && SameVersionKey(child.Key, key)) return &child;
  return nullptr;
}

const VersionBlock* FindChild(const VersionBlock& parent, const char16_t* key) {
  // Casting away const is harmless here: the search only reads, and the result becomes const again
  // on return.
  return FindChild(const_cast<VersionBlock&>(parent), key);
}

VersionBlock& FindOrAddChild(VersionBlock& parent, const char16_t* key) {
  if (VersionBlock* found = FindChild(parent, key)) return *found;
  return parent.Children.emplace_back(TextBlock(key));
}

// Fills the key from its last digit backwards, four bits at a time: language 0x0409 and code page
// 0x04B0 give 040904B0.
std::u16string HexKey(uint16_t language, uint16_t codePage) {
  static const char digits[] = "0123456789ABCDEF";
  uint32_t value = uint32_t(language) << 16 | codePage;
  std::u16string key(8, u'0');
  for (int i = 7; i >= 0; --i, value >>= 4) key[i] = static_cast<char16_t>(digits[value & 15]);
  return key;
}

}  // namespace

std::string VersionNumber::Text() const {
  return std::to_string(Parts[0]) + "." + std::to_string(Parts[1]) + "." + std::to_string(Parts[2]) + "." +
         std::to_string(Parts[3]);
}

VersionNumber VersionNumber::FromWords(uint32_t ms, uint32_t ls) {
  VersionNumber number;
  number.Parts[0] = static_cast<uint16_t>(ms >> 16);
  number.Parts[1] = static_cast<uint16_t>(ms);
  number.Parts[2] = static_cast<uint16_t>(ls >> 16);
  number.Parts[3] = static_cast<uint16_t>(ls);
  return number;
}

// The number is cleared first, so parts left out stay 0: 1.2 becomes 1.2.0.0. On failure it may
// hold the parts read so far, so callers should use it only after true.
bool ParseVersionNumber(const std::string& text, VersionNumber& number) {
  number = VersionNumber();
  const char* at = text.data();
  const char* end = at + text.size();
  for (int part = 0; part < 4; ++part) {
    // Each part must begin with a digit, which rejects an empty text, two dots in a row and a dot
    // at the end. The end test comes first so that nothing past the text is read.
    if (at == end || *at < '0' || *at > '9') return false;
    unsigned value = 0;
    auto [next, error] = std::from_chars(at, end, value);
    // The error covers numbers too large for unsigned; the second test rejects those from 65536 up
    // that still fit.
    if (error != std::errc() || value > 0xFFFF) return false;
    number.Parts[part] = static_cast<uint16_t>(value);
    if (next == end) return true;
    if (*next != '.') return false;
    at = next + 1;
  }
  // Reached only when a dot follows the fourth part, as in 1.2.3.4.5.
  return false;
}

FixedFileInfo NewFixedFileInfo(uint32_t fileType) {
  FixedFileInfo fixed{};
  fixed.Signature = kFixedFileInfoSignature;
  fixed.StrucVersion = 0x00010000;
  fixed.FileFlagsMask = 0x3F;
  fixed.FileOS = 0x00040004;  // VOS_NT_WINDOWS32
  fixed.FileType = fileType;
  return fixed;
}

VersionInfo VersionInfo::Create(uint16_t language, uint16_t codePage, uint32_t fileType) {
  VersionInfo info;
  info.Root.Key = u"VS_VERSION_INFO";
  // The root's value is the binary fixed information, so its length counts bytes, unlike that of a
  // text block.
  info.Root.Type = 0;
  info.SetFixed(NewFixedFileInfo(fileType));
  info.AddStringTable(language, codePage);
  info.AddTranslation(language, codePage);
  return info;
}

FixedFileInfo VersionInfo::Fixed() const {
  FixedFileInfo fixed{};
  // HasFixed requires exactly the structure's size, so the copy cannot run past the value.
  if (HasFixed()) std::memcpy(&fixed, Root.Value.data(), sizeof fixed);
  return fixed;
}

void VersionInfo::SetFixed(const FixedFileInfo& fixed) {
  // Whatever value the root had is replaced, and HasFixed holds from here on.
  Root.Value.resize(sizeof fixed);
  std::memcpy(Root.Value.data(), &fixed, sizeof fixed);
  Root.ValueLength = sizeof fixed;
}

// The pointers lead into the tree itself, so edits through them change this object. They go stale
// when a table is added; fetch them again after AddStringTable.
std::vector<VersionBlock*> VersionInfo::StringTables() {
  std::vector<VersionBlock*> tables;
  if (VersionBlock* strings = FindChild(Root, u"StringFileInfo"))
    for (VersionBlock& table : strings->Children) tables.push_back(&table);
  return tables;
}

std::vector<const VersionBlock*> VersionInfo::StringTables() const {
  std::vector<const VersionBlock*> tables;
  for (VersionBlock* table : const_cast<VersionInfo*>(this)->StringTables()) tables.push_back(table);
  return tables;
}

VersionBlock& VersionInfo::AddStringTable(uint16_t language, uint16_t codePage) {
  VersionBlock& strings = FindOrAddChild(Root, u"StringFileInfo");
  // No search is made for a table with the same key, so a second call with the same pair adds a
  // duplicate.
  return strings.Children.emplace_back(TextBlock(HexKey(language, codePage)));
}

std::vector<uint32_t> VersionInfo::Translations() const {
  std::vector<uint32_t> pairs;
  const VersionBlock* variables = FindChild(Root, u"VarFileInfo");
  const VersionBlock* translation = variables ? FindChild(*variables, u"Translation") : nullptr;
  if (translation == nullptr) return pairs;
  // The reader checked that ValueLength is whole DWORDs within the value.
  pairs.resize(translation->ValueLength / 4);
  std::memcpy(pairs.data(), translation->Value.data(), pairs.size() * 4);
  return pairs;
}

void VersionInfo::AddTranslation(uint16_t language, uint16_t codePage) {
  // The halves are the other way round from a table key: language 0x0409 and code page 0x04B0 give
  // 0x04B00409 here but the key 040904B0.
  uint32_t pair = uint32_t(codePage) << 16 | language;
  // Looked up before any block is created, so a pair already present leaves the tree unchanged.
  for (uint32_t existing : Translations())
    if (existing == pair) return;
  VersionBlock& translation = FindOrAddChild(FindOrAddChild(Root, u"VarFileInfo"), u"Translation");
  translation.Type = 0;
  // Only the bytes that ValueLength counts are kept. Bytes beyond it would otherwise sit between
  // the old pairs and the new one, and Translations would read them as a pair.
  std::vector<uint8_t> value(translation.Value.begin(), translation.Value.begin() + translation.ValueLength);
  value.resize(value.size() + 4);
  std::memcpy(value.data() + value.size() - 4, &pair, 4);
  translation.Value = std::move(value);
  translation.ValueLength = static_cast<uint16_t>(translation.Value.size());
}

bool StringTableLanguage(const VersionBlock& table, uint16_t& language, uint16_t& codePage) {
  // On false, here or at a bad digit, language and codePage keep the values they had.
  if (table.Key.size() != 8) return false;
  uint32_t value = 0;
  for (char16_t c : table.Key) {
    int digit = c >= u'0' && c <= u'9' ? c - u'0' : c >= u'A' && c <= u'F' ? c - u'A' + 10
                : c >= u'a' && c <= u'f' ? c - u'a' + 10 : -1;
    if (digit < 0) return false;
    // Eight digits of four bits fill the 32-bit value exactly: the first four are the language,
    // the last four the code page.
    value = value << 4 | static_cast<uint32_t>(digit);
  }
  language = static_cast<uint16_t>(value >> 16);
  codePage = static_cast<uint16_t>(value);
  return true;
}

std::u16string StringValue(const VersionBlock& string) {
  std::u16string text;
  // Stops at the end of the value when there is no NUL, and ignores an odd last byte.
  for (std::size_t i = 0; i + 1 < string.Value.size(); i += 2) {
    char16_t unit = static_cast<char16_t>(string.Value[i] | string.Value[i + 1] << 8);
    if (unit == 0) break;
    text += unit;
  }
  return text;
}

VersionBlock* FindVersionString(VersionBlock& table, const std::u16string& key) {
  for (VersionBlock& child : table.Children)
    if (child.Verbatim.empty() && SameVersionKey(child.Key, key)) return &child;
  return nullptr;
}

void SetVersionString(VersionBlock& table, const std::u16string& key, const std::u16string& value) {
  VersionBlock* string = FindVersionString(table, key);
  if (string == nullptr) string = &table.Children.emplace_back(TextBlock(key));
  // ValueLength counts the NUL too, so 65534 characters is the most that passes here. The byte
  // length of the whole block is checked later, in Write.
  if (value.size() + 1 > 0xFFFF)
    throw EPEException("version information: the value of \"" + Utf16ToUtf8(key) + "\" is " +
                       std::to_string(value.size()) + " characters, more than a block can hold");
  string->Type = 1;
  string->ValueLength = static_cast<uint16_t>(value.size() + 1);
  // The zero fill also supplies the terminating NUL, which the loop below does not write.
  string->Value.assign(2 * (value.size() + 1), 0);
  for (std::size_t i = 0; i < value.size(); ++i) {
    string->Value[2 * i] = static_cast<uint8_t>(value[i]);
    string->Value[2 * i + 1] = static_cast<uint8_t>(value[i] >> 8);
  }
  string->PaddedEnd = false;
}

bool SameVersionKey(const std::u16string& a, const std::u16string& b) {
  if (a.size() != b.size()) return false;
  // Only A to Z are folded, so letters outside ASCII must match exactly, whatever the locale.
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}
