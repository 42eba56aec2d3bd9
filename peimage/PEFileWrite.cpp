#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "peimage/SectionRelocation.h"
#include "peimage/unitPEFile.h"
#include "platform/PECheckSum.h"

namespace {

constexpr uint64_t kMaxImageSize = 0xFFFFFFFFull;

uint64_t RoundUp(uint64_t value, uint32_t alignment) { return (value + alignment - 1) / alignment * alignment; }

uint32_t Checked32(uint64_t value, const char* what) {
  if (value > kMaxImageSize) throw EPEException(std::string("The image's ") + what + " exceeds 4 GiB");
  return static_cast<uint32_t>(value);
}

// The written image in one block allocated at its final length; every byte is put exactly once,
// padding included, so the block needs no clearing first.
class ImageBuffer {
public:
  explicit ImageBuffer(uint32_t length) : bytes_(new uint8_t[length]), length_(length) {}

  void Put(const void* bytes, uint64_t count) {
    if (count == 0) return;
    Check(position_ + count);
    std::memcpy(bytes_.get() + position_, bytes, count);
    position_ += count;
  }
  void Put(MemoryStream& stream) { Put(stream.MemoryBlock(), stream.GetSize()); }
  void ZeroUpTo(uint64_t end) {
    if (end <= position_) return;
    Check(end);
    std::memset(bytes_.get() + position_, 0, end - position_);
    position_ = end;
  }
  uint64_t Position() const { return position_; }
  uint8_t* Bytes() { return bytes_.get(); }
  uint32_t Length() const { return length_; }

private:
  void Check(uint64_t end) const {
    if (end > length_) throw EPEException("The image layout overran its measured length");
  }

  std::unique_ptr<uint8_t[]> bytes_;
  uint32_t length_;
  uint64_t position_ = 0;
};

}  // namespace

void TPEModule::RecomputeLayout() {
  if (!HoldsImage()) throw EPEException("The module holds no image to write");
  if (OptionalHeader.size() != FileHeader.SizeOfOptionalHeader || OptionalHeader.size() < OptionalField::CheckSum + 4)
    throw EPEException("The optional header of " + std::to_string(OptionalHeader.size()) +
                       " bytes does not match SizeOfOptionalHeader " + std::to_string(FileHeader.SizeOfOptionalHeader));
  if (Sections.size() > 0xFFFF) throw EPEException("The image has more than 65535 sections");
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
  uint64_t fileOffset = RoundUp(tableEnd + TableGap.size(), fileAlignment);
  uint64_t headersSize = RoundUp(tableEnd, fileAlignment);
  uint64_t imageSize = RoundUp(tableEnd, sectionAlignment);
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
    p.SizeOfRawData = Checked32(RoundUp(contentSize, fileAlignment), "section size");
    after.push_back(p);

    uint64_t memorySize = RoundUp(p.VirtualSize, sectionAlignment);
    if (h.Characteristics & SectionFlag::Execute) {
      codeSize += RoundUp(p.VirtualSize, fileAlignment);
      baseOfCode = std::min(baseOfCode, p.VirtualAddress);
    } else if (h.Characteristics & SectionFlag::InitializedData) {
      initialisedSize += RoundUp(p.VirtualSize, fileAlignment);
    } else if (h.Characteristics & SectionFlag::UninitializedData) {
      uninitialisedSize += RoundUp(p.VirtualSize, fileAlignment);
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
    uint64_t afterCode = RoundUp(FileHeader.SizeOfOptionalHeader + 24 + codeSize, sectionAlignment);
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
uint32_t WriteImage(TPEModule& module, ImageBuffer& image) {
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

// The image is laid out in memory, where the checksum is taken and put in place, and reaches the
// target in one write: the same bytes as writing piece by piece and reading them back.
void TPEModule::WriteToStream(ByteStream& stream) {
  // The checksum covers the stream from its first byte, so the image must be all of it.
  if (stream.GetSize() != 0 || stream.GetPosition() != 0)
    throw EPEException("An image can only be written into an empty stream");
  RecomputeLayout();

  uint64_t length = HeadersLength(*this);
  for (const auto& section : Sections) length = SectionEnd(length, *section);
  ImageBuffer image(Checked32(length + Overlay.size(), "file size"));
  uint32_t checksumPosition = WriteImage(*this, image);
  uint32_t checksum = 0;
  if (ComputeImageChecksum(image.Bytes(), image.Length(), checksum))
    std::memcpy(image.Bytes() + checksumPosition, &checksum, 4);
  uint32_t taken = stream.WriteBytes(image.Bytes(), image.Length());
  if (taken != image.Length() || stream.GetSize() != image.Length())
    throw EPEException("The image could not be written: the target took " + std::to_string(stream.GetSize()) +
                       " of " + std::to_string(image.Length()) + " bytes");
  stream.SeekTo(0, FromEnd);
}

void TPEModule::WriteToFile(const std::string& fileName) {
  auto stream = OpenFileForUpdate(fileName);
  if (stream->GetSize() == kInvalidFileSize) throw EPEException("Cannot open \"" + fileName + "\" for writing");
  WriteToStream(*stream);
}
