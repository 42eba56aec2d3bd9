#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "peimage/ResourceKey.h"
#include "platform/MemoryStream.h"

// One resource directory of the tree the encoder builds: types at the root, then names, then
// languages, whose items are leaves that refer to an entry's bytes.
class TResourceNode {
public:
  struct Item {
    std::string Key;
    bool IsId = false;
    bool IsLeaf = false;
    std::unique_ptr<TResourceNode> Child;  // when not a leaf
    MemoryStream* LeafData = nullptr;      // when a leaf; the entry's, not owned
    uint32_t CodePage = 0;
    std::u16string WideKey;  // the converted name of a named item, filled by MeasureTree
  };

  virtual ~TResourceNode() = default;

  int32_t Count() const { return static_cast<int32_t>(Items.size()); }
  bool IsCanonicalNumber(int32_t index) const;

  void AddByType(const ResourceKey& type, const ResourceKey& name, int32_t language, MemoryStream* data,
                 uint32_t codePage);
  void AddByName(const ResourceKey& name, int32_t language, MemoryStream* data, uint32_t codePage);
  void AddByLanguage(int32_t language, MemoryStream* data, uint32_t codePage);

  // Items are added through Append only, so that the index of keys stays whole.
  Item& Append(Item item);
  std::vector<Item> Items;

private:
  Item* Find(const ResourceKey& key);

  // Key to position in Items; an identifier and a name of the same text are two keys.
  std::unordered_map<std::string, size_t> ids_, names_;
};

std::unique_ptr<TResourceNode> CreateTypeLevel(const ResourceKey& type, const ResourceKey& name, int32_t language,
                                               MemoryStream* data, uint32_t codePage);
std::unique_ptr<TResourceNode> CreateNameLevel(const ResourceKey& name, int32_t language, MemoryStream* data,
                                               uint32_t codePage);
std::unique_ptr<TResourceNode> CreateLanguageLevel(int32_t language, MemoryStream* data, uint32_t codePage);

// The largest resource section the encoder writes, and so the most bytes one resource can hold.
constexpr uint32_t kMaxResourceSectionSize = 0x7FFFFFFF;

// The sizes of the section the tree encodes into.
struct TreeMeasure {
  uint32_t DirectorySize = 0;  // D
  uint32_t LeafCount = 0;      // L
  uint32_t NamesSize = 0;      // N
  uint32_t DataSize = 0;       // each block rounded up to 4
  uint32_t NamesStart() const { return DirectorySize + 16 * LeafCount; }          // T
  uint32_t DataStart() const { return (NamesStart() + NamesSize + 15) & ~15u; }  // S
  uint32_t TotalSize() const { return DataStart() + DataSize; }
};

// Measures the tree; also converts every name to its stored UTF-16 form (from UTF-8 key texts when
// `namesAsUtf8`, else from the ANSI code page) so its true length is counted.
void MeasureTree(TResourceNode& node, TreeMeasure& measure, bool namesAsUtf8);

// The fields every directory header of the rebuilt section carries.
struct DirectoryStamp {
  uint32_t TimeDateStamp = 0;
  uint16_t MajorVersion = 0;
  uint16_t MinorVersion = 0;
};

// Writes the measured tree into `section`, which holds measure.TotalSize() zero bytes; data entries
// address the bytes relative to `virtualAddress`.
void WriteDirectory(const TResourceNode& root, const TreeMeasure& measure, const DirectoryStamp& stamp,
                    uint32_t virtualAddress, uint8_t* section);

// Writes all of the section before its data into `head`, measure.DataStart() bytes of any content,
// and gives the leaves' bytes in the order the data holds them, each block padded with zeros to a
// multiple of 4: a writer sends the blocks from where they lie, copying none into the section.
std::vector<MemoryStream*> WriteDirectoryHead(const TResourceNode& root, const TreeMeasure& measure,
                                                    const DirectoryStamp& stamp, uint32_t virtualAddress,
                                                    uint8_t* head);

// The stamp and versions of an old root directory; fewer than 12 bytes give zeros.
DirectoryStamp RootStampOf(const uint8_t* root, uint64_t available);

class TPEResourceModule;

// A module's entries as the tree the encoder writes, measured. Raises EPEException, changing
// nothing, when a key cannot be written.
struct ResourceTreeLayout {
  std::unique_ptr<TResourceNode> Root = std::make_unique<TResourceNode>();
  TreeMeasure Measure;
};
ResourceTreeLayout LayOutResourceTree(const TPEResourceModule& module);
