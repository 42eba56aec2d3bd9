#include "tools/peres/Keys.h"

#include <cctype>
#include <charconv>

#include "tools/peres/CommandLine.h"

namespace {

struct StandardType {
  const char* name;
  uint16_t id;
};
const StandardType kStandardTypes[] = {
    {"CURSOR", 1},        {"BITMAP", 2},   {"ICON", 3},       {"MENU", 4},      {"DIALOG", 5},
    {"STRING", 6},        {"FONTDIR", 7},  {"FONT", 8},       {"ACCELERATOR", 9}, {"RCDATA", 10},
    {"MESSAGETABLE", 11}, {"GROUP_CURSOR", 12}, {"GROUP_ICON", 14}, {"VERSION", 16}, {"DLGINCLUDE", 17},
    {"PLUGPLAY", 19},     {"VXD", 20},     {"ANICURSOR", 21}, {"ANIICON", 22},  {"HTML", 23},
    {"MANIFEST", 24}};

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The number of a decimal text, or false when it does not fit 32 bits.
bool ParseNumber(const std::string& text, int base, uint64_t& value) {
  const char* end = text.data() + text.size();
  auto [ptr, error] = std::from_chars(text.data(), end, value, base);
  return error == std::errc() && ptr == end;
}

// Decimal or 0x-hex, 0..65535.
bool ParseWord(const std::string& typed, uint64_t& value) {
  bool hex = typed.size() > 2 && typed[0] == '0' && (typed[1] == 'x' || typed[1] == 'X');
  bool parsed = hex ? ParseNumber(typed.substr(2), 16, value) : AllDigits(typed) && ParseNumber(typed, 10, value);
  return parsed && value <= 0xFFFF;
}

std::string Upper(const std::string& text) {
  std::string upper = text;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper;
}

// An identifier typed as decimal or "#N"; empty when the text is a name.
std::string IdentifierKey(const std::string& typed, const char* what) {
  std::string digits = typed.size() > 1 && typed[0] == '#' ? typed.substr(1) : typed;
  if (!AllDigits(digits)) return {};
  uint64_t value = 0;
  if (!ParseNumber(digits, 10, value) || value == 0 || value > 0xFFFF)
    throw UsageError(std::string("bad ") + what + " \"" + typed + "\": identifiers are 1 to 65535");
  return std::to_string(value);
}

void CheckName(const std::string& typed, const char* what) {
  if (typed.empty()) throw UsageError(std::string(what) + " must not be empty");
  // A tab or line break would break the list format, one line per resource.
  if (typed.find_first_of("\t\r\n") != std::string::npos)
    throw UsageError(std::string("bad ") + what + " \"" + typed + "\": a name cannot hold a tab or a line break");
}

}  // namespace

std::string TypeKey(const std::string& typed) {
  CheckName(typed, "TYPE");
  std::string id = IdentifierKey(typed, "TYPE");
  if (!id.empty()) return id;
  std::string upper = Upper(typed);
  if (upper.rfind("RT_", 0) == 0) upper.erase(0, 3);
  for (const auto& type : kStandardTypes)
    if (upper == type.name) return std::to_string(type.id);
  return typed;
}

std::string NameKey(const std::string& typed) {
  CheckName(typed, "NAME");
  std::string id = IdentifierKey(typed, "NAME");
  return id.empty() ? typed : id;
}

int32_t LanguageKey(const std::string& typed) {
  uint64_t value = 0;
  if (!ParseWord(typed, value))
    throw UsageError("bad language \"" + typed + "\": a number from 0 to 65535 (decimal or 0x-hex) is expected");
  return static_cast<int32_t>(value);
}

uint16_t StringIdKey(const std::string& typed) {
  uint64_t value = 0;
  if (!ParseWord(typed, value))
    throw UsageError("bad string ID \"" + typed + "\": a number from 0 to 65535 (decimal or 0x-hex) is expected");
  return static_cast<uint16_t>(value);
}

std::string StandardTypeName(const std::string& key) {
  for (const auto& type : kStandardTypes)
    if (key == std::to_string(type.id)) return type.name;
  return {};
}

std::vector<std::pair<std::string, uint16_t>> StandardTypes() {
  std::vector<std::pair<std::string, uint16_t>> types;
  for (const auto& type : kStandardTypes) types.emplace_back(type.name, type.id);
  return types;
}

ResourceKey ParseKey(const TypedKey& typed) {
  return {TypeKey(typed.Type), NameKey(typed.Name), LanguageKey(typed.Language)};
}

void AddKeyArguments(CLI::App& command, TypedKey& key) {
  command.add_option("TYPE", key.Type, "type: 1..65535, #N, a standard name (ICON, RT_VERSION...) or a text name")
      ->required();
  command.add_option("NAME", key.Name, "name: 1..65535, #N or a text name")->required();
  command.add_option("LANGUAGE", key.Language, "language: 0..65535, decimal or 0x-hex")->required();
}
