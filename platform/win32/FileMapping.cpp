#include "platform/FileMapping.h"

#include <windows.h>

#include <mutex>

#include "platform/MappedFiles.h"
#include "platform/detail/FaultRanges.h"
#include "platform/win32/FileNames.h"

namespace {

// A read from a view whose file can no longer give the page (a network file gone, removable media
// taken out) raises EXCEPTION_IN_PAGE_ERROR. The view is replaced by zeroed memory at the same
// address, so that the read goes on, and the mapping is marked as no longer intact.
LONG CALLBACK OnInPageError(EXCEPTION_POINTERS* pointers) {
  const EXCEPTION_RECORD* record = pointers->ExceptionRecord;
  if (record->ExceptionCode != EXCEPTION_IN_PAGE_ERROR || record->NumberParameters < 2)
    return EXCEPTION_CONTINUE_SEARCH;
  const uintptr_t at = record->ExceptionInformation[1];
  // A view already replaced reads zeros and faults no more; live views never overlap.
  FaultRange* range = FaultRangeHolding(at);
  if (range == nullptr || range->cut.load()) return EXCEPTION_CONTINUE_SEARCH;
  const uintptr_t begin = range->begin.load();
  void* base = reinterpret_cast<void*>(begin);
  if (!UnmapViewOfFile(base)) return EXCEPTION_CONTINUE_SEARCH;
  range->cut.store(true);
  if (VirtualAlloc(base, range->end.load() - begin, MEM_RESERVE | MEM_COMMIT, PAGE_READONLY) != base)
    return EXCEPTION_CONTINUE_SEARCH;
  return EXCEPTION_CONTINUE_EXECUTION;
}

void InstallHandler() {
  static std::once_flag once;
  std::call_once(once, [] { AddVectoredExceptionHandler(1, OnInPageError); });
}

bool SameTime(const FILETIME& a, const FILETIME& b) {
  return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

class Win32MappedFile final : public MappedFile {
public:
  Win32MappedFile(HANDLE file, uint32_t size, const FILETIME& written, void* view, FaultRange* slot, const std::string& path)
      : MappedFile(static_cast<const uint8_t*>(view), size, path), file_(file), written_(written), view_(view),
        slot_(slot) {}

  ~Win32MappedFile() override {
    ReleaseFaultRange(*slot_);
    if (slot_->cut.load())
      VirtualFree(view_, 0, MEM_RELEASE);
    else
      UnmapViewOfFile(view_);
    CloseHandle(file_);
  }

  bool Intact() const override {
    LARGE_INTEGER size;
    FILETIME written;
    return !slot_->cut.load() && GetFileSizeEx(file_, &size) && uint64_t(size.QuadPart) == Size() &&
           GetFileTime(file_, nullptr, nullptr, &written) && SameTime(written, written_);
  }

  // Unlocking pages that are not locked takes them out of the working set.
  void Evict(const void* bytes, uint64_t count) const override {
    if (Holds(bytes, count) && count > 0 && !slot_->cut.load()) VirtualUnlock(const_cast<void*>(bytes), count);
  }

private:
  HANDLE file_;
  FILETIME written_;
  void* view_;
  FaultRange* slot_;
};

}  // namespace

std::shared_ptr<const MappedFile> MapFileForReading(const std::string& path) {
  HANDLE file = CreateFileFor(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  LARGE_INTEGER size;
  FILETIME written;
  if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size) || size.QuadPart <= 0 ||
      size.QuadPart > 0xFFFFFFFFll || !GetFileTime(file, nullptr, nullptr, &written)) {
    CloseHandle(file);
    return nullptr;
  }
  HANDLE mapping = CreateFileMappingA(file, nullptr, PAGE_WRITECOPY, 0, 0, nullptr);
  void* view = mapping != nullptr ? MapViewOfFile(mapping, FILE_MAP_COPY, 0, 0, 0) : nullptr;
  if (mapping != nullptr) CloseHandle(mapping);  // the view keeps the mapping object
  if (view == nullptr) {
    CloseHandle(file);
    return nullptr;
  }
  InstallHandler();
  const auto begin = reinterpret_cast<uintptr_t>(view);
  const auto length = static_cast<uint32_t>(size.QuadPart);
  FaultRange* slot = TakeFaultRange(begin, begin + length);
  if (slot == nullptr) {
    UnmapViewOfFile(view);
    CloseHandle(file);
    return nullptr;
  }
  std::shared_ptr<const MappedFile> mapped = std::make_shared<Win32MappedFile>(file, length, written, view, slot, path);
  RememberMappedFile(mapped);
  return mapped;
}
