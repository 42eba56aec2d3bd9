#pragma once

#include <cstdint>
#include <vector>

#include "peimage/unitPEFile.h"

// The certificate table of a signed image (data directory 4). Its address is a file offset, not an
// RVA, and the table lies after the sections: in what the module holds as its overlay. The
// Authenticode hash leaves out the CheckSum field, this directory entry and the table, so any
// other change to the image invalidates the signature.

constexpr int32_t kCertificateDirectory = 4;

namespace CertificateType {
constexpr uint16_t X509 = 1, PkcsSignedData = 2, Reserved1 = 3, TsStackSigned = 4;
}

// One WIN_CERTIFICATE record.
struct CertificateEntry {
  uint32_t Offset = 0;  // in the file
  uint32_t Length = 0;  // dwLength: the 8-byte header and the bytes, without the padding to 8
  uint16_t Revision = 0;
  uint16_t Type = 0;
};

struct CertificateTable {
  uint32_t Offset = 0;  // in the file; 0 with Size 0 when the image is not signed
  uint32_t Size = 0;
  std::vector<CertificateEntry> Entries;
};

// True when data directory 4 names a certificate table.
bool IsSigned(TPEModule& module);

// The table and its records as the module holds them. Raises EPEException when the table does not
// lie within the overlay or a record does not fit the table.
CertificateTable ReadCertificateTable(TPEModule& module);

// "PKCS#7 signed data" and the other WIN_CERTIFICATE types; "unknown" for any other.
const char* CertificateTypeName(uint16_t type);

// Takes the table out of the overlay and clears its directory entry, so that the next write gives
// a shorter file with a recomputed checksum. False when the image is not signed. Raises
// EPEException, changing nothing, when the table is malformed or other bytes follow it (they would
// move).
bool RemoveCertificateTable(TPEModule& module);
