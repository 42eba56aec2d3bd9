// The certificate table in `peres info`: where it lies and what its records are.
#include <cstdio>

#include "peimage/CertificateTable.h"
#include "tools/peres/CommandInfo.h"

void AppendCertificateTable(TPEResourceModule& module, std::string& out) {
  char line[160];
  if (!IsSigned(module)) {
    out += "Certificate table  none\n";
    return;
  }
  DataDirectoryEntry directory = module.DataDirectoryAt(kCertificateDirectory);
  std::snprintf(line, sizeof line, "Certificate table  offset 0x%08X size 0x%08X\n", directory.VirtualAddress(),
                directory.Size());
  out += line;
  // A damaged table is shown as such: the rest of the report still holds.
  CertificateTable table;
  try {
    table = ReadCertificateTable(module);
  } catch (const EPEException& e) {
    out += "  unreadable: " + std::string(e.what()) + "\n";
    return;
  }
  int number = 0;
  for (const CertificateEntry& entry : table.Entries) {
    std::snprintf(line, sizeof line, "  %-2d offset 0x%08X length 0x%08X revision 0x%04X type %u (%s)\n", ++number,
                  entry.Offset, entry.Length, entry.Revision, entry.Type, CertificateTypeName(entry.Type));
    out += line;
  }
}
