#include <algorithm>
#include <cstring>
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

// Zero bytes for padding, from one area that grows for a run longer than it.
class PaddingWriter {
public:
  explicit PaddingWriter(ByteStream& target) : target_(target) {}

  void Write(uint64_t count) {
    if (count == 0) return;
    if (count > zeros_.size()) zeros_.assign(count + 65536, 0);
    target_.WriteBytes(zeros_.data(), static_cast<uint32_t>(count));
  }

private:
  ByteStream& target_;
  std::vector<uint8_t> zeros_;
};

void WriteStream(ByteStream& target, MemoryStream& source) {
  if (source.GetSize() != 0) target.WriteBytes(source.MemoryBlock(), source.GetSize());
}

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
  SetOptionalU32(OptionalField::BaseOfData,
                 baseOfCode + static_cast<uint32_t>(RoundUp(FileHeader.SizeOfOptionalHeader + 24 + codeSize,
                                                            sectionAlignment)));
  SetOptionalU32(OptionalField::SizeOfImage, static_cast<uint32_t>(imageSize));
  SetOptionalU32(OptionalField::SizeOfHeaders, static_cast<uint32_t>(headersSize));
  SetOptionalU32(OptionalField::CheckSum, 0);
}

namespace {

// Lays the module out into `image` from its position 0 and gives the offset of the CheckSum field.
uint32_t WriteImage(TPEModule& module, MemoryStream& image) {
  uint64_t expected = 64 + uint64_t(module.MsDosStub->GetSize()) + 24 + module.OptionalHeader.size() +
                      40 * uint64_t(module.Sections.size()) + module.TableGap.size();
  for (const auto& section : module.Sections)
    expected = std::max<uint64_t>(expected, uint64_t(section->Header.PointerToRawData) + section->Header.SizeOfRawData);
  image.Reserve(Checked32(expected + module.Overlay.size(), "file size"));

  image.WriteBytes(&module.MsDosHeader, sizeof module.MsDosHeader);
  WriteStream(image, *module.MsDosStub);
  static const uint8_t kSignature[4] = {'P', 'E', 0, 0};
  image.WriteBytes(kSignature, 4);
  image.WriteBytes(&module.FileHeader, sizeof module.FileHeader);
  uint32_t checksumPosition = image.GetPosition() + OptionalField::CheckSum;
  image.WriteBytes(module.OptionalHeader.data(), static_cast<uint32_t>(module.OptionalHeader.size()));
  for (const auto& section : module.Sections) image.WriteBytes(&section->Header, sizeof section->Header);
  if (!module.TableGap.empty()) image.WriteBytes(module.TableGap.data(), static_cast<uint32_t>(module.TableGap.size()));

  PaddingWriter padding(image);
  for (const auto& section : module.Sections) {
    const ImageSectionHeader& h = section->Header;
    if (h.PointerToRawData > image.GetPosition()) padding.Write(h.PointerToRawData - image.GetPosition());
    WriteStream(image, *section->Content);
    // Padded to the section's full raw size: padding only up to VirtualSize would end a last
    // section with a VirtualTail inside its own raw data, and put an overlay behind it too early.
    uint64_t rawEnd = uint64_t(h.PointerToRawData) + h.SizeOfRawData;
    if (rawEnd > image.GetPosition()) padding.Write(rawEnd - image.GetPosition());
  }
  if (!module.Overlay.empty()) image.WriteBytes(module.Overlay.data(), static_cast<uint32_t>(module.Overlay.size()));
  return checksumPosition;
}

}  // namespace

// The image is laid out in memory, where the checksum is taken and put in place, and reaches any
// other target in one write: the same bytes as writing piece by piece and reading them back.
void TPEModule::WriteToStream(ByteStream& stream) {
  // The checksum covers the stream from its first byte, so the image must be all of it.
  if (stream.GetSize() != 0 || stream.GetPosition() != 0)
    throw EPEException("An image can only be written into an empty stream");
  RecomputeLayout();

  auto* memory = dynamic_cast<MemoryStream*>(&stream);
  std::unique_ptr<MemoryStream> staged;
  if (memory == nullptr) {
    staged = CreateMemoryStream();
    memory = staged.get();
  }
  uint32_t checksumPosition = WriteImage(*this, *memory);
  uint32_t length = memory->GetSize();
  uint32_t checksum = 0;
  if (ComputeImageChecksum(memory->MemoryBlock(), length, checksum))
    std::memcpy(memory->MemoryBlock() + checksumPosition, &checksum, 4);
  if (staged) {
    uint32_t taken = stream.WriteBytes(staged->MemoryBlock(), length);
    if (taken != length || stream.GetSize() != length)
      throw EPEException("The image could not be written: the target took " + std::to_string(stream.GetSize()) +
                         " of " + std::to_string(length) + " bytes");
  }
  stream.SeekTo(0, FromEnd);
}

void TPEModule::WriteToFile(const std::string& fileName) {
  auto stream = OpenFileForUpdate(fileName);
  if (stream->GetSize() == kInvalidFileSize) throw EPEException("Cannot open \"" + fileName + "\" for writing");
  WriteToStream(*stream);
}
