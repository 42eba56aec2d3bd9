/*
 * Unpacks the compressed resources of the running executable into the install directories.
 * InstallPayloads parses the executable, then takes the PayloadTable rows in order and calls
 * ExtractPayload for them, with a version test in front of the communication client row.
 * ExtractPayload inflates an entry piece by piece, and the inflate stream calls back through
 * ProgressTrampoline to move the bar while the copy runs. A failure leaves by exception and ends
 * the walk at that row.
 */
#include "installer/PayloadExtraction.h"

#include <memory>

#include "inflate/InflateStream.h"
#include "installer/HostKeys.h"
#include "installer/InstallerForm.h"
#include "installer/Messages.h"
#include "platform/Exception.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "platform/Registry.h"

namespace {

constexpr char kPayloadType[] = "10";       // RT_RCDATA
constexpr int32_t kPayloadLanguage = 1046;  // Portuguese (Brazil)
constexpr uint32_t kCopyPieceSize = 2048;
constexpr uint32_t kOwnPathBufferSize = 1025;
// The communication client library that the installer carries.
constexpr double kCarriedCommClientVersion = 2.5;

// Passed to the inflate stream as an untyped pointer, so it has to outlive that stream;
// ExtractPayload declares it first for this reason.
struct ProgressContext {
  InstallerForm& Form;
  ByteStream& CompressedData;
};

void ProgressTrampoline(void* context, InflateStream&) {
  auto& progress = *static_cast<ProgressContext*>(context);
  OnExtractionProgress(progress.Form, progress.CompressedData);
}

[[noreturn]] void FailWriting(const std::string& targetPath) { throw Exception(kCannotWriteFile + targetPath); }
[[noreturn]] void FailDamaged(const std::string& resourceName) { throw Exception(kInstallerDamaged + resourceName); }

void RecordCommClientVersion(Registry& registry) {
  RegistryKey key = registry.OpenForWriting(kCommComponentKey);
  // A component key that cannot be opened is passed over in silence; only a failed write into an
  // open key raises.
  if (key == RegistryKey::None) return;
  bool written = registry.WriteText(key, "Versao", "2.5");
  registry.Close(key);
  // Raised after the key is closed, so the failure does not leave it open.
  if (!written) throw Exception(kCannotConfigureModule);
}

}  // namespace

std::array<PayloadRow, kPayloadCount> PayloadTable(const InstallDirectories& dirs, const std::string& installSuffix) {
  return {{
      {"TRAMEVO.DLL", dirs.ModuleDir + "Tramevo" + installSuffix + ".dll"},
      {"TRAMEVO.MDB", dirs.ModuleDir + "Tramevo" + installSuffix + ".mdb"},
      {"PELVARO.CFG", dirs.ModuleConfigDir + "pelvaro-" + installSuffix + ".cfg"},
      {"QUIBRASEL.BMP", dirs.ModuleImageDir + "Quibrasel.bmp"},
      {"DORNALIS.JPG", dirs.ModuleImageDir + "Dornalis.jpg"},
      {"SORVENTIX.DLL", dirs.SharedLibraryDir + "Sorventix.dll"},
      {"MURZELA.DLL", dirs.SharedLibraryDir + "Murzela.DLL"},
      {"TEVRANO.DLL", dirs.SharedLibraryDir + "Tevrano.DLL"},
  }};
}

void InstallPayloads(InstallerForm& form, const InstallDirectories& dirs, const std::string& installSuffix,
                     double commClientVersion) {
  if (!form.ResourceModule) form.ResourceModule = std::make_unique<TPEResourceModule>();
  {
    // What ReadFromFile does, with the file opened through the form's file system.
    auto image = form.Files->OpenFileForReading(form.Files->OwnModulePath(kOwnPathBufferSize));
    // The executable's file is needed only for this parse; the payloads are read from
    // ResourceModule afterwards.
    form.ResourceModule->ReadFromStream(*image);
  }
  auto rows = PayloadTable(dirs, installSuffix);
  // kCommClientRow has to stay the index of SORVENTIX.DLL in PayloadTable. If the rows move and it
  // does not, the version test below guards another file.
  for (std::size_t row = 0; row < kCommClientRow; ++row)
    ExtractPayload(form, rows[row].ResourceName, rows[row].TargetPath);
  // An installed 2.4 is replaced, while 2.5 itself is left alone. The comparison is exact because
  // 2.5 has an exact binary form.
  if (commClientVersion < kCarriedCommClientVersion) {
    const PayloadRow& commClient = rows[kCommClientRow];
    if (ExtractPayload(form, commClient.ResourceName, commClient.TargetPath))
      RecordCommClientVersion(*form.HostRegistry);
  }
  for (std::size_t row = kCommClientRow + 1; row < kPayloadCount; ++row)
    ExtractPayload(form, rows[row].ResourceName, rows[row].TargetPath);
}

bool ExtractPayload(InstallerForm& form, const std::string& resourceName, const std::string& targetPath) {
  form.FileLabel->SetText("Extracting " + targetPath + "...");
  TResourceDetails* entry = form.ResourceModule->LookupEntry(kPayloadType, resourceName, kPayloadLanguage);
  // Looked up before the target is opened, so a missing entry leaves a file already at that path
  // untouched.
  if (!entry) return false;
  // Declared in this order so that the clean-up on every way out frees the buffer, then the
  // inflate stream, then closes the target.
  std::unique_ptr<ByteStream> target = form.Files->OpenFileForWriting(targetPath);
  // A failed open shows up as this size value, not as a null stream.
  if (target->GetSize() == kInvalidFileSize) FailWriting(targetPath);
  ByteStream& data = *entry->DataStream;
  // Reading and the bar both count from the start of the entry's data, wherever an earlier use
  // left the position.
  data.SeekTo(0, FromStart);
  form.ProgressBar->SetPosition(0);
  form.ProgressBar->SetRange(0, static_cast<int32_t>(data.GetSize()));
  ProgressContext progress{form, data};
  std::unique_ptr<InflateStream> inflated = CreateInflateStream(data, {ProgressTrampoline, &progress});
  if (!inflated) FailDamaged(resourceName);
  auto buffer = std::make_unique<uint8_t[]>(kCopyPieceSize);
  for (;;) {
    uint32_t count = inflated->ReadBytes(buffer.get(), kCopyPieceSize);
    // Tested before the write, because the error value would otherwise be taken for a byte count.
    if (count == kStreamError) FailDamaged(resourceName);
    if (count == 0) break;
    if (target->WriteBytes(buffer.get(), count) != count) FailWriting(targetPath);
  }
  // Data that ends before the zlib stream does reads as a plain end: only zlib knows better.
  if (!inflated->ReachedStreamEnd()) FailDamaged(resourceName);
  return true;
}

void OnExtractionProgress(InstallerForm& form, ByteStream& compressedData) {
  form.ProgressBar->SetPosition(static_cast<int32_t>(compressedData.GetPosition()));
  form.Window->PumpPendingPaint();
}
