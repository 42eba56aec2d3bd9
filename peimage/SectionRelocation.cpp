/*
 * Makes an image's header fields and debug records follow its sections and overlay to a new
 * layout. FollowMovedSections compares the placements before and after, returns at once if nothing
 * moves, has the planned moves checked, and then rewrites the data directories, debug records and
 * symbol table pointer. The check comes first because it throws without having changed the module,
 * and because it reads the directory addresses that the rewriting replaces. Both placement lists
 * and the module's sections are matched by index, so they must have the same order.
 */
#include "peimage/SectionRelocation.h"

#include <cstring>
#include <optional>
#include <string>

#include "peimage/HexText.h"
#include "peimage/ImageAddressMap.h"
#include "peimage/ImageBytes.h"
#include "peimage/unitPEFile.h"

namespace {

constexpr int32_t kResourceDirectory = 2, kCertificateDirectory = 4, kBaseRelocationDirectory = 5, kDebugDirectory = 6;
// Within a record, the address of the debug data is at byte 20 and its file offset at byte 24.
constexpr uint32_t kDebugRecordSize = 28;

std::string SectionName(const TImageSection& section) {
  // A name that fills the whole field has no terminating zero, so the length is bounded by the
  // field's size.
  return std::string(section.Header.Name, strnlen(section.Header.Name, sizeof section.Header.Name));
}

// The extent a section covers in memory: the larger of its virtual and raw sizes.
bool InMemoryRange(const SectionPlacement& p, uint32_t rva) {
  uint32_t extent = p.VirtualSize > p.SizeOfRawData ? p.VirtualSize : p.SizeOfRawData;
  // The sum is taken in 64 bits: 0xFFFFF000 plus 0x2000 would wrap to 0x1000 in 32 and leave the
  // section's own addresses out.
  return rva >= p.VirtualAddress && uint64_t(rva) < uint64_t(p.VirtualAddress) + extent;
}

bool InFileRange(const SectionPlacement& p, uint32_t offset) {
  return p.SizeOfRawData != 0 && offset >= p.PointerToRawData &&
         uint64_t(offset) < uint64_t(p.PointerToRawData) + p.SizeOfRawData;
}

// Where extents overlap, the first section in the list wins; -1 means the address lies in none.
int32_t SectionAt(const std::vector<SectionPlacement>& placements, uint32_t rva) {
  for (size_t i = 0; i < placements.size(); ++i)
    if (InMemoryRange(placements[i], rva)) return int32_t(i);
  return -1;
}

int32_t SectionStartingAt(const std::vector<SectionPlacement>& placements, uint32_t rva) {
  for (size_t i = 0; i < placements.size(); ++i)
    if (placements[i].VirtualAddress == rva) return int32_t(i);
  return -1;
}

// Keeps references to the caller's two placement lists, which must outlive it. Old positions are
// looked up in before_ and carried over to the same index in after_.
class Relocator {
public:
  Relocator(TPEModule& module, const std::vector<SectionPlacement>& before, const std::vector<SectionPlacement>& after)
      : module_(module), map_(module), before_(before), after_(after) {
    for (size_t i = 0; i < before.size(); ++i) {
      // A change of address or of file offset alone is enough to count as moved.
      bool memory = before[i].VirtualAddress != after[i].VirtualAddress;
      // A section without file bytes before has nothing that points into them.
      bool file = before[i].SizeOfRawData != 0 && before[i].PointerToRawData != after[i].PointerToRawData;
      moved_.push_back(memory || file);
    }
    // The overlay starts where the loader took it from (TPEModule::OverlayOffset; 0: the image has
    // none), and the new layout writes it right after the last section's bytes.
    if (const uint64_t start = module.OverlayOffset(); start != 0 && !after.empty()) {
      overlayStart_ = start;
      // If the overlay began at 0x2000 and the last section now has 0x600 bytes at 0x1C00, it ends
      // at 0x2200 and the shift is 0x200. The shift is negative when the sections shrink.
      overlayShift_ = int64_t(uint64_t(after.back().PointerToRawData) + after.back().SizeOfRawData) - int64_t(start);
    }
  }

  bool AnythingMoves() const {
    for (bool m : moved_)
      if (m) return true;
    // The overlay can shift while every section stays put, and file offsets that lead into it must
    // still follow.
    return overlayShift_ != 0;
  }

  void CheckMovable() {
    int32_t relocationSection = SectionOfDirectory(kBaseRelocationDirectory);
    bool relocationsRead = false;
    for (size_t i = 0; i < moved_.size(); ++i) {
      // The section holding the base relocations is exempt: its directory entry is what leads to
      // it, and Adjust rewrites that.
      if (!moved_[i] || int32_t(i) == relocationSection) continue;
      const TImageSection& section = *module_.Sections[i];
      bool discardable = (section.Header.Characteristics & SectionFlag::Discardable) != 0;
      // The relocation table is read at the first discardable section that moves, and not at all
      // if there is none.
      if (discardable && !relocationsRead) {
        ReadRelocationTargets(relocationSection);
        relocationsRead = true;
      }
      // The order of the test matters: targeted_ is empty until the table has been read, which is
      // certain only for a discardable section.
      if (!discardable || targeted_[i])
        throw EPEException("Section \"" + SectionName(section) + "\" would move from virtual address " +
                           Hex(before_[i].VirtualAddress) + ", file offset " + Hex(before_[i].PointerToRawData) +
                           " to " + Hex(after_[i].VirtualAddress) + ", " + Hex(after_[i].PointerToRawData) +
                           ", and what refers to it cannot follow");
    }
    // An address that follows no section must not end up inside one that moved there: a
    // resource directory pointing at nothing would start to read another section's bytes.
    for (int32_t d = 0; d < module_.DataDirectoryCount(); ++d) {
      uint32_t rva = module_.DataDirectoryAt(d).VirtualAddress();
      // NewAddress also returns an address in an unmoved section as it was, so SectionAt is needed
      // to tell that from an address in no section. The certificate entry is skipped because it
      // holds a file offset.
      if (rva == 0 || d == kCertificateDirectory || NewAddress(rva) != rva || SectionAt(before_, rva) >= 0) continue;
      int32_t now = SectionAt(after_, rva);
      if (now >= 0 && moved_[now])
        throw EPEException("Data directory " + std::to_string(d) + " at " + Hex(rva) + " would point into section \"" +
                           SectionName(*module_.Sections[now]) + "\" once it moves");
    }
    // The reader takes as resource section the first one starting exactly at the directory's
    // address, which a moved empty section can take over; and the resource tree's data entries
    // hold addresses, encoded before the layout, so the resource section keeps its own.
    if (module_.DataDirectoryCount() > kResourceDirectory) {
      uint32_t rva = module_.DataDirectoryAt(kResourceDirectory).VirtualAddress();
      int32_t was = SectionStartingAt(before_, rva), now = SectionStartingAt(after_, NewAddress(rva));
      // Both are -1 when the directory starts no section before or after, which passes.
      if (was != now)
        throw EPEException("The resource directory at " + Hex(rva) +
                           " would lead to another section once the sections move");
      // Debug records inside the resource section would be patched into the rebuilt tree.
      if (was >= 0 && SectionOfDirectory(kDebugDirectory) == was)
        throw EPEException("The debug directory at " + Hex(module_.DataDirectoryAt(kDebugDirectory).VirtualAddress()) +
                           " lies in the resource section, which is rebuilt");
      // Only the virtual address is compared; the resource section may change its file offset.
      if (was >= 0 && before_[was].VirtualAddress != after_[was].VirtualAddress)
        throw EPEException("The resource section \"" + SectionName(*module_.Sections[was]) +
                           "\" would move from virtual address " + Hex(before_[was].VirtualAddress) + " to " +
                           Hex(after_[was].VirtualAddress) + ", and its data entries cannot follow");
    }
  }

  void Adjust() {
    // Must come before the loop: the records are found through the debug directory's old address,
    // which the loop replaces.
    AdjustDebugRecords();
    int32_t count = module_.DataDirectoryCount();
    for (int32_t d = 0; d < count; ++d) {
      DataDirectoryEntry entry = module_.DataDirectoryAt(d);
      if (entry.VirtualAddress() == 0) continue;
      if (d == kCertificateDirectory)
        entry.SetVirtualAddress(NewFileOffset(entry.VirtualAddress()));  // a file offset, not an address
      else
        entry.SetVirtualAddress(NewAddress(entry.VirtualAddress()));
    }
    uint32_t& symbols = module_.FileHeader.PointerToSymbolTable;
    // Zero stands for no symbol table and has to stay zero.
    if (symbols != 0) symbols = NewFileOffset(symbols);
  }

private:
  // The section the loader reads the directory from.
  int32_t SectionOfDirectory(int32_t directory) {
    // A directory the header has no entry for, or one with address zero, belongs to no section.
    if (module_.DataDirectoryCount() <= directory) return -1;
    uint32_t rva = module_.DataDirectoryAt(directory).VirtualAddress();
    if (rva == 0) return -1;
    return map_.SectionIndexAt(rva);
  }

  // Keeps the distance from the section's start: 0x5010 in a section moved from 0x5000 to 0x7000
  // becomes 0x7010. Addresses outside the moved sections come back unchanged.
  uint32_t NewAddress(uint32_t rva) const {
    for (size_t i = 0; i < before_.size(); ++i)
      if (moved_[i] && InMemoryRange(before_[i], rva))
        return rva - before_[i].VirtualAddress + after_[i].VirtualAddress;
    return rva;
  }

  uint32_t NewFileOffset(uint32_t offset) const {
    for (size_t i = 0; i < before_.size(); ++i)
      if (moved_[i] && InFileRange(before_[i], offset))
        return offset - before_[i].PointerToRawData + after_[i].PointerToRawData;
    // With the overlay at 0x2000 and a shift of 0x200, offset 0x2010 becomes 0x2210.
    if (overlayStart_ && offset >= *overlayStart_) return static_cast<uint32_t>(int64_t(offset) + overlayShift_);
    return offset;
  }

  // Marks every section that a base relocation patches: the program addresses those.
  void ReadRelocationTargets(int32_t relocationSection) {
    // Sized before the early return, so that CheckMovable can index it even when the image has no
    // relocations.
    targeted_.assign(before_.size(), false);
    if (relocationSection < 0) return;
    DataDirectoryEntry directory = module_.DataDirectoryAt(kBaseRelocationDirectory);
    const ImageBytes region = map_.From(directory.VirtualAddress(), "section", "Base relocations");
    const uint64_t end = directory.Size();
    if (end > region.StoredSize())
      throw EPEException("Base relocations at " + Hex(directory.VirtualAddress()) + " (" + Hex(directory.Size()) +
                         " bytes) extend beyond section \"" + SectionName(*module_.Sections[relocationSection]) + "\"");
    const ImageBytes table(region.Span(0, end, "base relocations"), end, "base relocation table");
    uint64_t at = 0;
    while (at + 8 <= end) {
      uint32_t page = table.U32(at, "base relocation block");
      uint32_t blockSize = table.U32(at + 4, "base relocation block");
      // A block size counts its own 8-byte header. A size of 0 would also keep the loop from
      // advancing.
      if (blockSize < 8 || at + blockSize > end)
        throw EPEException("Base relocation block at " + Hex(directory.VirtualAddress() + at) + " has a size of " +
                           Hex(blockSize) + ", which does not fit the relocation table");
      // Entries take two bytes each after the header, so a block of 12 bytes has two.
      for (uint64_t e = at + 8; e + 2 <= at + blockSize; e += 2) {
        uint16_t item = table.U16(e, "base relocation");
        if ((item >> 12) == 0) continue;  // padding
        // The upper 4 bits are the type and the lower 12 the offset in the page: item 0x3A10 on
        // page 0x5000 patches 0x5A10.
        uint32_t target = page + (item & 0xFFF);
        // No stop at the first match: where extents overlap, each section holding the address is
        // marked.
        for (size_t i = 0; i < before_.size(); ++i)
          if (InMemoryRange(before_[i], target)) targeted_[i] = true;
      }
      at += blockSize;
    }
  }

  void AdjustDebugRecords() {
    int32_t holder = SectionOfDirectory(kDebugDirectory);
    if (holder < 0) return;
    DataDirectoryEntry directory = module_.DataDirectoryAt(kDebugDirectory);
    TImageSection& section = *module_.Sections[holder];
    // Rounds down to whole records: a size of 60 gives 56, two records, and the last 4 bytes are
    // left alone.
    const uint64_t length = directory.Size() / kDebugRecordSize * kDebugRecordSize;
    const ImageBytes records = map_.From(directory.VirtualAddress(), "section", "Debug directory");
    if (length > records.StoredSize())
      throw EPEException("Debug directory at " + Hex(directory.VirtualAddress()) + " (" + Hex(directory.Size()) +
                         " bytes) extends beyond section \"" + SectionName(section) + "\"");
    // The records are patched where the section keeps them.
    uint8_t* bytes = section.Content->MemoryBlock() + (directory.VirtualAddress() - section.Header.VirtualAddress);
    for (uint64_t at = 0; at < length; at += kDebugRecordSize) {
      uint32_t address = records.U32(at + 20, "debug record"), offset = records.U32(at + 24, "debug record");
      // The address and the file offset are mapped separately, since a section may move in one and
      // not the other; zero means absent and is kept.
      if (address != 0) address = NewAddress(address);
      if (offset != 0) offset = NewFileOffset(offset);
      std::memcpy(bytes + at + 20, &address, 4);
      std::memcpy(bytes + at + 24, &offset, 4);
    }
  }

  TPEModule& module_;
  const ImageAddressMap map_;
  const std::vector<SectionPlacement>& before_;
  const std::vector<SectionPlacement>& after_;
  std::vector<bool> moved_;
  // By section index; empty until ReadRelocationTargets has run.
  std::vector<bool> targeted_;
  std::optional<uint64_t> overlayStart_;  // none: the file had no overlay
  int64_t overlayShift_ = 0;
};

}  // namespace

void FollowMovedSections(TPEModule& module, const std::vector<SectionPlacement>& before,
                         const std::vector<SectionPlacement>& after) {
  Relocator relocator(module, before, after);
  // An unchanged layout skips the checks too, so an image they would refuse still passes when
  // nothing moves.
  if (!relocator.AnythingMoves()) return;
  relocator.CheckMovable();
  relocator.Adjust();
}
