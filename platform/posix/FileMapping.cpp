#include "platform/FileMapping.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <mutex>

#include "platform/MappedFiles.h"
#include "platform/detail/FaultRanges.h"

namespace {

struct sigaction previousAction;

// A read from a page that the file no longer has (someone cut it short) raises SIGBUS. The lost
// pages, from the one read to the end of the mapping, become zero pages, so that the read goes on
// and no later read faults again; the mapping is marked as no longer intact. mmap is not on the
// list of async-signal-safe calls, but it is a plain system call on every system this builds for.
void OnBusError(int signal, siginfo_t* info, void* context) {
  const auto at = reinterpret_cast<uintptr_t>(info->si_addr);
  const uintptr_t pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  if (FaultRange* range = FaultRangeHolding(at)) {
    const uintptr_t page = at & ~(pageSize - 1);
    if (mmap(reinterpret_cast<void*>(page), range->end.load() - page, PROT_READ,
             MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      range->cut.store(true);
      return;
    }
  }
  // Not a mapped file's page: whatever would have happened without this handler.
  if ((previousAction.sa_flags & SA_SIGINFO) != 0 && previousAction.sa_sigaction != nullptr) {
    previousAction.sa_sigaction(signal, info, context);
  } else if (previousAction.sa_handler != SIG_DFL && previousAction.sa_handler != SIG_IGN) {
    previousAction.sa_handler(signal);
  } else {
    ::signal(signal, SIG_DFL);
    raise(signal);
  }
}

void InstallHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction action = {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &previousAction);
  });
}

class PosixMappedFile final : public MappedFile {
public:
  PosixMappedFile(int fd, const struct stat& info, void* address, size_t length, FaultRange* slot, const std::string& path)
      : MappedFile(static_cast<const uint8_t*>(address), static_cast<uint32_t>(info.st_size), path),
        fd_(fd), info_(info), address_(address), length_(length), slot_(slot) {}

  ~PosixMappedFile() override {
    ReleaseFaultRange(*slot_);
    munmap(address_, length_);
    close(fd_);
  }

  bool Intact() const override {
    struct stat now;
    return !slot_->cut.load() && fstat(fd_, &now) == 0 && now.st_size == info_.st_size &&
           now.st_mtim.tv_sec == info_.st_mtim.tv_sec && now.st_mtim.tv_nsec == info_.st_mtim.tv_nsec;
  }

  void Evict(const void* bytes, uint64_t count) const override {
    if (!Holds(bytes, count)) return;
    const uintptr_t pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(bytes) + pageSize - 1) & ~(pageSize - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(bytes) + count) & ~(pageSize - 1);
    // The process never writes these pages, so dropping them loses nothing.
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED);
  }

  intptr_t Descriptor() const override { return fd_; }

private:
  int fd_;
  struct stat info_;
  void* address_;
  size_t length_;
  FaultRange* slot_;
};

}  // namespace

std::shared_ptr<const MappedFile> MapFileForReading(const std::string& path) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0 || info.st_size > 0xFFFFFFFF) {
    close(fd);
    return nullptr;
  }
  InstallHandler();
  const size_t length = static_cast<size_t>(info.st_size);
  void* address = mmap(nullptr, length, PROT_READ, MAP_PRIVATE, fd, 0);
  if (address == MAP_FAILED) {
    close(fd);
    return nullptr;
  }
  const uintptr_t pageSize = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<uintptr_t>(address);
  FaultRange* slot = TakeFaultRange(begin, begin + (length + pageSize - 1) / pageSize * pageSize);
  if (slot == nullptr) {  // more files mapped at once than the handler can answer for
    munmap(address, length);
    close(fd);
    return nullptr;
  }
  std::shared_ptr<const MappedFile> file = std::make_shared<PosixMappedFile>(fd, info, address, length, slot, path);
  RememberMappedFile(file);
  return file;
}
