// `peres check` on the certificate table: where data directory 4 points, and its records.
#include "peimage/CertificateTable.h"
#include "peimage/ImageLayout.h"
#include "tools/peres/CheckFindings.h"

// Tests the table's place before its contents: a table past the file's end or inside the sections'
// data is reported and its records are not read. Each unsigned image passes without a finding.
void CheckCertificates(const CheckedImage& image, FindingList& findings) {
  TPEResourceModule& module = image.Module;
  if (!IsSigned(module)) return;
  const DataDirectoryEntry directory = module.DataDirectoryAt(kCertificateDirectory);
  // For this directory the address field holds a file offset, not an RVA. The 64-bit copies keep
  // the sum below from wrapping at 4 GB.
  const uint64_t offset = directory.VirtualAddress(), size = directory.Size();
  const std::string where = "data directory 4 (certificates)";
  const std::string table = "the certificate table at file offset " + Hex(offset) + " (" + Hex(size) + " bytes)";
  if (offset + size > module.FileSize()) {
    findings.Add("PE104", where, table + " runs past the end of the file (" + Hex(module.FileSize()) + " bytes)");
    return;
  }
  const uint64_t dataEnd = FileDataEnd(SectionHeaders(module), module.OptionalU32(OptionalField::SizeOfHeaders));
  bool placed = true;
  if (offset < dataEnd || offset + size != module.FileSize()) {
    findings.Add("PE105", where,
                 table + (offset < dataEnd ? " starts inside the sections' data, which ends at " + Hex(dataEnd)
                                           : " ends at " + Hex(offset + size) + ", before the end of the file (" +
                                                 Hex(module.FileSize()) + " bytes)"));
    // A table that starts after the data but ends early is still read for its records.
    placed = offset >= dataEnd;
  }
  if (offset % 8 != 0) findings.Add("PE106", where, table + " does not start on an 8-byte boundary");
  if (!placed) return;
  CertificateTable records;
  try {
    records = ReadCertificateTable(module);
  } catch (const EPEException& e) {
    findings.Add("PE107", where, e.what());
    return;
  }
  const CertificateEntry& last = records.Entries.back();
  // Measured from the table's start. The table may end at the last record or at its 8-byte
  // rounding: an end of 0x1234 accepts a size of 0x1234 or 0x1238.
  const uint64_t end = last.Offset - offset + last.Length;
  if (end != size && (end + 7) / 8 * 8 != size)
    findings.Add("PE107", where,
                 std::to_string(size - end) + " bytes after the last record, at file offset " +
                     Hex(offset + end) + ", belong to no record");
  findings.Add("PE301", where,
               std::to_string(records.Entries.size()) + " record(s), the first " +
                   CertificateTypeName(records.Entries.front().Type) + "; verify it with osslsigncode verify");
}
