// peres info IMAGE: headers, data directories, sections, table gap, overlay, checksums and the
// certificate table.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "peimage/CertificateTable.h"
#include "peimage/ImageLayout.h"
#include "tools/peres/CommandInfo.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/Output.h"

namespace {

void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

void Append(std::string& out, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out += line;
}

const char* const kDirectoryNames[16] = {
    "Export", "Import", "Resource", "Exception", "Security", "BaseReloc", "Debug", "Architecture",
    "GlobalPtr", "TLS", "LoadConfig", "BoundImport", "IAT", "DelayImport", "COMDescriptor", "Reserved"};

// Each form's fields in its own order; ImageBase and the stack and heap sizes in the form's width.
void AppendOptionalHeader(const TPEModule& m, std::string& out) {
  const OptionalHeaderForm& form = m.OptionalForm();
  Append(out, "Optional header\n");
  Append(out, "  e_lfanew                0x%X\n", m.MsDosHeader.e_lfanew);
  Append(out, "  Magic                   0x%04X (%s)\n", m.OptionalU32(OptionalField::Magic) & 0xFFFF, form.Name);
  auto field = [&](const char* name, uint32_t offset) { Append(out, "  %-23s 0x%08X\n", name, m.OptionalU32(offset)); };
  auto word = [&](const char* name, uint32_t offset) {
    Append(out, form.WordSize == 8 ? "  %-23s 0x%016llX\n" : "  %-23s 0x%08llX\n", name,
           static_cast<unsigned long long>(m.OptionalWord(offset)));
  };
  field("SizeOfCode", OptionalField::SizeOfCode);
  field("SizeOfInitializedData", OptionalField::SizeOfInitializedData);
  field("SizeOfUninitializedData", OptionalField::SizeOfUninitializedData);
  field("AddressOfEntryPoint", OptionalField::AddressOfEntryPoint);
  field("BaseOfCode", OptionalField::BaseOfCode);
  if (form.BaseOfData != 0) field("BaseOfData", form.BaseOfData);
  word("ImageBase", form.ImageBase);
  field("SectionAlignment", OptionalField::SectionAlignment);
  field("FileAlignment", OptionalField::FileAlignment);
  field("SizeOfImage", OptionalField::SizeOfImage);
  field("SizeOfHeaders", OptionalField::SizeOfHeaders);
  field("CheckSum", OptionalField::CheckSum);
  const char* const sizes[] = {"SizeOfStackReserve", "SizeOfStackCommit", "SizeOfHeapReserve", "SizeOfHeapCommit"};
  for (uint32_t i = 0; i < 4; ++i) word(sizes[i], form.SizeOfStackReserve + i * form.WordSize);
  field("NumberOfRvaAndSizes", form.NumberOfRvaAndSizes);
}

void AppendOverlay(TPEModule& m, std::string& out) {
  const OverlayExtent overlay = OverlayOf(m);
  Append(out, "Overlay    %llu bytes from 0x%llX\n", static_cast<unsigned long long>(overlay.Length),
         static_cast<unsigned long long>(overlay.Start));
}

int RunInfo(const std::string& path) {
  auto module = ReadImage(path, true);
  TPEResourceModule& m = *module;

  std::string out;
  const ImageFileHeader& fh = m.FileHeader;
  Append(out, "File header\n");
  Append(out, "  Machine                 0x%04X\n", fh.Machine);
  Append(out, "  NumberOfSections        %u\n", fh.NumberOfSections);
  Append(out, "  TimeDateStamp           0x%08X\n", fh.TimeDateStamp);
  Append(out, "  PointerToSymbolTable    0x%08X\n", fh.PointerToSymbolTable);
  Append(out, "  NumberOfSymbols         %u\n", fh.NumberOfSymbols);
  Append(out, "  SizeOfOptionalHeader    %u\n", fh.SizeOfOptionalHeader);
  Append(out, "  Characteristics         0x%04X\n", fh.Characteristics);
  AppendOptionalHeader(m, out);

  Append(out, "Data directories\n");
  for (int32_t i = 0; i < m.DataDirectoryCount(); ++i) {
    DataDirectoryEntry entry = m.DataDirectoryAt(i);
    Append(out, "  %2d %-14s VirtualAddress 0x%08X Size 0x%08X\n", i, i < 16 ? kDirectoryNames[i] : "", entry.VirtualAddress(),
           entry.Size());
  }

  Append(out, "Sections\n");
  Append(out, "  #  Name     VirtualSize VirtualAddr SizeOfRaw   PointerToRaw Characteristics\n");
  for (int32_t i = 0; i < m.SectionCount(); ++i) {
    const ImageSectionHeader& h = m.SectionAt(i)->Header;
    std::string name(h.Name, std::find(h.Name, h.Name + sizeof h.Name, '\0'));
    Append(out, "  %-2d %-8s 0x%08X  0x%08X  0x%08X  0x%08X   0x%08X\n", i + 1, name.c_str(), h.VirtualSize,
           h.VirtualAddress, h.SizeOfRawData, h.PointerToRawData, h.Characteristics);
  }
  Append(out, "Table gap  %d bytes\n", m.TableGapLength());
  AppendOverlay(m, out);
  Append(out, "Resources  %d entries\n", m.EntryCount());
  AppendChecksums(path, m, out);
  AppendCertificateTable(m, out);
  m.CheckImageFile();
  WriteOutput("", out.data(), out.size());
  return 0;
}

}  // namespace

CommandDefinition DefineInfo(CLI::App& peres) {
  auto path = std::make_shared<std::string>();
  CLI::App* c = peres.add_subcommand(
      "info", "headers, data directories, sections, table gap, overlay, checksums and certificate table");
  c->add_option("IMAGE", *path, "the image to read")->required();
  return {c, [path] { return RunInfo(*path); }};
}
