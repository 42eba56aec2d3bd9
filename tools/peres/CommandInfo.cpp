// peres info IMAGE [--json]: headers, data directories, sections, table gap, overlay, checksums and
// the certificate table.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "peimage/CertificateTable.h"
#include "peimage/ImageLayout.h"
#include "tools/peres/CommandInfo.h"
#include "tools/peres/CommandLine.h"
#include "tools/peres/ImageFile.h"
#include "tools/peres/JsonOutput.h"
#include "tools/peres/Output.h"

namespace {

// Shows what the headers of one PE image say, as text or as one JSON document. Both forms take the
// header fields from the same HeaderField lists, so a field added there appears in both.
// Directories, sections and the overlay are walked separately in RunInfo and InfoJson, and a
// change to one needs its twin in the other. Each form calls CheckImageFile after its last use of
// the module, and the text form gathers its output in one string that is written only after that
// check.
void Append(std::string& out, const char* format, ...) __attribute__((format(printf, 2, 3)));

// One call adds at most 255 characters: vsnprintf cuts what does not fit and still ends the buffer
// with a zero, which the += relies on. Keep each call to a short line.
void Append(std::string& out, const char* format, ...) {
  char line[256];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  out += line;
}

// Indexed by directory number, so the order is fixed. Both forms give an index of 16 or more an
// empty name instead of reading past the end.
const char* const kDirectoryNames[16] = {
    "Export", "Import", "Resource", "Exception", "Security", "BaseReloc", "Debug", "Architecture",
    "GlobalPtr", "TLS", "LoadConfig", "BoundImport", "IAT", "DelayImport", "COMDescriptor", "Reserved"};

struct HeaderField {
  // Borrowed, not copied: the lists below pass string literals, which outlive the vectors.
  const char* Name;
  uint64_t Value;
  int Digits;  // hex digits in the text form; 0 for decimal
};

// The last number of each row shapes only the text form: with 4 digits a Machine of 0x14C prints
// as 0x014C, with 0 the section count prints in decimal.
std::vector<HeaderField> FileHeaderFields(const TPEModule& m) {
  const ImageFileHeader& fh = m.FileHeader;
  return {{"Machine", fh.Machine, 4},
          {"NumberOfSections", fh.NumberOfSections, 0},
          {"TimeDateStamp", fh.TimeDateStamp, 8},
          {"PointerToSymbolTable", fh.PointerToSymbolTable, 8},
          {"NumberOfSymbols", fh.NumberOfSymbols, 0},
          {"SizeOfOptionalHeader", fh.SizeOfOptionalHeader, 0},
          {"Characteristics", fh.Characteristics, 4}};
}

// Each form's fields in its own order (Magic first); ImageBase and the stack and heap sizes in the
// form's width.
std::vector<HeaderField> OptionalHeaderFields(const TPEModule& m) {
  const OptionalHeaderForm& form = m.OptionalForm();
  // Magic is 16 bits wide but is read as 32, so the mask drops the two bytes of the fields behind
  // it. It has to stay the first element, because AppendOptionalHeader takes fields[0] for it.
  std::vector<HeaderField> fields = {{"Magic", m.OptionalU32(OptionalField::Magic) & 0xFFFF, 4}};
  auto field = [&](const char* name, uint32_t offset) { fields.push_back({name, m.OptionalU32(offset), 8}); };
  auto word = [&](const char* name, uint32_t offset) {
    fields.push_back({name, m.OptionalWord(offset), form.WordSize == 8 ? 16 : 8});
  };
  field("SizeOfCode", OptionalField::SizeOfCode);
  field("SizeOfInitializedData", OptionalField::SizeOfInitializedData);
  field("SizeOfUninitializedData", OptionalField::SizeOfUninitializedData);
  field("AddressOfEntryPoint", OptionalField::AddressOfEntryPoint);
  field("BaseOfCode", OptionalField::BaseOfCode);
  // An offset of 0 marks a form without this field: PE32+ has no BaseOfData.
  if (form.BaseOfData != 0) field("BaseOfData", form.BaseOfData);
  word("ImageBase", form.ImageBase);
  field("SectionAlignment", OptionalField::SectionAlignment);
  field("FileAlignment", OptionalField::FileAlignment);
  field("SizeOfImage", OptionalField::SizeOfImage);
  field("SizeOfHeaders", OptionalField::SizeOfHeaders);
  field("CheckSum", OptionalField::CheckSum);
  const char* const sizes[] = {"SizeOfStackReserve", "SizeOfStackCommit", "SizeOfHeapReserve", "SizeOfHeapCommit"};
  // The four sizes lie back to back, each one word wide: with a WordSize of 8, SizeOfHeapReserve
  // (i = 2) is read 16 bytes after SizeOfStackReserve.
  for (uint32_t i = 0; i < 4; ++i) word(sizes[i], form.SizeOfStackReserve + i * form.WordSize);
  field("NumberOfRvaAndSizes", form.NumberOfRvaAndSizes);
  return fields;
}

void AppendFields(std::string& out, const std::vector<HeaderField>& fields) {
  for (const HeaderField& f : fields) {
    // The casts are needed because uint64_t is unsigned long on some platforms, while %llu and
    // %llX expect unsigned long long. In the hex branch the * takes its width from Digits: 0x1000
    // with 8 digits prints as 0x00001000.
    if (f.Digits == 0) Append(out, "  %-23s %llu\n", f.Name, static_cast<unsigned long long>(f.Value));
    else Append(out, "  %-23s 0x%0*llX\n", f.Name, f.Digits, static_cast<unsigned long long>(f.Value));
  }
}

void AppendOptionalHeader(const TPEModule& m, std::string& out) {
  Append(out, "Optional header\n");
  Append(out, "  e_lfanew                0x%X\n", m.MsDosHeader.e_lfanew);
  std::vector<HeaderField> fields = OptionalHeaderFields(m);
  // Magic is printed apart from the other fields so that the form's name can follow it on the same
  // line; the list below therefore starts at the second element.
  Append(out, "  Magic                   0x%04llX (%s)\n", static_cast<unsigned long long>(fields[0].Value),
         m.OptionalForm().Name);
  AppendFields(out, std::vector<HeaderField>(fields.begin() + 1, fields.end()));
}

std::string SectionName(const ImageSectionHeader& h) {
  // A name that fills the whole array has no terminating zero, so the search is bounded by the
  // array's end; a shorter one such as .text stops at its first zero.
  return std::string(h.Name, std::find(h.Name, h.Name + sizeof h.Name, '\0'));
}

// Values stay numbers here and Digits is ignored. The names are the keys, so two fields of one
// name would leave only the later value.
Json Fields(const std::vector<HeaderField>& fields) {
  Json object = Json::object();
  for (const HeaderField& f : fields) object[f.Name] = f.Value;
  return object;
}

// Gives null for an unsigned image. When the records cannot be read, offset and size stay and
// "error" takes the place of "records", so the rest of the document still comes out.
Json CertificateJson(TPEResourceModule& m) {
  if (!IsSigned(m)) return nullptr;
  DataDirectoryEntry directory = m.DataDirectoryAt(kCertificateDirectory);
  // For the certificate table the directory's VirtualAddress holds a file offset, not an RVA as in
  // the other directories.
  Json table = {{"offset", directory.VirtualAddress()}, {"size", directory.Size()}};
  try {
    Json records = Json::array();
    for (const CertificateEntry& entry : ReadCertificateTable(m).Entries)
      records.push_back({{"offset", entry.Offset}, {"length", entry.Length}, {"revision", entry.Revision},
                         {"type", entry.Type}, {"typeName", CertificateTypeName(entry.Type)}});
    // Set only after the loop is through, so a failure halfway leaves no partial list beside the
    // error.
    table["records"] = records;
  } catch (const EPEException& e) {
    table["error"] = e.what();
  }
  return table;
}

Json InfoJson(const std::string& path) {
  auto module = ReadImage(path, true);
  TPEResourceModule& m = *module;
  Json optional = {{"e_lfanew", m.MsDosHeader.e_lfanew}, {"form", m.OptionalForm().Name}};
  optional.update(Fields(OptionalHeaderFields(m)));
  Json directories = Json::array();
  for (int32_t i = 0; i < m.DataDirectoryCount(); ++i) {
    DataDirectoryEntry entry = m.DataDirectoryAt(i);
    directories.push_back({{"index", i}, {"name", i < 16 ? kDirectoryNames[i] : ""},
                           {"virtualAddress", entry.VirtualAddress()}, {"size", entry.Size()}});
  }
  Json sections = Json::array();
  for (int32_t i = 0; i < m.SectionCount(); ++i) {
    const ImageSectionHeader& h = m.SectionAt(i)->Header;
    sections.push_back({{"name", SectionName(h)}, {"virtualSize", h.VirtualSize}, {"virtualAddress", h.VirtualAddress},
                        {"sizeOfRawData", h.SizeOfRawData}, {"pointerToRawData", h.PointerToRawData},
                        {"characteristics", h.Characteristics}});
  }
  const OverlayExtent overlay = OverlayOf(m);
  // Worked out from the path, not from the loaded module; an empty optional becomes null in the
  // document.
  std::optional<uint32_t> computed = ComputedChecksum(path);
  Json document = {{"image", path},
                   {"fileHeader", Fields(FileHeaderFields(m))},
                   {"optionalHeader", optional},
                   {"dataDirectories", directories},
                   {"sections", sections},
                   {"tableGap", m.TableGapLength()},
                   {"overlay", {{"offset", overlay.Start}, {"size", overlay.Length}}},
                   {"resources", m.EntryCount()},
                   {"checksum", {{"stored", m.OptionalU32(OptionalField::CheckSum)},
                                 {"computed", computed ? Json(*computed) : Json(nullptr)}}},
                   {"certificateTable", CertificateJson(m)}};
  // Comes after the last value is taken from m: if it raises, the document is dropped.
  m.CheckImageFile();
  return document;
}

int RunInfo(const std::string& path, bool json) {
  if (json) return WriteJson([&] { return InfoJson(path); });
  auto module = ReadImage(path, true);
  TPEResourceModule& m = *module;

  std::string out;
  Append(out, "File header\n");
  AppendFields(out, FileHeaderFields(m));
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
    // Sections are numbered from 1 in this table, while SectionAt counts from 0.
    Append(out, "  %-2d %-8s 0x%08X  0x%08X  0x%08X  0x%08X   0x%08X\n", i + 1, SectionName(h).c_str(), h.VirtualSize,
           h.VirtualAddress, h.SizeOfRawData, h.PointerToRawData, h.Characteristics);
  }
  Append(out, "Table gap  %d bytes\n", m.TableGapLength());
  const OverlayExtent overlay = OverlayOf(m);
  Append(out, "Overlay    %llu bytes from 0x%llX\n", static_cast<unsigned long long>(overlay.Length),
         static_cast<unsigned long long>(overlay.Start));
  Append(out, "Resources  %d entries\n", m.EntryCount());
  AppendChecksums(path, m, out);
  AppendCertificateTable(m, out);
  // Has to stay before WriteOutput, so that an exception here leaves nothing printed.
  m.CheckImageFile();
  WriteOutput("", out.data(), out.size());
  return 0;
}

}  // namespace

CommandDefinition DefineInfo(CLI::App& peres) {
  struct InfoArguments {
    std::string path;
    bool json = false;
  };
  // CLI11 keeps references to these fields and fills them while parsing, after this function has
  // returned. The lambda's copy of the pointer keeps them alive, so the returned definition must
  // be kept until parsing and Run are over.
  auto a = std::make_shared<InfoArguments>();
  CLI::App* c = peres.add_subcommand(
      "info", "headers, data directories, sections, table gap, overlay, checksums and certificate table");
  c->add_option("IMAGE", a->path, "the image to read")->required();
  c->add_flag("--json", a->json,
              "one JSON document instead: {\"image\", \"fileHeader\", \"optionalHeader\", \"dataDirectories\", "
              "\"sections\", \"tableGap\", \"overlay\", \"resources\", \"checksum\", \"certificateTable\"}, the "
              "header fields by their PE names, numbers as numbers; an error as {\"error\"}");
  return {c, [a] { return RunInfo(a->path, a->json); }};
}
