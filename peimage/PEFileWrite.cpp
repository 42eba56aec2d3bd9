#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "peimage/ImageOutput.h"
#include "peimage/SectionRelocation.h"
#include "peimage/unitPEFile.h"
#include "platform/FileMapping.h"
#include "platform/LittleEndian.h"
#include "platform/PECheckSum.h"

namespace {

constexpr uint64_t kMaxImageSize = 0xFFFFFFFFull;

uint32_t Checked32(uint64_t value, const char* what) {
  if (value > kMaxImageSize) throw EPEException(std::string("The image's ") + what + " exceeds 4 GiB");
  return static_cast<uint32_t>(value);
}

}  // namespace

void TPEModule::RecomputeLayout() {
  if (!HoldsImage()) throw EPEException("The module holds no image to write");
  if (OptionalHeader.size() != FileHeader.SizeOfOptionalHeader || OptionalHeader.size() < OptionalField::CheckSum + 4)
    throw EPEException("The optional header of " + std::to_string(OptionalHeader.size()) +
                       " bytes does not match SizeOfOptionalHeader " + std::to_string(FileHeader.SizeOfOptionalHeader));
  if (Sections.size() > 0xFFFF) throw EPEException("The image has more than 65535 sections");
  // e_lfanew 0: a module built, not read, whose headers the layout places.
  if (MsDosHeader.e_lfanew != 0 && MsDosHeader.e_lfanew < sizeof(ImageDosHeader)) {
    char lfanew[16];
    std::snprintf(lfanew, sizeof lfanew, "0x%X", MsDosHeader.e_lfanew);
    throw EPEException(std::string("The PE header at e_lfanew ") + lfanew +
                       " overlaps the DOS header: Windows loads such an image, but this writer cannot keep that layout");
  }
  uint32_t fileAlignment = OptionalU32(OptionalField::FileAlignment);
  uint32_t sectionAlignment = OptionalU32(OptionalField::SectionAlignment);
  if (fileAlignment == 0) throw EPEException("The image's FileAlignment is 0");
  if (sectionAlignment == 0) throw EPEException("The image's SectionAlignment is 0");
  // The PE format allows powers of two up to 64 KiB; a larger one would pad every section with
  // up to gigabytes of zeros.
  if ((fileAlignment & (fileAlignment - 1)) != 0 || fileAlignment > 0x10000)
    throw EPEException("The image's FileAlignment " + std::to_string(fileAlignment) +
                       " is not a power of two up to 65536");

  uint64_t peOffset = 64 + uint64_t(MsDosStub->GetSize());
  uint64_t tableEnd = peOffset + 4 + 20 + FileHeader.SizeOfOptionalHeader + 40 * uint64_t(Sections.size());
  uint64_t fileOffset = AlignUp(tableEnd + TableGap.size(), fileAlignment);
  uint64_t headersSize = AlignUp(tableEnd, fileAlignment);
  uint64_t imageSize = AlignUp(tableEnd, sectionAlignment);
  uint64_t virtualAddress = sectionAlignment;
  uint32_t baseOfCode = 0xFFFFFFFF;
  uint64_t codeSize = 0, initialisedSize = 0, uninitialisedSize = 0;

  std::vector<SectionPlacement> before, after;
  before.reserve(Sections.size());
  after.reserve(Sections.size());
  for (const auto& section : Sections) {
    const ImageSectionHeader& h = section->Header;
    before.push_back({h.VirtualAddress, h.VirtualSize, h.PointerToRawData, h.SizeOfRawData});
    uint64_t contentSize = section->Content->GetSize();
    SectionPlacement p;
    p.PointerToRawData = Checked32(fileOffset, "file size");
    p.VirtualAddress = Checked32(virtualAddress, "size in memory");
    p.VirtualSize = Checked32(contentSize + section->VirtualTail, "section size");
    p.SizeOfRawData = Checked32(AlignUp(contentSize, fileAlignment), "section size");
    after.push_back(p);

    uint64_t memorySize = AlignUp(p.VirtualSize, sectionAlignment);
    if (h.Characteristics & SectionFlag::Execute) {
      codeSize += AlignUp(p.VirtualSize, fileAlignment);
      baseOfCode = std::min(baseOfCode, p.VirtualAddress);
    } else if (h.Characteristics & SectionFlag::InitializedData) {
      initialisedSize += AlignUp(p.VirtualSize, fileAlignment);
    } else if (h.Characteristics & SectionFlag::UninitializedData) {
      uninitialisedSize += AlignUp(p.VirtualSize, fileAlignment);
    }
    imageSize += memorySize;
    fileOffset += p.SizeOfRawData;
    virtualAddress += memorySize;
  }
  Checked32(fileOffset + Overlay.size(), "file size");
  Checked32(imageSize, "size in memory");
  Checked32(virtualAddress, "size in memory");

  FollowMovedSections(*this, before, after);

  MsDosHeader.e_lfanew = static_cast<uint32_t>(peOffset);
  FileHeader.NumberOfSections = static_cast<uint16_t>(Sections.size());
  for (size_t i = 0; i < Sections.size(); ++i) {
    ImageSectionHeader& h = Sections[i]->Header;
    h.VirtualAddress = after[i].VirtualAddress;
    h.VirtualSize = after[i].VirtualSize;
    h.PointerToRawData = after[i].PointerToRawData;
    h.SizeOfRawData = after[i].SizeOfRawData;
  }
  SetOptionalU32(OptionalField::SizeOfCode, static_cast<uint32_t>(codeSize));
  SetOptionalU32(OptionalField::SizeOfInitializedData, static_cast<uint32_t>(initialisedSize));
  SetOptionalU32(OptionalField::SizeOfUninitializedData, static_cast<uint32_t>(uninitialisedSize));
  SetOptionalU32(OptionalField::BaseOfCode, baseOfCode);
  // PE32+ has no BaseOfData: its bytes there are the low half of ImageBase.
  if (const uint32_t baseOfData = OptionalForm().BaseOfData; baseOfData != 0) {
    uint64_t afterCode = AlignUp(FileHeader.SizeOfOptionalHeader + 24 + codeSize, sectionAlignment);
    SetOptionalU32(baseOfData, baseOfCode + static_cast<uint32_t>(afterCode));
  }
  SetOptionalU32(OptionalField::SizeOfImage, static_cast<uint32_t>(imageSize));
  SetOptionalU32(OptionalField::SizeOfHeaders, static_cast<uint32_t>(headersSize));
  SetOptionalU32(OptionalField::CheckSum, 0);
}

namespace {

uint64_t HeadersLength(const TPEModule& module) {
  return 64 + uint64_t(module.MsDosStub->GetSize()) + 24 + module.OptionalHeader.size() +
         40 * uint64_t(module.Sections.size()) + module.TableGap.size();
}

// Each section's bytes start at its PointerToRawData and are padded to its full raw size: padding
// only up to VirtualSize would end a last section with a VirtualTail inside its own raw data, and
// put an overlay behind it too early.
uint64_t SectionEnd(uint64_t position, const TImageSection& section) {
  const ImageSectionHeader& h = section.Header;
  position = std::max<uint64_t>(position, h.PointerToRawData) + section.Content->GetSize();
  return std::max<uint64_t>(position, uint64_t(h.PointerToRawData) + h.SizeOfRawData);
}

// Lays the module out and gives the offset of the CheckSum field.
uint32_t WriteImage(TPEModule& module, ImageOutput& image) {
  image.Put(&module.MsDosHeader, sizeof module.MsDosHeader);
  image.Put(*module.MsDosStub);
  static const uint8_t kSignature[4] = {'P', 'E', 0, 0};
  image.Put(kSignature, 4);
  image.Put(&module.FileHeader, sizeof module.FileHeader);
  uint32_t checksumPosition = static_cast<uint32_t>(image.Position()) + OptionalField::CheckSum;
  image.Put(module.OptionalHeader.data(), module.OptionalHeader.size());
  for (const auto& section : module.Sections) image.Put(&section->Header, sizeof section->Header);
  image.Put(module.TableGap.data(), module.TableGap.size());
  for (const auto& section : module.Sections) {
    image.ZeroUpTo(section->Header.PointerToRawData);
    image.Put(*section->Content);
    image.ZeroUpTo(SectionEnd(0, *section));
  }
  image.Put(module.Overlay.data(), module.Overlay.size());
  return checksumPosition;
}

}  // namespace

// The image goes to the target in one pass and the checksum, summed on the way, is put in place
// last: the same bytes as writing piece by piece and taking the checksum over what was written.
void TPEModule::WriteToStream(ByteStream& stream) {
  // The checksum covers the stream from its first byte, so the image must be all of it.
  if (stream.GetSize() != 0 || stream.GetPosition() != 0)
    throw EPEException("An image can only be written into an empty stream");
  try {
    RecomputeLayout();
  } catch (const Exception&) {
    // Records read as zeros from a file cut short meanwhile are not the image's fault.
    CheckImageFile();
    throw;
  }

  uint64_t measured = HeadersLength(*this);
  for (const auto& section : Sections) measured = SectionEnd(measured, *section);
  const uint32_t length = Checked32(measured + Overlay.size(), "file size");
  if (auto* memory = dynamic_cast<MemoryStream*>(&stream)) memory->Reserve(length);
  ImageOutput image(stream, length);
  const uint32_t checksumPosition = WriteImage(*this, image);
  const bool complete = image.Finish();
  // Bytes viewed in a file that was cut short meanwhile are zeros, or were refused by the write.
  CheckImageFile();
  if (!complete || image.Position() != length || stream.GetSize() != length)
    throw EPEException("The image could not be written: the target took " + std::to_string(stream.GetSize()) +
                       " of " + std::to_string(length) + " bytes");
  // The CheckSum field was written as 0, as RecomputeLayout left it; an image without the MS-DOS
  // signature has no checksum and keeps the 0.
  if (MsDosHeader.e_magic == 0x5A4D && uint64_t(checksumPosition) + 4 <= length) {
    const uint32_t checksum = image.Checksum();
    stream.SetPosition(checksumPosition);
    if (stream.WriteBytes(&checksum, 4) != 4) throw EPEException("The image's checksum could not be written");
  }
  stream.SeekTo(0, FromEnd);
}
