#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "peimage/ResourceKey.h"

class TResourceDetails;

namespace CLI {
class App;
}

// TYPE, NAME and LANGUAGE as people type them, turned into the module's keys. Each raises
// UsageError (exit 2) on a key no resource can have.

// Decimal 0..65535 or "#N" give that identifier; a standard type name (ICON, RT_ICON, any case)
// gives its identifier; a text in double quotes is the text name inside them ('"123"' is the
// name 123); anything else is a text name.
ResourceKey TypeKey(const std::string& typed);

// Decimal 0..65535 or "#N" give that identifier; a text in double quotes is the text name inside
// them; anything else is a text name, as typed.
ResourceKey NameKey(const std::string& typed);

// The key as `list` prints it, so that typing it back gives the same key: an identifier's number;
// a name as itself, in double quotes when it would read as an identifier.
std::string KeyText(const ResourceKey& key, bool isType);

// An entry's type (isType) or name as `list` prints it: a name's KeyText, an identifier's text as
// the entry holds it.
std::string EntryKeyText(const TResourceDetails& entry, bool isType);

// Decimal or 0x-hex, 0..65535.
int32_t LanguageKey(const std::string& typed);

// A string table string's identifier: decimal or 0x-hex, 0..65535.
uint16_t StringIdKey(const std::string& typed);

// The standard name of a type identifier (3 gives "ICON"), or empty.
std::string StandardTypeName(const ResourceKey& key);

// Every standard type name with its identifier, in identifier order.
std::vector<std::pair<std::string, uint16_t>> StandardTypes();

// TYPE NAME LANGUAGE of a command, as typed and as the module's keys.
struct TypedKey {
  std::string Type, Name, Language;
};
struct EntryKey {
  ResourceKey Type, Name;
  int32_t Language = 0;
  std::string Text() const { return KeyText(Type, true) + "/" + KeyText(Name, false) + "/" + std::to_string(Language); }
};
EntryKey ParseKey(const TypedKey& typed);
EntryKey EntryKeyOf(const TResourceDetails& entry);

// Adds the three positional arguments TYPE NAME LANGUAGE to a command.
void AddKeyArguments(CLI::App& command, TypedKey& key);
