#include "peimage/ResFileModule.h"

#include <cstdio>

#include "peimage/ResourceEdit.h"
#include "peimage/ResourceNames.h"
#include "peimage/ResourceTree.h"

namespace {

std::string EntryName(const TResourceDetails& entry) {
  return "resource " + entry.TypeText + "/" + entry.NameText + "/" + std::to_string(entry.Language);
}

ResFileKey KeyOf(const TPEModuleOptions& options, const std::string& text, const TResourceDetails& entry) {
  // The encoder's rule: a canonical number is an identifier, anything else a name.
  if (!IsCanonicalNumber(text)) {
    std::u16string units;
    StoredNameOf(text, options.NamesAsUtf8, units);  // CheckKeysWritable has vouched for the text
    return ResFileKey::Named(std::move(units));
  }
  unsigned long value = std::stoul(text);
  if (value > 0xFFFF)
    throw EPEException("A .res file cannot hold " + EntryName(entry) + ": its identifier " + text +
                       " is above 65535");
  return ResFileKey::Id(static_cast<uint16_t>(value));
}

std::string TextOf(const TPEModuleOptions& options, const ResFileKey& key, const char* what, uint64_t offset) {
  if (key.IsOrdinal) return std::to_string(key.Ordinal);
  char where[64];
  std::snprintf(where, sizeof where, " of the .res entry at offset 0x%llX", static_cast<unsigned long long>(offset));
  bool exact = false;
  std::string text = NameTextOf(key.Text.data(), key.Text.size(), options.NamesAsUtf8, exact);
  if (!exact)
    throw EPEException(std::string("The ") + what + " \"" + text + "\"" + where +
                       " has characters that the image's names cannot hold");
  if (IsCanonicalNumber(text))
    throw EPEException(std::string("The ") + what + " \"" + text + "\"" + where +
                       " is a text that images hold as the identifier " + text);
  return text;
}

}  // namespace

std::vector<ResFileEntry> ResFileEntriesOf(const TPEResourceModule& module) {
  std::vector<ResFileEntry> entries;
  entries.reserve(module.Entries.size());
  for (const auto& e : module.Entries) {
    CheckKeysWritable(*e, module.Options.NamesAsUtf8);
    ResFileEntry entry;
    entry.Type = KeyOf(module.Options, e->TypeText, *e);
    entry.Name = KeyOf(module.Options, e->NameText, *e);
    if (e->Language < 0 || e->Language > 0xFFFF)
      throw EPEException("A .res file cannot hold " + EntryName(*e) + ": its language is above 65535");
    entry.Language = static_cast<uint16_t>(e->Language);
    entry.MemoryFlags = DefaultMemoryFlags(entry.Type);
    entry.Data = e->DataStream->Data();
    entry.Size = e->DataStream->GetSize();
    entries.push_back(std::move(entry));
  }
  return entries;
}

ModuleKeys ModuleKeysOf(const TPEModuleOptions& options, const ResFileEntry& entry) {
  return {TextOf(options, entry.Type, "TYPE", entry.Offset), TextOf(options, entry.Name, "NAME", entry.Offset),
          entry.Language};
}

void ImportResFile(TPEResourceModule& module, const std::vector<ResFileEntry>& entries) {
  std::vector<ModuleKeys> keys;
  keys.reserve(entries.size());
  for (const ResFileEntry& entry : entries) keys.push_back(ModuleKeysOf(module.Options, entry));
  if (entries.empty()) return;
  EnsureResourceSection(module);
  for (size_t i = 0; i < entries.size(); ++i)
    SetResource(module, keys[i].Type, keys[i].Name, keys[i].Language, entries[i].Data, entries[i].Size);
}
