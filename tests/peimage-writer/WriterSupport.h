/*
 * Turns image bytes into a module, a module back into bytes, and a module's entries into values
 * that compare with ==. A test parses, edits, writes and parses again, then compares two key
 * lists. Since the lists are vectors in the order of Entries, equality asks for the same order as
 * well as the same content.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "peimage/unitPEFile.h"
#include "tests/support/PeBuilder.h"

namespace writer_test {

using pe_test::Bytes;

inline std::unique_ptr<TPEResourceModule> Parse(const Bytes& image, const TPEModuleOptions& options = {}) {
  auto module = std::make_unique<TPEResourceModule>(options);
  module->ParseImage(image.data(), static_cast<int32_t>(image.size()));
  return module;
}

// The module as peres reads images: PE32 and PE32+ alike.
inline TPEModuleOptions BothForms() {
  TPEModuleOptions options;
  options.AcceptPE32Plus = true;
  return options;
}

inline Bytes Write(TPEModule& module) {
  MemoryStream stream;
  module.WriteToStream(stream);
  const uint8_t* block = stream.MemoryBlock();
  return Bytes(block, block + stream.GetSize());
}

inline Bytes EntryBytes(const TResourceDetails& entry) {
  const uint8_t* block = entry.DataStream->MemoryBlock();
  return Bytes(block, block + entry.DataStream->GetSize());
}

// What an entry is, for comparing lists of entries.
struct EntryKey {
  std::string type, name;
  int32_t language;
  uint32_t codePage;
  Bytes bytes;
  bool operator==(const EntryKey&) const = default;
};

inline std::vector<EntryKey> Keys(const TPEResourceModule& module) {
  std::vector<EntryKey> keys;
  for (const auto& e : module.Entries)
    keys.push_back({e->TypeText, e->NameText, e->Language, e->CodePage, EntryBytes(*e)});
  return keys;
}

// GoogleTest finds this overload by argument-dependent lookup, so a failed comparison shows keys
// and byte counts instead of dumping payloads.
inline void PrintTo(const EntryKey& key, std::ostream* out) {
  *out << key.type << "/" << key.name << "/" << key.language << " cp " << key.codePage << " (" << key.bytes.size()
       << " bytes)";
}

}  // namespace writer_test
