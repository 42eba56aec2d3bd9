#pragma once

// Builds small PE32 (or, with Pe32Plus, PE32+) images in memory for tests: headers, sections, table
// gap, overlay, data directories and a resource section written by its own simple tree writer, with
// knobs to break every field the loader reads.
//
//   auto image = PeBuilder()
//       .Section(".text", PatternBytes(0x200), SectionFlag::Code | SectionFlag::Execute)
//       .Resource("10", "PELVARO.CFG", 1046, payload)
//       .Build();

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "peimage/unitPEFile.h"
#include "platform/TextCodec.h"
#include "platform/Wtf8.h"

namespace pe_test {

using Bytes = std::vector<uint8_t>;

// Distinct, non-zero-heavy bytes so that a wrong offset shows.
inline Bytes PatternBytes(std::size_t count, uint8_t seed = 1) {
  Bytes bytes(count);
  for (std::size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return bytes;
}

inline Bytes TextBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline void PutU16(Bytes& bytes, std::size_t at, uint16_t value) {
  if (bytes.size() < at + 2) bytes.resize(at + 2);
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

inline void PutU32(Bytes& bytes, std::size_t at, uint32_t value) {
  PutU16(bytes, at, static_cast<uint16_t>(value));
  PutU16(bytes, at + 2, static_cast<uint16_t>(value >> 16));
}

inline uint16_t GetU16(const Bytes& bytes, std::size_t at) {
  return static_cast<uint16_t>(bytes.at(at) | bytes.at(at + 1) << 8);
}

inline uint32_t GetU32(const Bytes& bytes, std::size_t at) {
  return GetU16(bytes, at) | static_cast<uint32_t>(GetU16(bytes, at + 2)) << 16;
}

inline uint32_t AlignUp(uint32_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

struct ResourceSpec {
  std::string type;  // all digits: an identifier; otherwise a name
  std::string name;
  int32_t language = 0;
  Bytes bytes;
  uint32_t codePage = 0;
};

// One section. The unset values are laid out automatically: VirtualSize = bytes, SizeOfRawData =
// bytes rounded up to the file alignment, raw data and virtual address after the previous section.
// The file always holds `bytes` (padded to the file alignment) at PointerToRawData, whatever the
// header fields claim, so overriding a field describes a broken section without moving data.
struct SectionRecipe {
  std::string name = ".data";
  Bytes bytes;
  uint32_t characteristics = SectionFlag::InitializedData | SectionFlag::Read;
  std::optional<uint32_t> virtualSize, virtualAddress, sizeOfRawData, pointerToRawData;
};

// A resource tree's bytes as the builder's writer lays them out, with the offsets a test may
// want to patch.
struct ResourceTree {
  Bytes bytes;
  std::vector<uint32_t> dataEntryOffsets;  // one per resource, in the order given
  std::vector<uint32_t> directoryOffsets;  // root first, then type and name directories in order
};

// Writes a three-level tree (type, name, language) for the resources in the order given: first
// appearances fix the order within each directory, named keys before identifiers as the format
// requires, nothing sorted. `virtualAddress` is the section's address, needed for the data RVAs.
// Names are ANSI texts, or UTF-8 ones when `utf8Names`.
inline ResourceTree WriteResourceTree(const std::vector<ResourceSpec>& resources, uint32_t virtualAddress,
                                      bool utf8Names = false) {
  auto stored = [utf8Names](const std::string& key) {
    std::u16string units;
    if (!utf8Names) return AnsiToWide(key);
    Wtf8ToUtf16(key, units);
    return units;
  };
  auto numeric = [](const std::string& key) {
    return !key.empty() && std::all_of(key.begin(), key.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  struct Node {
    std::string key;
    bool named = false;
    int32_t language = 0;
    std::vector<Node> children;
    int resource = -1;
    uint32_t offset = 0;
  };
  auto childFor = [&](Node& parent, const std::string& key, bool named) -> Node& {
    for (auto& child : parent.children)
      if (child.key == key && child.named == named) return child;
    parent.children.push_back(Node{key, named});
    return parent.children.back();
  };
  Node root;
  for (std::size_t i = 0; i < resources.size(); ++i) {
    const auto& r = resources[i];
    Node& type = childFor(root, r.type, !numeric(r.type));
    Node& name = childFor(type, r.name, !numeric(r.name));
    Node leaf{std::to_string(r.language), false, r.language};
    leaf.resource = static_cast<int>(i);
    name.children.push_back(leaf);
  }
  auto order = [](Node& dir) {
    std::stable_partition(dir.children.begin(), dir.children.end(), [](const Node& n) { return n.named; });
  };

  // Directories level by level, then data entries, then names, then the bytes.
  ResourceTree tree;
  std::vector<Node*> levels[3];
  levels[0].push_back(&root);
  uint32_t at = 0;
  for (int level = 0; level < 3; ++level) {
    for (Node* dir : levels[level]) {
      order(*dir);
      dir->offset = at;
      tree.directoryOffsets.push_back(at);
      at += 16 + 8 * static_cast<uint32_t>(dir->children.size());
      if (level < 2)
        for (auto& child : dir->children) levels[level + 1].push_back(&child);
    }
  }
  std::vector<Node*> leaves(resources.size());
  for (Node* nameDir : levels[2])
    for (auto& leaf : nameDir->children) leaves[leaf.resource] = &leaf;
  tree.dataEntryOffsets.resize(resources.size());
  for (std::size_t i = 0; i < leaves.size(); ++i) {
    leaves[i]->offset = at;
    tree.dataEntryOffsets[i] = at;
    at += 16;
  }
  std::vector<std::pair<Node*, uint32_t>> names;
  for (int level = 1; level < 3; ++level)
    for (Node* node : levels[level])
      if (node->named) {
        names.emplace_back(node, at);
        at += 2 + 2 * static_cast<uint32_t>(stored(node->key).size());
      }
  at = AlignUp(at, 8);
  std::vector<uint32_t> dataAt(resources.size());
  for (std::size_t i = 0; i < resources.size(); ++i) {
    dataAt[i] = at;
    at = AlignUp(at + static_cast<uint32_t>(resources[i].bytes.size()), 8);
  }

  Bytes& out = tree.bytes;
  out.assign(at, 0);
  auto nameOffset = [&](const Node* node) {
    for (auto& [n, offset] : names)
      if (n == node) return offset;
    return 0u;
  };
  for (int level = 0; level < 3; ++level) {
    for (Node* dir : levels[level]) {
      uint16_t namedCount = 0;
      for (auto& child : dir->children) namedCount += child.named ? 1 : 0;
      PutU16(out, dir->offset + 12, namedCount);
      PutU16(out, dir->offset + 14, static_cast<uint16_t>(dir->children.size() - namedCount));
      uint32_t entry = dir->offset + 16;
      for (auto& child : dir->children) {
        uint32_t nameField = child.named              ? 0x80000000u | nameOffset(&child)
                             : level == 2             ? static_cast<uint32_t>(child.language)
                                                      : static_cast<uint32_t>(std::stoul(child.key));
        PutU32(out, entry, nameField);
        PutU32(out, entry + 4, level == 2 ? child.offset : 0x80000000u | child.offset);
        entry += 8;
      }
    }
  }
  for (auto& [node, offset] : names) {
    std::u16string units = stored(node->key);
    PutU16(out, offset, static_cast<uint16_t>(units.size()));
    for (std::size_t i = 0; i < units.size(); ++i) PutU16(out, offset + 2 + 2 * i, units[i]);
  }
  for (std::size_t i = 0; i < resources.size(); ++i) {
    uint32_t entry = tree.dataEntryOffsets[i];
    PutU32(out, entry, virtualAddress + dataAt[i]);
    PutU32(out, entry + 4, static_cast<uint32_t>(resources[i].bytes.size()));
    PutU32(out, entry + 8, resources[i].codePage);
    std::copy(resources[i].bytes.begin(), resources[i].bytes.end(), out.begin() + dataAt[i]);
  }
  return tree;
}

class PeBuilder {
public:
  static constexpr uint32_t kFileAlignment = 0x200;
  static constexpr uint32_t kSectionAlignment = 0x1000;

  PeBuilder& Section(std::string name, Bytes bytes, uint32_t characteristics = SectionFlag::InitializedData |
                                                                                SectionFlag::Read) {
    SectionRecipe recipe;
    recipe.name = std::move(name);
    recipe.bytes = std::move(bytes);
    recipe.characteristics = characteristics;
    sections_.push_back(std::move(recipe));
    return *this;
  }
  PeBuilder& Section(SectionRecipe recipe) {
    sections_.push_back(std::move(recipe));
    return *this;
  }

  // Adds a resource to the builder's .rsrc section, which goes after the sections given so far
  // unless ResourceSectionAt says otherwise; data directory 2 then points at it.
  PeBuilder& Resource(std::string type, std::string name, int32_t language, Bytes bytes, uint32_t codePage = 0) {
    resources_.push_back(ResourceSpec{std::move(type), std::move(name), language, std::move(bytes), codePage});
    return *this;
  }
  // Uses these bytes as the resource section instead of the writer's tree (for hand-made trees);
  // `tree(virtualAddress)` is called once the section's address is known.
  template <typename F>
  PeBuilder& RawResourceSection(F tree) {
    rawTree_ = [tree](uint32_t va) { return Bytes(tree(va)); };
    return *this;
  }
  // The names of Resource are UTF-8 texts (else ANSI), so that any UTF-16 name can be stored.
  PeBuilder& Utf8Names() {
    utf8Names_ = true;
    return *this;
  }
  PeBuilder& ResourceSectionAt(std::size_t index) {
    resourceIndex_ = index;
    return *this;
  }

  // The PE32+ form of the optional header (x86-64 machine, 64-bit ImageBase 0x180000000).
  PeBuilder& Pe32Plus() {
    form_ = &kPE32PlusForm;
    return *this;
  }
  const OptionalHeaderForm& Form() const { return *form_; }

  // Knobs for the three checked values and the fields the loader trusts.
  PeBuilder& DosMagic(uint16_t value) { return Set(dosMagic_, value); }
  PeBuilder& Lfanew(uint32_t value) { return Set(lfanew_, value); }
  PeBuilder& PeSignature(uint32_t value) { return Set(peSignature_, value); }
  PeBuilder& OptionalMagic(uint16_t value) { return Set(optionalMagic_, value); }
  PeBuilder& DataDirectoryCount(uint32_t count) { return Set(directoryCount_, count); }
  // Overrides the stored field only; the builder still lays out the fixed part + 8 * count bytes.
  PeBuilder& SizeOfOptionalHeader(uint16_t value) {
    sizeOfOptionalHeader_ = value;
    return *this;
  }
  // Overrides the stored field only; the table still holds the sections given.
  PeBuilder& NumberOfSections(uint16_t value) {
    numberOfSections_ = value;
    return *this;
  }
  PeBuilder& DataDirectory(uint32_t index, uint32_t virtualAddress, uint32_t size) {
    directories_.push_back({index, {virtualAddress, size}});
    return *this;
  }
  // Bytes between the end of the section table and the first section's raw data.
  // Without this knob the headers are padded to the file alignment, which makes a gap of zeros.
  PeBuilder& TableGap(Bytes bytes) { return Set(tableGap_, std::move(bytes)); }
  // Bytes after the last section's raw data.
  PeBuilder& Overlay(Bytes bytes) { return Set(overlay_, std::move(bytes)); }
  // The bytes from 64 up to e_lfanew.
  PeBuilder& Stub(Bytes bytes) { return Set(stub_, std::move(bytes)); }

  Bytes Build() {
    std::vector<SectionRecipe> sections = sections_;
    std::optional<std::size_t> rsrcIndex;
    if (!resources_.empty() || rawTree_) {
      SectionRecipe rsrc;
      rsrc.name = ".rsrc";
      rsrcIndex = std::min(resourceIndex_.value_or(sections.size()), sections.size());
      sections.insert(sections.begin() + static_cast<std::ptrdiff_t>(*rsrcIndex), std::move(rsrc));
    }

    uint32_t lfanew = lfanew_.value_or(64 + static_cast<uint32_t>(stub_.size()));
    uint32_t count = directoryCount_.value_or(16);
    const OptionalHeaderForm& form = *form_;
    const bool plus = &form == &kPE32PlusForm;
    uint32_t optionalSize = form.DataDirectories + 8 * count;
    sectionTableOffset_ = lfanew + 24 + sizeOfOptionalHeader_.value_or(static_cast<uint16_t>(optionalSize));
    uint32_t tableEnd = sectionTableOffset_ + 40 * static_cast<uint32_t>(sections.size());
    uint32_t sizeOfHeaders = tableGap_ ? tableEnd + static_cast<uint32_t>(tableGap_->size())
                                       : AlignUp(tableEnd, kFileAlignment);

    // Virtual addresses first: the resource tree needs its section's address.
    std::vector<uint32_t> va(sections.size());
    uint32_t nextVa = kSectionAlignment;
    for (std::size_t i = 0; i < sections.size(); ++i) {
      auto& s = sections[i];
      va[i] = s.virtualAddress.value_or(nextVa);
      if (rsrcIndex && i == *rsrcIndex) {
        if (rawTree_) {
          s.bytes = rawTree_(va[i]);
        } else {
          ResourceTree tree = WriteResourceTree(resources_, va[i], utf8Names_);
          s.bytes = std::move(tree.bytes);
          dataEntryOffsets_ = std::move(tree.dataEntryOffsets);
        }
      }
      uint32_t span = std::max<uint32_t>(s.virtualSize.value_or(static_cast<uint32_t>(s.bytes.size())), 1);
      nextVa = AlignUp(va[i] + span, kSectionAlignment);
    }

    Bytes image(sizeOfHeaders, 0);
    rawPointers_.assign(sections.size(), 0);
    uint32_t nextRaw = sizeOfHeaders;
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const auto& s = sections[i];
      uint32_t laidOut = AlignUp(static_cast<uint32_t>(s.bytes.size()), kFileAlignment);
      uint32_t raw = s.pointerToRawData.value_or(laidOut == 0 ? 0 : nextRaw);
      rawPointers_[i] = raw;
      if (laidOut > 0) {
        if (image.size() < raw + laidOut) image.resize(raw + laidOut, 0);
        std::copy(s.bytes.begin(), s.bytes.end(), image.begin() + raw);
        nextRaw = std::max(nextRaw, raw + laidOut);
      }
    }
    image.insert(image.end(), overlay_.begin(), overlay_.end());

    PutU16(image, 0, dosMagic_.value_or(0x5A4D));
    PutU32(image, 60, lfanew);
    std::copy(stub_.begin(), stub_.end(), image.begin() + 64);
    if (image.size() < tableEnd) image.resize(tableEnd, 0);
    PutU32(image, lfanew, peSignature_.value_or(0x4550));
    uint32_t fh = lfanew + 4;
    PutU16(image, fh + 0, plus ? 0x8664 : 0x014C);
    PutU16(image, fh + 2, numberOfSections_.value_or(static_cast<uint16_t>(sections.size())));
    PutU32(image, fh + 4, 0x5F000000);
    PutU16(image, fh + 16, sizeOfOptionalHeader_.value_or(static_cast<uint16_t>(optionalSize)));
    PutU16(image, fh + 18, plus ? 0x2022 : 0x2102);  // executable, DLL; 32-bit or large address aware
    uint32_t oh = lfanew + 24;
    PutU16(image, oh + OptionalField::Magic, optionalMagic_.value_or(form.Magic));
    if (plus) {
      PutU32(image, oh + form.ImageBase, 0x80000000);
      PutU32(image, oh + form.ImageBase + 4, 1);
    } else {
      PutU32(image, oh + form.ImageBase, 0x10000000);
    }
    PutU32(image, oh + OptionalField::SectionAlignment, kSectionAlignment);
    PutU32(image, oh + OptionalField::FileAlignment, kFileAlignment);
    PutU32(image, oh + OptionalField::SizeOfImage, nextVa);
    PutU32(image, oh + OptionalField::SizeOfHeaders, sizeOfHeaders);
    PutU16(image, oh + 68, 2);  // Subsystem: GUI
    PutU32(image, oh + form.NumberOfRvaAndSizes, count);
    auto setDirectory = [&](uint32_t index, uint32_t address, uint32_t size) {
      if (index >= count) return;
      PutU32(image, oh + form.DataDirectories + 8 * index, address);
      PutU32(image, oh + form.DataDirectories + 8 * index + 4, size);
    };
    if (rsrcIndex) setDirectory(2, va[*rsrcIndex], static_cast<uint32_t>(sections[*rsrcIndex].bytes.size()));
    for (auto& [index, entry] : directories_) setDirectory(index, entry.first, entry.second);

    for (std::size_t i = 0; i < sections.size(); ++i) {
      const auto& s = sections[i];
      uint32_t at = sectionTableOffset_ + 40 * static_cast<uint32_t>(i);
      std::memcpy(image.data() + at, s.name.data(), std::min<std::size_t>(s.name.size(), 8));
      PutU32(image, at + 8, s.virtualSize.value_or(static_cast<uint32_t>(s.bytes.size())));
      PutU32(image, at + 12, va[i]);
      PutU32(image, at + 16, s.sizeOfRawData.value_or(AlignUp(static_cast<uint32_t>(s.bytes.size()), kFileAlignment)));
      PutU32(image, at + 20, rawPointers_[i]);
      PutU32(image, at + 36, s.characteristics);
    }
    if (tableGap_) std::copy(tableGap_->begin(), tableGap_->end(), image.begin() + tableEnd);
    return image;
  }

  // Where the last Build put things, for tests that patch the image.
  uint32_t SectionTableOffset() const { return sectionTableOffset_; }
  uint32_t SectionRecordOffset(std::size_t index) const { return sectionTableOffset_ + 40 * static_cast<uint32_t>(index); }
  uint32_t RawPointer(std::size_t index) const { return rawPointers_.at(index); }
  const std::vector<uint32_t>& DataEntryOffsets() const { return dataEntryOffsets_; }

private:
  template <typename T, typename V>
  PeBuilder& Set(T& field, V&& value) {
    field = std::forward<V>(value);
    return *this;
  }

  std::vector<SectionRecipe> sections_;
  std::vector<ResourceSpec> resources_;
  bool utf8Names_ = false;
  std::function<Bytes(uint32_t)> rawTree_;
  std::optional<std::size_t> resourceIndex_;
  std::optional<uint16_t> dosMagic_, optionalMagic_, sizeOfOptionalHeader_, numberOfSections_;
  std::optional<uint32_t> lfanew_, peSignature_, directoryCount_;
  std::vector<std::pair<uint32_t, std::pair<uint32_t, uint32_t>>> directories_;
  std::optional<Bytes> tableGap_;
  const OptionalHeaderForm* form_ = &kPE32Form;
  Bytes overlay_, stub_;

  uint32_t sectionTableOffset_ = 0;
  std::vector<uint32_t> rawPointers_;
  std::vector<uint32_t> dataEntryOffsets_;
};

}  // namespace pe_test
