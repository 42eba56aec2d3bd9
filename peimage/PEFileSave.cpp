// Saving the image into a file through the replacement path, as peres saves: readers see the old
// file or the whole new one, and the file the module was read from stays readable under it until
// the new one is in place.
#include <memory>
#include <string>

#include "peimage/BlockCopy.h"
#include "peimage/unitPEFile.h"
#include "platform/FileLock.h"
#include "platform/FileReplace.h"

void TPEModule::WriteToFile(const std::string& fileName) {
  std::string target = ResolveLinks(fileName);
  // Held from the write to the move, so that no other writer's update is lost between them.
  std::unique_ptr<FileLock> lock;
  if (KindOfPath(target) == PathKind::File && (lock = FileLock::Acquire(target))) target = lock->Path();
  std::unique_ptr<ReplacementFile> file;
  try {
    file = std::make_unique<ReplacementFile>(target);
  } catch (const Exception&) {
    throw EPEException("Cannot open \"" + fileName + "\" for writing");
  }
  WriteToStream(file->Stream());
  LetGoOfFile(target);
  file->Commit();
}

// Windows replaces no file that is mapped; elsewhere the copies keep the module whole too.
void TPEModule::LetGoOfFile(const std::string& target) {
  const std::shared_ptr<const MappedFile>& mapping = imageFile_ ? imageFile_ : keptMapping_;
  if (!mapping || !SameFile(mapping->Path(), target)) return;
  const auto own = [](MemoryStream* stream) {
    if (stream != nullptr && stream->IsView()) stream->MemoryBlock();
  };
  own(MsDosStub.get());
  for (const auto& section : Sections) own(section->Content.get());
  for (int32_t i = 0, n = EntryCount(); i < n; ++i) own(EntryAt(i)->DataStream.get());
  if (Overlay.IsView()) Overlay = std::vector<uint8_t>(Overlay.begin(), Overlay.end());
  if (keptMapping_) {
    keptCopy_ = CreateMemoryStream();
    AppendBlock(*keptCopy_, fileBytes_, static_cast<uint32_t>(fileSize_));
    fileBytes_ = keptCopy_->MemoryBlock();
    keptMapping_.reset();
  }
  imageFile_.reset();
}
