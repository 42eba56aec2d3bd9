#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "installer/InstallDirectories.h"

struct InstallerForm;
class ByteStream;

struct PayloadRow {
  const char* ResourceName;
  std::string TargetPath;
};

// The payload files in the order of extraction. Row 6 (index 5), the communication client
// library, is installed only over a component older than 2.5.
constexpr std::size_t kPayloadCount = 8;
constexpr std::size_t kCommClientRow = 5;
std::array<PayloadRow, kPayloadCount> PayloadTable(const InstallDirectories& dirs, const std::string& installSuffix);

// Reads the installer's own executable into form.ResourceModule and writes every payload; after a
// newly written communication client library it records version 2.5 for the component.
void InstallPayloads(InstallerForm& form, const InstallDirectories& dirs, const std::string& installSuffix,
                     double commClientVersion);

// Writes the payload resource `resourceName` inflated to `targetPath`. False when the image has
// no such entry (nothing is written then). Raises kCannotWriteFile when the target cannot be
// opened or does not take every byte, kInstallerDamaged when the zlib data is damaged or cut short.
bool ExtractPayload(InstallerForm& form, const std::string& resourceName, const std::string& targetPath);

// Runs at every refill of the inflate stream's input: moves the bar to the compressed bytes taken
// so far (the position of the entry's data, on the bar's 0 .. compressed size scale) and lets the
// window repaint.
void OnExtractionProgress(InstallerForm& form, ByteStream& compressedData);
