/*
 * Lists and removes the certificate records that a signed image keeps behind its sections.
 * ReadCertificateTable has OverlayPosition turn the directory's file offset into a position in the
 * module's overlay, then walks the records from there. RemoveCertificateTable starts with the same
 * reading, so a malformed table raises before anything has been changed.
 */
#include "peimage/CertificateTable.h"

#include <string>

#include "peimage/HexText.h"
#include "peimage/ImageBytes.h"

namespace {

constexpr uint32_t kEntryHeaderSize = 8;

// Where the table starts within the overlay; EPEException when it does not lie wholly inside it.
uint64_t OverlayPosition(const TPEModule& module, const CertificateTable& table) {
  const uint64_t overlayStart = module.OverlayOffset();
  const uint64_t overlayEnd = overlayStart + module.Overlay.size();
  // The end is summed in 64 bits, so a large offset and size cannot wrap round to a small value
  // that would pass.
  if (module.Overlay.empty() || table.Offset < overlayStart || uint64_t(table.Offset) + table.Size > overlayEnd)
    throw EPEException("The certificate table at file offset " + Hex(table.Offset) + " (" + Hex(table.Size) +
                       " bytes) does not lie after the sections, in the overlay from " + Hex(overlayStart) + " to " +
                       Hex(overlayEnd));
  // With the overlay starting at 0x5000, a table at file offset 0x5200 gives 0x200.
  return table.Offset - overlayStart;
}

}  // namespace

bool IsSigned(TPEModule& module) {
  // The count comes first because an image may carry fewer than five directories, and then there
  // is no entry 4 to ask for.
  return module.DataDirectoryCount() > kCertificateDirectory &&
         module.DataDirectoryAt(kCertificateDirectory).VirtualAddress() != 0 &&
         module.DataDirectoryAt(kCertificateDirectory).Size() != 0;
}

CertificateTable ReadCertificateTable(TPEModule& module) {
  CertificateTable table;
  if (!IsSigned(module)) return table;
  DataDirectoryEntry directory = module.DataDirectoryAt(kCertificateDirectory);
  table.Offset = directory.VirtualAddress();
  table.Size = directory.Size();
  const uint64_t start = OverlayPosition(module, table);

  // Offsets in the messages count from the table's start.
  const ImageBytes bytes(module.Overlay.data() + start, table.Size, "certificate table");
  for (uint64_t at = 0; table.Size - at >= kEntryHeaderSize;) {
    CertificateEntry entry;
    entry.Offset = static_cast<uint32_t>(table.Offset + at);
    entry.Length = bytes.U32(at, "certificate record length");
    entry.Revision = bytes.U16(at + 4, "certificate record revision");
    entry.Type = bytes.U16(at + 6, "certificate record type");
    // Besides being malformed, a length of 0 would leave `at` where it is and the loop would not
    // end.
    if (entry.Length < kEntryHeaderSize)
      throw EPEException("The certificate record at file offset " + Hex(entry.Offset) + " has a length of " +
                         Hex(entry.Length) + ", less than its 8-byte header");
    // Called only for its bounds check: it raises when the record reaches past the table.
    bytes.Span(at, entry.Length, "certificate record");
    table.Entries.push_back(entry);
    // The stored length excludes the padding: a record of 21 bytes moves on by 24.
    at += (uint64_t(entry.Length) + 7) / 8 * 8;  // records are 8-byte aligned
  }
  if (table.Entries.empty())
    throw EPEException("The certificate table at file offset " + Hex(table.Offset) + " (" + Hex(table.Size) +
                       " bytes) is too small for a record");
  return table;
}

const char* CertificateTypeName(uint16_t type) {
  switch (type) {
    case CertificateType::X509: return "X.509 certificate";
    case CertificateType::PkcsSignedData: return "PKCS#7 signed data";
    case CertificateType::Reserved1: return "reserved";
    case CertificateType::TsStackSigned: return "terminal server protocol stack signed";
    default: return "unknown";
  }
}

bool RemoveCertificateTable(TPEModule& module) {
  CertificateTable table = ReadCertificateTable(module);
  // IsSigned requires a nonzero size, so 0 can only mean that the image is not signed.
  if (table.Size == 0) return false;
  const uint64_t start = OverlayPosition(module, table);
  // What remains of the overlay behind the table; OverlayPosition has made sure that the table
  // ends within it, so this does not go below zero.
  const uint64_t after = module.Overlay.size() - (start + table.Size);
  if (after != 0)
    throw EPEException(std::to_string(after) + " bytes follow the certificate table at file offset " +
                       Hex(table.Offset) + ": removing the table would move them");
  // The changes begin here, after the checks that can refuse. Overlay bytes in front of the table
  // are kept.
  module.Overlay.Truncate(start);
  DataDirectoryEntry directory = module.DataDirectoryAt(kCertificateDirectory);
  // The entry stays in the directory with both fields zero, which IsSigned reads as unsigned.
  directory.SetVirtualAddress(0);
  directory.SetSize(0);
  module.Modified = true;
  return true;
}
