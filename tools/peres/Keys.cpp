/*
 * Converts between the keys people type and the module's ResourceKey values. TypeKey and NameKey
 * both try QuotedOrIdentifier first, and what it leaves undecided is a text name, except that
 * TypeKey looks for a standard type name before that. KeyText goes the other way and runs its
 * result through the same two parsers, so a change to their rules also changes which names are
 * printed in quotes.
 */
#include "tools/peres/Keys.h"

#include <cctype>
#include <charconv>
#include <optional>

#include "peimage/unitResourceDetails.h"
#include "tools/peres/CommandLine.h"

namespace {

struct StandardType {
  const char* name;
  uint16_t id;
};
// StandardTypes hands the entries out in this order, so a new one must go in at its place by
// identifier.
const StandardType kStandardTypes[] = {
    {"CURSOR", 1},        {"BITMAP", 2},   {"ICON", 3},       {"MENU", 4},      {"DIALOG", 5},
    {"STRING", 6},        {"FONTDIR", 7},  {"FONT", 8},       {"ACCELERATOR", 9}, {"RCDATA", 10},
    {"MESSAGETABLE", 11}, {"GROUP_CURSOR", 12}, {"GROUP_ICON", 14}, {"VERSION", 16}, {"DLGINCLUDE", 17},
    {"PLUGPLAY", 19},     {"VXD", 20},     {"ANICURSOR", 21}, {"ANIICON", 22},  {"HTML", 23},
    {"MANIFEST", 24}};

bool AllDigits(const std::string& text) {
  // Empty text is not a number.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The number of a decimal text, or false when it does not fit 32 bits.
bool ParseNumber(const std::string& text, int base, uint64_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value, base);
  // from_chars stops at the first character it cannot use, so "12x" is refused because ptr is not
  // at the end.
  return error == std::errc() && ptr == end;
}

// Decimal or 0x-hex, 0..65535.
bool ParseWord(const std::string& typed, uint64_t& value) {
  // "0x409" is parsed from "409" in base 16 and gives 1033; a bare "0x" is too short for hex and
  // then fails as decimal.
  bool hex = typed.size() > 2 && typed[0] == '0' && (typed[1] == 'x' || typed[1] == 'X');
  bool parsed = hex ? ParseNumber(typed.substr(2), 16, value) : AllDigits(typed) && ParseNumber(typed, 10, value);
  return parsed && value <= 0xFFFF;
}

std::string Upper(const std::string& text) {
  std::string upper = text;
  // The cast matters: toupper is undefined for a negative char, which bytes above 0x7F can be.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// An identifier typed as decimal or "#N"; empty when the text is a name.
std::string IdentifierKey(const std::string& typed, const char* what) {
  // "#12" becomes "12", while a lone "#" stays as it is and so counts as a name.
  std::string digits = typed.size() > 1 && typed[0] == '#' ? typed.substr(1) : typed;
  if (!AllDigits(digits)) return {};
  uint64_t value = 0;
  // Digits beyond the range raise an error instead of becoming a name: "70000" is refused, and
  // needs quotes to be a name.
  if (!ParseNumber(digits, 10, value) || value > 0xFFFF)
    throw UsageError(std::string("bad ") + what + " \"" + typed + "\": identifiers are 0 to 65535");
  // Printing the value again drops leading zeros, so "007" and "7" give the same key.
  return std::to_string(value);
}

// A text name typed in double quotes, which keeps a name that reads as a number a name.
bool Quoted(const std::string& typed) { return typed.size() >= 2 && typed.front() == '"' && typed.back() == '"'; }

void CheckName(const std::string& typed, const char* what) {
  if (typed.empty()) throw UsageError(std::string(what) + " must not be empty");
  // A tab or line break would break the list format, one line per resource.
  if (typed.find_first_of("\t\r\n") != std::string::npos)
    throw UsageError(std::string("bad ") + what + " \"" + typed + "\": a name cannot hold a tab or a line break");
}

// What TYPE and NAME read alike: a text name in double quotes, or an identifier; nothing for
// anything else.
std::optional<ResourceKey> QuotedOrIdentifier(const std::string& typed, const char* what) {
  CheckName(typed, what);
  if (Quoted(typed)) {
    // The inner text is checked too, since a pair of quotes with nothing between them passes the
    // first check.
    CheckName(typed.substr(1, typed.size() - 2), what);
    return ResourceKey::Name(typed.substr(1, typed.size() - 2));
  }
  std::string id = IdentifierKey(typed, what);
  if (!id.empty()) return ResourceKey(id, true);
  return std::nullopt;
}

}  // namespace

ResourceKey TypeKey(const std::string& typed) {
  if (std::optional<ResourceKey> key = QuotedOrIdentifier(typed, "TYPE")) return *key;
  std::string upper = Upper(typed);
  // "rt_icon" becomes "RT_ICON", then "ICON", and matches identifier 3.
  if (upper.rfind("RT_", 0) == 0) upper.erase(0, 3);
  for (const auto& type : kStandardTypes)
    if (upper == type.name) return ResourceKey::Id(type.id);
  // Uses the text as typed, not `upper`, so a custom type name keeps its case.
  return ResourceKey::Name(typed);
}

ResourceKey NameKey(const std::string& typed) {
  if (std::optional<ResourceKey> key = QuotedOrIdentifier(typed, "NAME")) return *key;
  return ResourceKey::Name(typed);
}

std::string KeyText(const ResourceKey& key, bool isType) {
  if (key.IsId) return key.Text;
  // Typed back, the text must give this name again, not an identifier or another name.
  bool rereads = false;
  // The type name "ICON" reads back as identifier 3 and so gets quotes, while as a NAME it stays
  // bare. A text the parser refuses, such as "70000", raises UsageError, leaves `rereads` false
  // and is quoted too.
  try {
    rereads = (isType ? TypeKey(key.Text) : NameKey(key.Text)) == key;
  } catch (const UsageError&) {
  }
  return rereads ? key.Text : "\"" + key.Text + "\"";
}

std::string EntryKeyText(const TResourceDetails& entry, bool isType) {
  if (isType) return entry.TypeNamed ? KeyText(TypeKeyOf(entry), true) : entry.TypeText;
  return entry.NameNamed ? KeyText(NameKeyOf(entry), false) : entry.NameText;
}

int32_t LanguageKey(const std::string& typed) {
  uint64_t value = 0;
  if (!ParseWord(typed, value))
    throw UsageError("bad language \"" + typed + "\": a number from 0 to 65535 (decimal or 0x-hex) is expected");
  // ParseWord has capped the value at 65535, so the cast loses nothing.
  return static_cast<int32_t>(value);
}

uint16_t StringIdKey(const std::string& typed) {
  uint64_t value = 0;
  if (!ParseWord(typed, value))
    throw UsageError("bad string ID \"" + typed + "\": a number from 0 to 65535 (decimal or 0x-hex) is expected");
  return static_cast<uint16_t>(value);
}

std::string StandardTypeName(const ResourceKey& key) {
  // An identifier outside the table, such as 13, and a text name both give the empty string.
  for (const auto& type : kStandardTypes)
    if (key == ResourceKey::Id(type.id)) return type.name;
  return {};
}

std::vector<std::pair<std::string, uint16_t>> StandardTypes() {
  std::vector<std::pair<std::string, uint16_t>> types;
  for (const auto& type : kStandardTypes) types.emplace_back(type.name, type.id);
  return types;
}

EntryKey ParseKey(const TypedKey& typed) {
  return {TypeKey(typed.Type), NameKey(typed.Name), LanguageKey(typed.Language)};
}

EntryKey EntryKeyOf(const TResourceDetails& entry) { return {TypeKeyOf(entry), NameKeyOf(entry), entry.Language}; }

void AddKeyArguments(CLI::App& command, TypedKey& key) {
  // CLI11 binds each option to the string by reference, so `key` must outlive the parsing of the
  // command line.
  command.add_option("TYPE", key.Type, "type: 0..65535, #N, a standard name (ICON, RT_VERSION...), a text name, or \"TEXT\" for a text name that reads as a number")
      ->required();
  command.add_option("NAME", key.Name, "name: 0..65535, #N, a text name, or \"TEXT\" for a text name that reads as a number")->required();
  command.add_option("LANGUAGE", key.Language, "language: 0..65535, decimal or 0x-hex")->required();
}
