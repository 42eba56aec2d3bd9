#include "platform/FileReplace.h"

#include "platform/CheckedWriteStream.h"
#include "platform/Exception.h"
#include "platform/TemporaryFiles.h"
#include "platform/Warnings.h"
#include "platform/detail/ReplacementSteps.h"

namespace {

// Enough names for the leftovers of killed writers and for the writers of other images that
// share this output; beyond that something is wrong with the folder.
constexpr int kNames = 100;

}  // namespace

ReplacementFile::ReplacementFile(const std::string& target) : target_(target) {
  const PathKind kind = KindOfPath(target);
  if (kind == PathKind::Directory) RefuseFolder(target);
  if (kind == PathKind::Device) {
    // As a shell's redirection: the device takes the bytes; the writer may seek, so they gather
    // in memory first.
    file_ = OpenDeviceForWriting(target);
    if (file_ == kNoFile) throw AboutFile(target, Exception("Cannot open for writing" + LastErrorReason()));
    auto buffer = CreateMemoryStream();
    buffer_ = buffer.get();
    stream_ = std::move(buffer);
    return;
  }
  TerminationSignalsHeld held;
  for (int n = 1; file_ == kNoFile; ++n) {
    path_ = target + ".new-" + std::to_string(ProcessNumber()) + "-" + std::to_string(n);
    file_ = CreateNewFile(path_);
    const SystemError error = LastSystemError();
    if (file_ == kNoFile && (!NameTaken(error) || n == kNames))
      throw AboutFile(target, Exception("Cannot create a new file beside it in the folder \"" + FolderOf(target) +
                                        "\"" + ErrorReason(error)));
  }
  PrepareNewFile(file_, target, kind, otherNames_);
  const intptr_t own = DuplicateFile(file_);
  if (own == kNoFile || (slot_ = RegisterTemporaryFile(path_)) < 0) {
    if (own != kNoFile) CloseFile(own);
    Abandon();
    throw AboutFile(target, Exception("Cannot keep track of a new file beside it"));
  }
  stream_ = std::make_unique<CheckedWriteStream>(StreamOverFile(own), target, LastErrorReason);
}

ReplacementFile::~ReplacementFile() {
  if (!done_) Abandon();
}

void ReplacementFile::Commit() {
  const intptr_t file = file_;
  if (buffer_ != nullptr) {
    if (SystemError error = 0; !WriteAllBytes(file, buffer_->Data(), buffer_->GetSize(), error)) {
      Abandon();
      throw AboutFile(target_, Exception(std::string("Cannot write") + ErrorReason(error)));
    }
    stream_.reset();
    file_ = kNoFile;
    done_ = true;
    if (!CloseDevice(file)) throw AboutFile(target_, Exception(std::string("Cannot write") + LastErrorReason()));
    return;
  }
  CarryOverWhileOpen(file, target_, otherNames_);
  // What the writer gave reaches the disk before the name does, so a crash leaves the old file or
  // the whole new one; close's own report (NFS, quotas) counts too.
  stream_.reset();
  file_ = kNoFile;
  if (const SystemError error = FlushAndClose(file); error != 0) {
    Abandon();
    throw AboutFile(target_, Exception(std::string("Cannot write") + ErrorReason(error)));
  }
  CarryOverBeforeMove(path_, target_);
  for (int attempt = 1;; ++attempt) {
    SystemError error = 0;
    {
      TerminationSignalsHeld held;
      if (MoveOverTarget(path_, target_)) {
        ForgetTemporaryFile(slot_);
        slot_ = -1;
        done_ = true;
        break;
      }
      error = LastSystemError();
    }
    if (WaitToMoveAgain(error, target_, attempt)) continue;
    Abandon();
    throw AboutFile(target_, Exception(std::string("Cannot replace") + ErrorReason(error)));
  }
  WarnAboutOtherNames(target_, otherNames_);
  FlushFolderOf(target_);
}

void ReplacementFile::Abandon() noexcept {
  stream_.reset();
  if (file_ != kNoFile) CloseFile(file_);
  file_ = kNoFile;
  buffer_ = nullptr;
  done_ = true;
  if (path_.empty()) return;
  TerminationSignalsHeld held;
  RemoveNewFile(path_);
  ForgetTemporaryFile(slot_);
  slot_ = -1;
}

void RefuseFolder(const std::string& target) {
  if (KindOfPath(target) == PathKind::Directory)
    throw AboutFile(target, Exception(std::string("Cannot write") + ErrorReason(FolderError())));
}
