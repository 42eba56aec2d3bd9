/*
 * Builds a 1024-byte PE image in memory for one machine type: headers in the first 0x200 bytes,
 * then a raw block of the same size for the resource section. The header offsets come from the
 * field table of the chosen form, so the same statements serve PE32 and PE32+. Whole structures
 * are copied in, while optional header fields are stored one at a time through Put. What is not
 * stored stays zero, and the empty resource tree relies on that.
 */
#include "peimage/ResourceOnlyImage.h"

#include <cstring>

#include "peimage/unitPEFile.h"

namespace {

constexpr uint32_t kSectionAlignment = 0x1000, kFileAlignment = 0x200;
constexpr uint32_t kDataDirectories = 16;
constexpr uint16_t kExecutableImage = 0x0002, kLargeAddressAware = 0x0020, k32BitMachine = 0x0100, kDll = 0x2000;
constexpr uint16_t kNxCompatible = 0x0100, kNoSeh = 0x0400;
constexpr uint16_t kWindowsGui = 2;

// The width written is that of Value, so callers name the type explicitly; a bare literal would
// store an int. The offset is not checked against the image's size.
template <typename Value>
void Put(std::vector<uint8_t>& image, uint64_t offset, Value value) {
  std::memcpy(image.data() + offset, &value, sizeof value);
}

}  // namespace

std::vector<uint8_t> ResourceOnlyDll(uint16_t machine) {
  const OptionalHeaderForm& form = machine == MachineType::I386 ? kPE32Form : kPE32PlusForm;
  const uint32_t optionalSize = form.DataDirectories + 8 * kDataDirectories;
  const uint32_t peStart = sizeof(ImageDosHeader);
  const uint32_t optionalStart = peStart + 4 + sizeof(ImageFileHeader);
  const uint32_t tableStart = optionalStart + optionalSize;
  const uint32_t sectionRva = kSectionAlignment, sectionRaw = kFileAlignment;
  const uint32_t treeSize = 16;  // a root directory with no entries
  // The headers must end before sectionRaw. With the 240-byte optional header of PE32+, the
  // section table starts at 64 + 4 + 20 + 240 = 328 and its one record ends at 368, below 512.
  std::vector<uint8_t> image(sectionRaw + kFileAlignment, 0);

  ImageDosHeader dos{};
  dos.e_magic = 0x5A4D;
  dos.e_lfanew = peStart;
  std::memcpy(image.data(), &dos, sizeof dos);
  std::memcpy(image.data() + peStart, "PE\0\0", 4);

  ImageFileHeader file{};
  file.Machine = machine;
  file.NumberOfSections = 1;
  file.SizeOfOptionalHeader = static_cast<uint16_t>(optionalSize);
  file.Characteristics = kExecutableImage | kDll | (machine == MachineType::I386 ? k32BitMachine : kLargeAddressAware);
  std::memcpy(image.data() + peStart + 4, &file, sizeof file);

  const uint64_t o = optionalStart;
  Put<uint16_t>(image, o + OptionalField::Magic, form.Magic);
  Put<uint32_t>(image, o + OptionalField::SizeOfInitializedData, kFileAlignment);
  // PE32+ has no BaseOfData field; an offset of 0 in the form marks it as absent.
  if (form.BaseOfData != 0) Put<uint32_t>(image, o + form.BaseOfData, sectionRva);
  if (form.WordSize == 4)
    Put<uint32_t>(image, o + form.ImageBase, 0x10000000u);
  else
    Put<uint64_t>(image, o + form.ImageBase, 0x180000000ull);
  Put<uint32_t>(image, o + OptionalField::SectionAlignment, kSectionAlignment);
  Put<uint32_t>(image, o + OptionalField::FileAlignment, kFileAlignment);
  // Operating system and subsystem version 6.0 (Windows Vista), which every loader of today takes.
  Put<uint16_t>(image, o + 40, 6);
  Put<uint16_t>(image, o + 48, 6);
  Put<uint32_t>(image, o + OptionalField::SizeOfImage, sectionRva + kSectionAlignment);
  Put<uint32_t>(image, o + OptionalField::SizeOfHeaders, kFileAlignment);
  Put<uint16_t>(image, o + 68, kWindowsGui);
  Put<uint16_t>(image, o + 70, static_cast<uint16_t>(kNxCompatible | (machine == MachineType::I386 ? kNoSeh : 0)));
  const uint64_t sizes[] = {0x100000, 0x1000, 0x100000, 0x1000};  // stack and heap, reserve and commit
  for (int i = 0; i < 4; ++i) {
    // The four sizes lie side by side, each one word wide: in PE32+ the heap reserve (i = 2) is 16
    // bytes after the stack reserve, in PE32 it is 8.
    const uint64_t at = o + form.SizeOfStackReserve + uint64_t(i) * form.WordSize;
    if (form.WordSize == 4)
      Put<uint32_t>(image, at, static_cast<uint32_t>(sizes[i]));
    else
      Put<uint64_t>(image, at, sizes[i]);
  }
  Put<uint32_t>(image, o + form.NumberOfRvaAndSizes, kDataDirectories);
  Put<uint32_t>(image, o + form.DataDirectories + 8 * 2, sectionRva);
  Put<uint32_t>(image, o + form.DataDirectories + 8 * 2 + 4, treeSize);

  ImageSectionHeader section{};
  std::memcpy(section.Name, ".rsrc", 5);
  section.VirtualSize = treeSize;
  section.VirtualAddress = sectionRva;
  section.SizeOfRawData = kFileAlignment;
  section.PointerToRawData = sectionRaw;
  section.Characteristics = SectionFlag::InitializedData | SectionFlag::Read;
  std::memcpy(image.data() + tableStart, &section, sizeof section);
  return image;
}
