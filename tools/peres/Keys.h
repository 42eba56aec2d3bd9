#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace CLI {
class App;
}

// TYPE, NAME and LANGUAGE as people type them, turned into the module's keys. Each raises
// UsageError (exit 2) on a key no resource can have.

// Decimal 1..65535 or "#N" give that identifier; a standard type name (ICON, RT_ICON, any case)
// gives its identifier; anything else is a text name.
std::string TypeKey(const std::string& typed);

// Decimal 1..65535 or "#N" give that identifier; anything else is a text name, as typed.
std::string NameKey(const std::string& typed);

// Decimal or 0x-hex, 0..65535.
int32_t LanguageKey(const std::string& typed);

// A string table string's identifier: decimal or 0x-hex, 0..65535.
uint16_t StringIdKey(const std::string& typed);

// The standard name of a type identifier ("3" gives "ICON"), or empty.
std::string StandardTypeName(const std::string& key);

// Every standard type name with its identifier, in identifier order.
std::vector<std::pair<std::string, uint16_t>> StandardTypes();

// TYPE NAME LANGUAGE of a command, as typed and as the module's keys.
struct TypedKey {
  std::string Type, Name, Language;
};
struct ResourceKey {
  std::string Type, Name;
  int32_t Language = 0;
  std::string Text() const { return Type + "/" + Name + "/" + std::to_string(Language); }
};
ResourceKey ParseKey(const TypedKey& typed);

// Adds the three positional arguments TYPE NAME LANGUAGE to a command.
void AddKeyArguments(CLI::App& command, TypedKey& key);
