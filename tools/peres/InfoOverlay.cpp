// The overlay that `info` and `check` report.
#include <algorithm>

#include "peimage/CertificateTable.h"
#include "peimage/ImageLayout.h"
#include "tools/peres/CommandInfo.h"

// A certificate table among those bytes has its own report.
OverlayExtent OverlayOf(TPEModule& m) {
  OverlayExtent overlay;
  overlay.Start = FileDataEnd(SectionHeaders(m), m.OptionalU32(OptionalField::SizeOfHeaders));
  overlay.Length = m.FileSize() > overlay.Start ? m.FileSize() - overlay.Start : 0;
  if (m.DataDirectoryCount() > kCertificateDirectory) {
    const DataDirectoryEntry table = m.DataDirectoryAt(kCertificateDirectory);
    const uint64_t from = std::max<uint64_t>(table.VirtualAddress(), overlay.Start);
    const uint64_t to = std::min<uint64_t>(uint64_t(table.VirtualAddress()) + table.Size(), m.FileSize());
    if (table.VirtualAddress() != 0 && to > from) overlay.Length -= to - from;
  }
  return overlay;
}
