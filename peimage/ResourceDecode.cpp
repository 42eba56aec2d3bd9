// The decoding of the resource tree into entries.
#include <algorithm>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "peimage/HexText.h"
#include "peimage/ImageAddressMap.h"
#include "peimage/ImageBytes.h"
#include "peimage/ResourceNames.h"
#include "peimage/unitPEFile.h"

TImageSection* TPEResourceModule::ResourceSection() { return SectionAt(SectionIndexOfDirectory(2)); }

namespace {

struct IMAGE_RESOURCE_DIRECTORY {
  uint32_t Characteristics;
  uint32_t TimeDateStamp;
  uint16_t MajorVersion;
  uint16_t MinorVersion;
  uint16_t NumberOfNamedEntries;
  uint16_t NumberOfIdEntries;
};
static_assert(sizeof(IMAGE_RESOURCE_DIRECTORY) == 16);

struct IMAGE_RESOURCE_DATA_ENTRY {
  uint32_t OffsetToData;
  uint32_t Size;
  uint32_t CodePage;
  uint32_t Reserved;
};
static_assert(sizeof(IMAGE_RESOURCE_DATA_ENTRY) == 16);

// The bytes of resource data a walk copies out of an image of `length` bytes, zeros past raw
// data included. A real tree copies each entry's data once; entries sharing data many times
// over would make a small image cost gigabytes.
uint64_t WalkOutputLimit(uint64_t length) { return std::max<uint64_t>(uint64_t(1) << 20, 16 * length); }

// Walks one resource tree depth first, reading the mapped image in place, as the loader does:
// the tree from its root to the end of the section that holds it, the data at any address of
// the image. The tree is untrusted: a directory that refers back to one that contains it, a tree
// deeper than any real one, or directories shared so often that the walk would visit more
// entries than the section can hold are all refused, so that no tree makes the walk loop,
// overflow the stack or explode. So are entries that share names or data so often that their
// copies would add up to far more than the image (WalkOutputLimit), and names that overlap.
class ResourceDecoder {
public:
  static constexpr int kMaxDepth = 32;

  ResourceDecoder(TPEResourceModule& module, const ImageAddressMap& map, uint32_t root, const ImageBytes& tree,
                  uint64_t outputBudget)
      : module_(module),
        map_(map),
        root_(root),
        bytes_(tree),
        namesAsUtf8_(module.Options.NamesAsUtf8),
        // Zeros hold no entries: the budget goes by the bytes the file holds.
        entryBudget_(bytes_.StoredSize() / 8 + 1),
        nameBudget_(bytes_.StoredSize()),
        outputBudget_(outputBudget) {}

  void DecodeDirectory(uint32_t offset, int level) {
    if (level >= kMaxDepth)
      throw EPEException("Resource tree is deeper than " + std::to_string(kMaxDepth) + " levels at offset " +
                         Hex(offset));
    for (int i = 0; i < level; ++i)
      if (ancestors_[i] == offset)
        throw EPEException("Resource directory at offset " + Hex(offset) + " contains itself");
    ancestors_[level] = offset;

    IMAGE_RESOURCE_DIRECTORY header = bytes_.Read<IMAGE_RESOURCE_DIRECTORY>(offset, "resource directory");
    const uint32_t version = uint32_t(header.MajorVersion) << 16 | header.MinorVersion;
    const uint32_t named = header.NumberOfNamedEntries;
    const uint32_t count = named + header.NumberOfIdEntries;
    // Checked whole, read one by one: the walk below reads other spans before it is done.
    bytes_.Span(uint64_t(offset) + 16, 8ull * count, "resource directory entries");
    Reach(uint64_t(offset) + 16 + 8ull * count);
    if (count > entryBudget_)
      throw EPEException("Resource tree visits more entries than its section can hold (directory at offset " +
                         Hex(offset) + ")");
    entryBudget_ -= count;

    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t nameField = bytes_.U32(uint64_t(offset) + 16 + 8ull * i, "resource directory entry");
      const uint32_t dataField = bytes_.U32(uint64_t(offset) + 20 + 8ull * i, "resource directory entry");
      const bool isNamed = i < named;
      if (level == 0) {
        type_ = EntryKeyText(isNamed, nameField, typeExact_);
        typeNamed_ = isNamed;
      } else if (level == 1) {
        name_ = EntryKeyText(isNamed, nameField, nameExact_);
        nameNamed_ = isNamed;
      } else if (level == 2) {
        if (isNamed) throw EPEException("Unsupported non-integer language ID in resource");
        language_ = module_.Options.ReadAsLoader ? static_cast<int32_t>(nameField & 0xFFFFu)
                                                 : static_cast<int32_t>(nameField);
      }
      if (dataField & 0x80000000u) {
        DecodeDirectory(dataField & 0x7FFFFFFFu, level + 1);
      } else {
        CreateEntryFor(dataField, header.Characteristics, version);
      }
    }
  }

  // The edit writer keeps whatever shares the section beyond what the tree reaches.
  void Reach(uint64_t end) { ReachRva(root_ + end); }
  void ReachRva(uint64_t end) {
    const uint64_t rva = std::min<uint64_t>(end, 0xFFFFFFFFu);
    if (rva > module_.ResourceTreeEnd) module_.ResourceTreeEnd = static_cast<uint32_t>(rva);
  }

private:
  std::string EntryKeyText(bool named, uint32_t nameField, bool& exact) {
    exact = true;
    // The loader takes an identifier entry's low 16 bits, whatever the others hold.
    if (!named && module_.Options.ReadAsLoader) return std::to_string(nameField & 0xFFFFu);
    if (!named) return std::to_string(static_cast<int32_t>(nameField));
    return ReadCountedName(nameField & 0x7FFFFFFFu, exact);
  }

  // A name that several entries share is read once. Names at distinct offsets take at most the
  // bytes the tree holds, unless they overlap, which no real tree's do.
  // The code units may sit at an odd offset; they are copied into a buffer that is reused.
  std::string ReadCountedName(uint32_t offset, bool& exact) {
    if (const auto known = names_.find(offset); known != names_.end()) {
      exact = known->second.exact;
      return known->second.text;
    }
    const uint32_t count = bytes_.U16(offset, "resource name length");
    const uint8_t* units = bytes_.Span(uint64_t(offset) + 2, 2ull * count, "resource name");
    if (2ull * count > nameBudget_)
      throw EPEException("Resource names overlap so often that they add up to more than the tree holds (name at offset " +
                         Hex(offset) + ")");
    nameBudget_ -= 2ull * count;
    Reach(uint64_t(offset) + 2 + 2ull * count);
    units_.resize(count);
    std::memcpy(units_.data(), units, 2ull * count);
    Name& name = names_[offset];
    name.text = NameTextOf(units_.data(), count, namesAsUtf8_, name.exact);
    exact = name.exact;
    return name.text;
  }

  void CreateEntryFor(uint32_t dataEntry, uint32_t characteristics, uint32_t version) {
    const auto record = bytes_.Read<IMAGE_RESOURCE_DATA_ENTRY>(dataEntry, "resource data entry");
    Reach(uint64_t(dataEntry) + sizeof record);
    const uint32_t rva = record.OffsetToData;
    uint32_t size = record.Size, unreachable = 0;
    const uint8_t* data = module_.Options.ReadAsLoader ? MappedData(dataEntry, rva, size) : SectionData(dataEntry, rva, size);
    if (data == nullptr && size > 0) std::swap(size, unreachable);
    SpendOnData(size, dataEntry);
    if (size > 0 && rva >= root_) ReachRva(uint64_t(rva) + size);
    auto entry = CreateEntry(&module_, language_, name_, type_, static_cast<int32_t>(size), data);
    entry->CodePage = record.CodePage;
    entry->Characteristics = characteristics;
    entry->DirectoryVersion = version;
    entry->InexactKeys = !typeExact_ || !nameExact_;
    if (module_.Options.ReadAsLoader) {
      entry->TypeNamed = typeNamed_;
      entry->NameNamed = nameNamed_;
      entry->DataRva = rva;
      entry->UnreachableSize = unreachable;
    }
    module_.Entries.push_back(std::move(entry));
  }

  // The installer's reading: the bytes lie in the resource section's raw data.
  const uint8_t* SectionData(uint32_t dataEntry, uint32_t rva, uint32_t size) {
    if (rva < root_)
      throw EPEException("Resource data at RVA " + Hex(rva) + " lies before the resource section (RVA " +
                         Hex(root_) + ")");
    // The message names the data entry, so it is only built for a refusal.
    const uint64_t at = rva - root_;
    if (!bytes_.Holds(at, size))
      bytes_.Refuse(at, size, ("Resource data of the entry at offset " + Hex(dataEntry)).c_str());
    return bytes_.Span(at, size, "resource data");
  }

  // The loader's: the bytes lie anywhere in the mapped image. Of no bytes it reads nothing, so
  // their address may be a section's end, or any.
  const uint8_t* MappedData(uint32_t dataEntry, uint32_t rva, uint32_t size) {
    if (size == 0) return nullptr;
    // The messages name the data entry, so they are only built for a refusal.
    const int32_t holder = map_.SectionIndexAt(rva);
    const bool keep = module_.Options.KeepUnreachableData;
    if (holder < 0 && keep) return nullptr;
    if (holder < 0)
      throw EPEException("Resource data of the entry at offset " + Hex(dataEntry) + " at RVA " + Hex(rva) +
                         " lies in no section of the image");
    const ImageBytes region = map_.From(rva, "section holding it", "Resource data");
    if (!region.Holds(0, size) && keep) return nullptr;
    if (!region.Holds(0, size))
      throw EPEException("Resource data of the entry at offset " + Hex(dataEntry) + " at RVA " + Hex(rva) + " (" +
                         Hex(size) + " bytes) runs past the end of section " + std::to_string(holder + 1) + " (" +
                         Hex(region.Size()) + " bytes from there)");
    return region.Span(0, size, "resource data");
  }

  // Charged before the bytes are copied.
  void SpendOnData(uint32_t size, uint32_t dataEntry) {
    if (size > outputBudget_)
      throw EPEException("Resource data adds up to more than this reader copies out of an image of its size (16 times "
                         "its bytes, at least 1 MiB), at the resource data entry at offset " + Hex(dataEntry));
    outputBudget_ -= size;
  }

  TPEResourceModule& module_;
  const ImageAddressMap& map_;
  const uint32_t root_;
  const ImageBytes bytes_;
  const bool namesAsUtf8_;
  uint64_t entryBudget_;
  uint64_t nameBudget_;
  uint64_t outputBudget_;
  struct Name {
    std::string text;
    bool exact = true;
  };
  std::unordered_map<uint32_t, Name> names_;
  uint32_t ancestors_[kMaxDepth] = {};
  std::string type_, name_;
  bool typeExact_ = true, nameExact_ = true;
  bool typeNamed_ = false, nameNamed_ = false;
  int32_t language_ = 0;
  std::u16string units_;
};

}  // namespace

// Each image replaces the entries of the one before, as it replaces the rest of the module.
void TPEResourceModule::ParseImage(const uint8_t* block, int32_t length) {
  Entries.clear();
  ResourceTreeEnd = 0;
  TPEModule::ParseImage(block, length);
  const uint64_t limit = WalkOutputLimit(static_cast<uint64_t>(length));
  const ImageAddressMap map(*this, std::min(limit, ImageAddressMap::kMaxZeroFill));
  if (!Options.ReadAsLoader) {
    TImageSection* section = ResourceSection();
    if (section == nullptr) return;
    const ImageBytes tree(section->Content->Data(), section->Content->GetSize(), "resource section");
    ResourceDecoder(*this, map, section->Header.VirtualAddress, tree, limit).DecodeDirectory(0, 0);
    return;
  }
  if (DataDirectoryCount() <= 2) return;
  // An address that no section holds gives the loader no resources either.
  const uint32_t root = DataDirectoryAt(2).VirtualAddress();
  if (root == 0 || map.SectionIndexAt(root) < 0) return;
  ResourceDecoder(*this, map, root, map.From(root, "resource section", "The resource tree"), limit).DecodeDirectory(0, 0);
}
