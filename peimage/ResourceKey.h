#pragma once

#include <cstdint>
#include <string>

class TResourceDetails;

// A type or name key as a resource directory stores it: an identifier or a name, never a text
// that might be either. Text is the identifier's decimal text, or the name's key text (UTF-8 in
// a NamesAsUtf8 module, else ANSI): the forms TypeText and NameText hold.
struct ResourceKey {
  std::string Text;
  bool IsId = false;

  ResourceKey() = default;
  ResourceKey(std::string text, bool isId) : Text(std::move(text)), IsId(isId) {}
  // A key written in code ("10", "MAINICON"): a canonical number is an identifier.
  ResourceKey(const char* text) : ResourceKey(OfText(text)) {}

  static ResourceKey Id(uint32_t id) { return {std::to_string(id), true}; }
  static ResourceKey Name(std::string text) { return {std::move(text), false}; }
  // A key that is text alone, as the installer's keys are: a canonical number is an identifier.
  static ResourceKey OfText(const std::string& text);

  uint32_t IdValue() const { return static_cast<uint32_t>(std::stoul(Text)); }
  bool operator==(const ResourceKey&) const = default;
};

// True when the text is a decimal number in the signed 32-bit range written without leading zeros.
bool IsCanonicalNumber(const std::string& key);

// An entry's keys. An entry whose keys were set as text alone (the installer's) reads a canonical
// number as an identifier; one decoded as the loader reads, or given typed keys, keeps its form.
ResourceKey TypeKeyOf(const TResourceDetails& entry);
ResourceKey NameKeyOf(const TResourceDetails& entry);
void SetKeys(TResourceDetails& entry, const ResourceKey& type, const ResourceKey& name);
// The entry's key is exactly this one, form and text.
bool HasType(const TResourceDetails& entry, const ResourceKey& type);
bool HasName(const TResourceDetails& entry, const ResourceKey& name);

// The stored key answers the one asked for: an equal identifier, or a name equal to it ignoring
// case, as the Windows loader, which upper-cases the name it is asked for, finds it. UTF-8 names
// when `namesAsUtf8`, else ANSI.
bool KeyMatches(const ResourceKey& stored, const ResourceKey& asked, bool namesAsUtf8);
