#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <cstdint>

class TPEModule;
class TPEResourceModule;

// The bytes after the furthest section data in the file, less a certificate table among them.
struct OverlayExtent {
  uint64_t Start = 0;
  uint64_t Length = 0;
};
OverlayExtent OverlayOf(TPEModule& module);

// The stored and the computed checksum, the lines `peres info` ends with.
void AppendChecksums(const std::string& path, TPEResourceModule& module, std::string& out);
// The image file's checksum as the loader computes it; none when the file is not a PE image.
std::optional<uint32_t> ComputedChecksum(const std::string& path);
// The certificate table's place and records, after the checksums.
void AppendCertificateTable(TPEResourceModule& module, std::string& out);
