/*
 * Translates between a module's resources and .res entries, and imports in two stages. Planning
 * converts the keys, fits the picture groups in and checks the result without touching the module;
 * applying then removes and stores entries as planned. A plan holds pointers to the module's
 * entries and to the .res bytes, so both must stay as they are until it is applied.
 */
#include "peimage/ResFileModule.h"

#include <cstdio>

#include "peimage/PictureGroupImport.h"
#include "peimage/ResourceEdit.h"
#include "peimage/ResourceNames.h"
#include "peimage/ResourceTree.h"

namespace {

std::string EntryName(const TResourceDetails& entry) {
  return "resource " + entry.TypeText + "/" + entry.NameText + "/" + std::to_string(entry.Language);
}

ResFileKey KeyOf(const TPEModuleOptions& options, const ResourceKey& key, const TResourceDetails& entry) {
  if (!key.IsId) {
    std::u16string units;
    StoredNameOf(key.Text, options.NamesAsUtf8, units);  // CheckKeysWritable has vouched for the text
    return ResFileKey::Named(std::move(units));
  }
  // Identifiers are kept as decimal text; without the check below, 65536 would be cut to 0 by the
  // cast.
  unsigned long value = std::stoul(key.Text);
  if (value > 0xFFFF)
    throw EPEException("A .res file cannot hold " + EntryName(entry) + ": its identifier " + key.Text +
                       " is above 65535");
  return ResFileKey::Id(static_cast<uint16_t>(value));
}

ResourceKey KeyOf(const TPEModuleOptions& options, const ResFileKey& key, const char* what, uint64_t offset) {
  if (key.IsOrdinal) return ResourceKey::Id(key.Ordinal);
  char where[64];
  std::snprintf(where, sizeof where, " of the .res entry at offset 0x%llX", static_cast<unsigned long long>(offset));
  bool exact = false;
  std::string text = NameTextOf(key.Text.data(), key.Text.size(), options.NamesAsUtf8, exact);
  // An inexact text could match the wrong resource or be written back differently, so it is
  // refused.
  if (!exact)
    throw EPEException(std::string("The ") + what + " \"" + text + "\"" + where +
                       " has characters that the image's names cannot hold");
  return ResourceKey::Name(std::move(text));
}

}  // namespace

std::vector<ResFileEntry> ResFileEntriesOf(const TPEResourceModule& module) {
  std::vector<ResFileEntry> entries;
  entries.reserve(module.Entries.size());
  for (const auto& e : module.Entries) {
    CheckKeysWritable(*e, module.Options.NamesAsUtf8);
    ResFileEntry entry;
    entry.Type = KeyOf(module.Options, TypeKeyOf(*e), *e);
    entry.Name = KeyOf(module.Options, NameKeyOf(*e), *e);
    if (e->Language < 0 || e->Language > 0xFFFF)
      throw EPEException("A .res file cannot hold " + EntryName(*e) + ": its language is above 65535");
    entry.Language = static_cast<uint16_t>(e->Language);
    entry.MemoryFlags = DefaultMemoryFlags(entry.Type);
    // Borrowed from the module's stream: the entries are usable only while that stream is left
    // alone.
    entry.Data = e->DataStream->Data();
    entry.Size = e->DataStream->GetSize();
    entries.push_back(std::move(entry));
  }
  return entries;
}

ModuleKeys ModuleKeysOf(const TPEModuleOptions& options, const ResFileEntry& entry) {
  return {KeyOf(options, entry.Type, "TYPE", entry.Offset), KeyOf(options, entry.Name, "NAME", entry.Offset),
          entry.Language};
}

ResFileImport PlanResFileImport(const TPEResourceModule& module, const std::vector<ResFileEntry>& entries) {
  ResFileImport import;
  import.Entries.reserve(entries.size());
  // The empty last field is filled by the group pass if it rewrites the entry.
  for (const ResFileEntry& entry : entries)
    import.Entries.push_back({ModuleKeysOf(module.Options, entry), entry.Data, entry.Size, entry.Offset, {}});
  import.Leaving = KeepPictureGroupsWhole(module, import.Entries);
  // Runs after the group pass because that may renumber pictures, and the final keys are the ones
  // to check.
  for (const ImportedEntry& entry : import.Entries)
    CheckNewKeys(module, entry.Keys.Type, entry.Keys.Name, entry.Keys.Language);
  return import;
}

void ApplyResFileImport(TPEResourceModule& module, const ResFileImport& import) {
  // An empty import must not give the module a resource section.
  if (import.Entries.empty()) return;
  EnsureResourceSection(module);
  // Removal comes before storing because an imported picture may take the identifier of one that
  // leaves; the other way round, the new picture could be deleted. Each index is looked up afresh,
  // since deletions shift the positions.
  for (const TResourceDetails* picture : import.Leaving) module.DeleteEntry(module.IndexOfEntry(picture));
  for (const ImportedEntry& entry : import.Entries)
    SetResource(module, entry.Keys.Type, entry.Keys.Name, entry.Keys.Language, entry.Bytes(), entry.ByteCount());
}

void ImportResFile(TPEResourceModule& module, const std::vector<ResFileEntry>& entries) {
  // Planning finishes before the first change, so an exception from it finds the module untouched.
  ApplyResFileImport(module, PlanResFileImport(module, entries));
}
