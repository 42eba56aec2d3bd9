/*
 * Builds a three-level resource tree and encodes it as the bytes of a PE resource section. Entries
 * come in through AddByType, which descends by type, name and language and creates the levels that
 * are missing. MeasureTree must run next: it sums the sizes of the regions and fills in the stored
 * form of the names, which the writer then reads. DirectoryWriter lays out directories, data
 * entries, names and data in that order, with one cursor per region, so the tree must not change
 * between measuring and writing. The streams holding the data are borrowed and must outlive the
 * tree and the returned leaf list.
 */
#include "peimage/ResourceTree.h"

#include <cstring>

#include "peimage/ResourceNames.h"
#include "peimage/unitPEFile.h"
#include "platform/LittleEndian.h"

// The leading :: reaches the free function, which this member's name would otherwise hide. An
// index out of range throws std::out_of_range.
bool TResourceNode::IsCanonicalNumber(int32_t index) const { return ::IsCanonicalNumber(Items.at(index).Key); }

namespace {

TResourceNode::Item BranchItem(const ResourceKey& key, std::unique_ptr<TResourceNode> child) {
  TResourceNode::Item item;
  item.Key = key.Text;
  item.IsId = key.IsId;
  item.Child = std::move(child);
  return item;
}

// The language becomes a decimal identifier key, so 1033 is stored as "1033"; AddByLanguage must
// build its search key the same way to find it again.
TResourceNode::Item LeafItem(int32_t language, MemoryStream* data, uint32_t codePage) {
  TResourceNode::Item item;
  item.Key = std::to_string(language);
  item.IsId = true;
  item.IsLeaf = true;
  item.LeafData = data;
  item.CodePage = codePage;
  return item;
}

}  // namespace

// A directory can hold tens of thousands of keys: each is found through the index.
TResourceNode::Item* TResourceNode::Find(const ResourceKey& key) {
  auto& index = key.IsId ? ids_ : names_;
  auto found = index.find(key.Text);
  // The pointer goes into the Items vector, so the next Append to this node may invalidate it.
  return found == index.end() ? nullptr : &Items[found->second];
}

// The index entry is made first: Items.size() is then the position the item will take, and the key
// is read before the item is moved from. Callers look the key up with Find beforehand, since a
// duplicate would be stored in Items but stay unreachable through the index.
TResourceNode::Item& TResourceNode::Append(Item item) {
  (item.IsId ? ids_ : names_).emplace(item.Key, Items.size());
  Items.push_back(std::move(item));
  return Items.back();
}

std::unique_ptr<TResourceNode> CreateLanguageLevel(int32_t language, MemoryStream* data, uint32_t codePage) {
  auto node = std::make_unique<TResourceNode>();
  node->Append(LeafItem(language, data, codePage));
  return node;
}

std::unique_ptr<TResourceNode> CreateNameLevel(const ResourceKey& name, int32_t language, MemoryStream* data,
                                               uint32_t codePage) {
  auto node = std::make_unique<TResourceNode>();
  node->Append(BranchItem(name, CreateLanguageLevel(language, data, codePage)));
  return node;
}

std::unique_ptr<TResourceNode> CreateTypeLevel(const ResourceKey& type, const ResourceKey& name, int32_t language,
                                               MemoryStream* data, uint32_t codePage) {
  auto node = std::make_unique<TResourceNode>();
  node->Append(BranchItem(type, CreateNameLevel(name, language, data, codePage)));
  return node;
}

void TResourceNode::AddByType(const ResourceKey& type, const ResourceKey& name, int32_t language,
                              MemoryStream* data, uint32_t codePage) {
  if (Item* item = Find(type))
    item->Child->AddByName(name, language, data, codePage);
  else
    Append(BranchItem(type, CreateNameLevel(name, language, data, codePage)));
}

void TResourceNode::AddByName(const ResourceKey& name, int32_t language, MemoryStream* data, uint32_t codePage) {
  if (Item* item = Find(name))
    item->Child->AddByLanguage(language, data, codePage);
  else
    Append(BranchItem(name, CreateLanguageLevel(language, data, codePage)));
}

// An equal language replaces the bytes and keeps the code page the earlier entry gave.
void TResourceNode::AddByLanguage(int32_t language, MemoryStream* data, uint32_t codePage) {
  if (Item* item = Find(ResourceKey(std::to_string(language), true)))
    item->LeafData = data;
  else
    Append(LeafItem(language, data, codePage));
}

// Adds this node to the running totals, then recurses into its children. For one leaf of 10 bytes
// under numeric keys, three directories of 16 + 8 bytes give 72, the data entry brings NamesStart
// to 88, DataStart rounds up to 96, and the data counts as 12, for a total of 108.
void MeasureTree(TResourceNode& node, TreeMeasure& measure, bool namesAsUtf8) {
  uint64_t directories = measure.DirectorySize + 16ull + 8ull * node.Items.size();
  uint64_t names = measure.NamesSize, data = measure.DataSize, leaves = measure.LeafCount;
  for (auto& item : node.Items) {
    if (!item.IsId) {
      if (!StoredNameOf(item.Key, namesAsUtf8, item.WideKey))
        throw EPEException("Resource name \"" + item.Key + "\" is not UTF-8");
      // The stored name begins with a 16-bit length, which cannot express more units.
      if (item.WideKey.size() > 0xFFFF) throw EPEException("Resource name is longer than 65535 characters");
      names += 2 + 2 * item.WideKey.size();
    }
    if (item.IsLeaf) {
      leaves += 1;
      data += AlignUp(item.LeafData->GetSize(), 4);
    }
  }
  // The sums are kept in 64 bits and checked before they are narrowed. The 15 covers the largest
  // padding DataStart can add. Staying within 0x7FFFFFFF also leaves the top bit of section
  // offsets free for the flags the writer sets.
  if (directories + 16 * leaves + names + 15 + data > kMaxResourceSectionSize)
    throw EPEException("Resources are too large for one resource section");
  measure.DirectorySize = static_cast<uint32_t>(directories);
  measure.NamesSize = static_cast<uint32_t>(names);
  measure.DataSize = static_cast<uint32_t>(data);
  measure.LeafCount = static_cast<uint32_t>(leaves);
  for (auto& item : node.Items)
    if (!item.IsLeaf) MeasureTree(*item.Child, measure, namesAsUtf8);
}

namespace {

// Writes the regions of the section in place; every offset was measured before.
class DirectoryWriter {
public:
  // With `leaves`, the data is not copied but listed there in its order.
  DirectoryWriter(const TreeMeasure& measure, const DirectoryStamp& stamp, uint32_t virtualAddress, uint8_t* section,
                  std::vector<MemoryStream*>* leaves)
      : measure_(measure), stamp_(stamp), virtualAddress_(virtualAddress), section_(section), leaves_(leaves) {}

  void WriteDirectory(const TResourceNode& node) {
    uint8_t* header = section_ + nextDirectory_;
    uint16_t named = 0, ids = 0;
    for (const auto& item : node.Items) (item.IsId ? ids : named) += 1;
    StoreU32(header + 0, 0);
    StoreU32(header + 4, stamp_.TimeDateStamp);
    StoreU16(header + 8, stamp_.MajorVersion);
    StoreU16(header + 10, stamp_.MinorVersion);
    StoreU16(header + 12, named);
    StoreU16(header + 14, ids);
    // The cursor moves past this directory and its entries before any entry is written, so the
    // first child directory lands right behind them.
    nextDirectory_ += 16 + 8 * static_cast<uint32_t>(node.Items.size());
    uint8_t* entry = header + 16;
    // The format puts named entries before numeric ones. Within each group the order of Items is
    // kept; nothing here sorts them.
    for (bool ids_pass : {false, true})
      for (const auto& item : node.Items)
        if (item.IsId == ids_pass) {
          WriteDirectoryEntry(item, entry);
          entry += 8;
        }
  }

private:
  void WriteDirectoryEntry(const TResourceNode::Item& item, uint8_t* entry) {
    if (item.IsId) {
      StoreU32(entry, static_cast<uint32_t>(std::stoll(item.Key)));
    } else {
      uint8_t* name = section_ + measure_.NamesStart() + nameOffset_;
      // The top bit says that the rest is the offset of a name, not an identifier. Offsets here
      // count from the start of the section.
      StoreU32(entry, 0x80000000u + measure_.NamesStart() + nameOffset_);
      StoreU16(name, static_cast<uint16_t>(item.WideKey.size()));
      std::memcpy(name + 2, item.WideKey.data(), 2 * item.WideKey.size());
      nameOffset_ += 2 + 2 * static_cast<uint32_t>(item.WideKey.size());
    }

    if (item.IsLeaf) {
      uint32_t entryOffset = measure_.DirectorySize + dataEntryOffset_;
      uint32_t size = item.LeafData->GetSize();
      uint8_t* dataEntry = section_ + entryOffset;
      // Unlike the other offsets in the tree, this one is an RVA, so the encoded section is tied
      // to the address it was written for.
      StoreU32(dataEntry + 0, measure_.DataStart() + dataOffset_ + virtualAddress_);
      StoreU32(dataEntry + 4, size);
      StoreU32(dataEntry + 8, item.CodePage);
      StoreU32(dataEntry + 12, 0);
      if (leaves_ != nullptr)
        leaves_->push_back(item.LeafData);
      else if (size != 0)
        std::memcpy(section_ + measure_.DataStart() + dataOffset_, item.LeafData->Data(), size);
      dataEntryOffset_ += 16;
      dataOffset_ += static_cast<uint32_t>(AlignUp(size, 4));
      StoreU32(entry + 4, entryOffset);
    } else {
      // The child's offset must be taken before the recursion, which places the child at
      // nextDirectory_ and then advances it.
      StoreU32(entry + 4, 0x80000000u + nextDirectory_);
      WriteDirectory(*item.Child);
    }
  }

  // The measure and the stamp are held by reference, so the writer must not outlive the call that
  // created it.
  const TreeMeasure& measure_;
  const DirectoryStamp& stamp_;
  uint32_t virtualAddress_;
  uint8_t* section_;
  std::vector<MemoryStream*>* leaves_;
  // Each cursor counts from the start of its own region; dataOffset_ advances by padded sizes,
  // matching what MeasureTree added up.
  uint32_t nextDirectory_ = 0;
  uint32_t dataEntryOffset_ = 0;
  uint32_t nameOffset_ = 0;
  uint32_t dataOffset_ = 0;
};

}  // namespace

void WriteDirectory(const TResourceNode& root, const TreeMeasure& measure, const DirectoryStamp& stamp,
                    uint32_t virtualAddress, uint8_t* section) {
  DirectoryWriter(measure, stamp, virtualAddress, section, nullptr).WriteDirectory(root);
}

// Directories, data entries and names fill the head up to the end of the names without a gap; only
// the padding before the data is left to zero.
std::vector<MemoryStream*> WriteDirectoryHead(const TResourceNode& root, const TreeMeasure& measure,
                                                    const DirectoryStamp& stamp, uint32_t virtualAddress,
                                                    uint8_t* head) {
  std::vector<MemoryStream*> leaves;
  leaves.reserve(measure.LeafCount);
  DirectoryWriter(measure, stamp, virtualAddress, head, &leaves).WriteDirectory(root);
  // With names ending at 88 and data starting at 96, 8 bytes are cleared. The gap is at most 15
  // bytes, and none when the names already end on a multiple of 16.
  const uint32_t namesEnd = measure.NamesStart() + measure.NamesSize;
  std::memset(head + namesEnd, 0, measure.DataStart() - namesEnd);
  return leaves;
}
