#pragma once

#include <string>

class TPEResourceModule;

// The stored and the computed checksum, the lines `peres info` ends with.
void AppendChecksums(const std::string& path, TPEResourceModule& module, std::string& out);
// The certificate table's place and records, after the checksums.
void AppendCertificateTable(TPEResourceModule& module, std::string& out);
