// Whatever loads is written with WriteToStream and read again. The writer may refuse with
// EPEException; otherwise the image it wrote must load, give the entries the encoder promises in
// the order it promises, and write again to the very same bytes. The input read from a mapped
// file must give the same module and the same written image as the input read from memory.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/LoadInput.h"
#include "peimage/ResourceKey.h"
#include "peimage/unitPEFile.h"
#include "platform/PECheckSum.h"

namespace {

[[noreturn]] void Fault(const char* what) {
  std::fprintf(stderr, "RoundTripFuzzer: %s\n", what);
  std::abort();
}

struct Entry {
  std::string type, name;
  bool typeIsId, nameIsId;
  int32_t language;
  uint32_t codePage;
  std::vector<uint8_t> bytes;
};

// Read without taking a copy, so that a mapped module's entries stay views.
std::vector<uint8_t> BytesOf(MemoryStream& stream) {
  const uint8_t* block = stream.Data();
  return block ? std::vector<uint8_t>(block, block + stream.GetSize()) : std::vector<uint8_t>();
}

std::vector<Entry> EntriesOf(const TPEResourceModule& module) {
  std::vector<Entry> entries;
  for (const auto& e : module.Entries)
    entries.push_back({e->TypeText, e->NameText, TypeKeyOf(*e).IsId, NameKeyOf(*e).IsId, e->Language, e->CodePage,
                       BytesOf(*e->DataStream)});
  return entries;
}

// What the encoder promises: keys grouped in their order of first appearance, named keys before
// identifiers in each directory, equal keys merged into the later bytes with the earlier code page.
std::vector<Entry> Encoded(const std::vector<Entry>& entries) {
  struct Name {
    std::string key;
    bool isId;
    std::vector<Entry> languages;
  };
  struct Type {
    std::string key;
    bool isId;
    std::vector<Name> names;
  };
  std::vector<Type> types;
  // An identifier and a name of the same text are two keys.
  auto find = [](auto& list, const std::string& key, bool isId) {
    for (auto& item : list)
      if (item.key == key && item.isId == isId) return &item;
    list.push_back({key, isId, {}});
    return &list.back();
  };
  for (const Entry& e : entries) {
    Name* name = find(find(types, e.type, e.typeIsId)->names, e.name, e.nameIsId);
    bool merged = false;
    for (Entry& existing : name->languages)
      if (existing.language == e.language) {
        existing.bytes = e.bytes;
        merged = true;
        break;
      }
    if (!merged) name->languages.push_back(e);
  }
  std::vector<Entry> out;
  auto namedFirst = [](auto& list, auto visit) {
    for (auto& item : list)
      if (!item.isId) visit(item);
    for (auto& item : list)
      if (item.isId) visit(item);
  };
  namedFirst(types, [&](Type& type) {
    namedFirst(type.names, [&](Name& name) {
      for (Entry& e : name.languages) out.push_back(e);
    });
  });
  return out;
}

bool SameEntries(const std::vector<Entry>& a, const std::vector<Entry>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].type != b[i].type || a[i].name != b[i].name || a[i].typeIsId != b[i].typeIsId ||
        a[i].nameIsId != b[i].nameIsId || a[i].language != b[i].language ||
        a[i].codePage != b[i].codePage || a[i].bytes != b[i].bytes)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TPEResourceModule original(FuzzedModuleOptions());
  if (!LoadsAsImage(original, data, size)) return 0;
  std::vector<Entry> expected = Encoded(EntriesOf(original));

  TPEResourceModule mapped(FuzzedModuleOptions());
  if (!LoadsAsMappedImage(mapped, data, size)) Fault("the input loads from memory but not from a mapped file");
  if (!SameEntries(EntriesOf(mapped), EntriesOf(original))) Fault("the mapped input holds other entries");

  MemoryStream written;
  try {
    original.WriteToStream(written);
  } catch (const EPEException&) {
    MemoryStream refused;
    try {
      mapped.WriteToStream(refused);
    } catch (const EPEException&) {
      return 0;  // the writer refuses what it cannot lay out soundly
    }
    Fault("the writer refuses the input from memory but not from a mapped file");
  }

  std::vector<uint8_t> image = BytesOf(written);
  MemoryStream writtenFromMap;
  try {
    mapped.WriteToStream(writtenFromMap);
  } catch (const EPEException& e) {
    std::fprintf(stderr, "RoundTripFuzzer: %s\n", e.Message.c_str());
    Fault("the writer refuses the input from a mapped file but not from memory");
  }
  if (BytesOf(writtenFromMap) != image) Fault("the mapped input writes another image");
  TPEResourceModule reread(FuzzedModuleOptions());
  try {
    reread.ParseImage(image.data(), static_cast<int32_t>(image.size()));
  } catch (const Exception& e) {
    std::fprintf(stderr, "RoundTripFuzzer: %s\n", e.Message.c_str());
    Fault("the written image does not load");
  }
  if (!SameEntries(EntriesOf(reread), expected)) Fault("the written image holds other entries");
  // The checksum adds 16-bit words and takes the stored field out afterwards, which only works
  // for a field on a word boundary: an odd e_lfanew (an odd stub) has no self-consistent value.
  uint32_t checksum = 0;
  if (reread.MsDosHeader.e_lfanew % 2 == 0 &&
      ComputeImageChecksum(image.data(), static_cast<uint32_t>(image.size()), checksum) &&
      checksum != reread.OptionalU32(OptionalField::CheckSum))
    Fault("the written CheckSum is not the image's checksum");

  // A written image is in the writer's own layout: writing it again changes nothing. A resource
  // section whose VirtualSize exceeds its bytes is the exception: its padding reads back as
  // content, which the rebuild drops, so its virtual tail shrinks with every write.
  if (const TImageSection* resources = original.DataDirectoryCount() > 2 ? original.ResourceSection() : nullptr;
      resources && resources->VirtualTail > 0)
    return 0;
  MemoryStream again;
  try {
    reread.WriteToStream(again);
  } catch (const Exception& e) {
    std::fprintf(stderr, "RoundTripFuzzer: %s\n", e.Message.c_str());
    Fault("the written image cannot be written again");
  }
  if (BytesOf(again) != image) Fault("writing a written image changed it");
  return 0;
}
