/*
 * Gives the installer a private C: drive, kept in a fresh temporary directory that the destructor
 * removes. Windows-style paths pass through NativePath before they reach the disk, and a path on
 * another drive has no native form. Files opened for writing are wrapped in a stream that counts
 * write calls and can stop taking bytes at a set limit. Limits, write counts and refused
 * directories are looked up by the path exactly as spelled, so a test must use the same spelling
 * as the installer.
 */
#include "TempFileSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/FileStream.h"

namespace fs = std::filesystem;

namespace {

// Forwards to a real file stream, taking at most `limit` bytes in total and counting write calls.
class RecordingStream final : public ByteStream {
public:
  // The counter is a reference into the file system object, so the count can be read after the
  // stream is gone, but the stream must not outlive that object.
  RecordingStream(std::unique_ptr<ByteStream> inner, uint32_t limit, int& writeCalls)
      : inner_(std::move(inner)), limit_(limit), writeCalls_(writeCalls) {}

  uint32_t SeekTo(int32_t offset, SeekOrigin origin) override { return inner_->SeekTo(offset, origin); }
  uint32_t GetSize() override { return inner_->GetSize(); }
  void SetSize(uint32_t size) override { inner_->SetSize(size); }
  uint32_t ReadBytes(void* buffer, uint32_t count) override { return inner_->ReadBytes(buffer, count); }
  uint32_t WriteBytes(const void* buffer, uint32_t count) override {
    // Counted before the limit applies, so short and empty writes count too.
    ++writeCalls_;
    // With a limit of 3,000 and 2,048 bytes taken, a write of 2,048 is cut to 952. Seeking back
    // does not restore any allowance.
    uint32_t allowed = std::min(count, limit_ - taken_);
    uint32_t written = inner_->WriteBytes(buffer, allowed);
    taken_ += written;
    return written;
  }
  void Close() override { inner_->Close(); }

private:
  std::unique_ptr<ByteStream> inner_;
  uint32_t limit_;
  uint32_t taken_ = 0;
  int& writeCalls_;
};

fs::path NewRoot() {
  static std::atomic<int> counter{0};
  // The counter separates roots within one process, and the random number makes a clash between
  // processes unlikely.
  fs::path base = fs::path(::testing::TempDir()) /
                  ("tramevo-installer-" + std::to_string(std::random_device{}()) + "-" + std::to_string(counter++));
  fs::remove_all(base);
  fs::create_directories(base / "C");
  return base;
}

}  // namespace

TempFileSystem::TempFileSystem(std::string ownModulePath)
    : root_(NewRoot()), ownModulePath_(std::move(ownModulePath)) {}

TempFileSystem::~TempFileSystem() {
  // The overload with an error code reports a failed removal without throwing, which a destructor
  // must not do.
  std::error_code ignored;
  fs::remove_all(root_, ignored);
}

// C:\a\b and a\b both give C/a/b under the root, and Q:\a gives nullopt.
std::optional<fs::path> TempFileSystem::NativePath(const std::string& path) const {
  std::string rest = path;
  if (rest.size() >= 2 && rest[1] == ':') {
    if (rest[0] != 'C' && rest[0] != 'c') return std::nullopt;
    rest = rest.substr(2);
  }
  std::string native = (root_ / "C").string();
  // Relative paths start at C:\, the tests' current directory.
  if (rest.empty() || rest[0] != '\\') native += '/';
  for (char c : rest) native += c == '\\' ? '/' : c;
  return fs::path(native);
}

void TempFileSystem::PutFile(const std::string& path, const std::string& bytes) {
  // Throws for a path on another drive, so a mistaken fixture path stops the test at once.
  auto native = NativePath(path).value();
  fs::create_directories(native.parent_path());
  std::ofstream(native, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

void TempFileSystem::PutDirectory(const std::string& path) { fs::create_directories(NativePath(path).value()); }

std::optional<std::string> TempFileSystem::FileBytes(const std::string& path) const {
  auto native = NativePath(path);
  // A missing file or a directory gives nullopt, which tests can tell from an empty file's empty
  // string.
  if (!native || !fs::is_regular_file(*native)) return std::nullopt;
  std::ifstream in(*native, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool TempFileSystem::Exists(const std::string& path) const {
  auto native = NativePath(path);
  return native && fs::exists(*native);
}

std::vector<std::string> TempFileSystem::Contents() const {
  std::vector<std::string> entries;
  fs::path drive = root_ / "C";
  for (const auto& entry : fs::recursive_directory_iterator(drive)) {
    std::string relative = fs::relative(entry.path(), drive).generic_string();
    std::replace(relative.begin(), relative.end(), '/', '\\');
    entries.push_back("C:\\" + relative);
  }
  // Directory iteration has no defined order, so sorting is what makes the list comparable.
  std::sort(entries.begin(), entries.end());
  return entries;
}

int TempFileSystem::WriteCallsTo(const std::string& path) const {
  auto calls = writeCalls_.find(path);
  return calls == writeCalls_.end() ? 0 : calls->second;
}

bool TempFileSystem::DirectoryExists(const std::string& path) {
  // Recorded before the check, so paths that turn out to be missing are listed too.
  tested_.push_back(path);
  auto native = NativePath(path);
  std::error_code error;
  return native && fs::is_directory(*native, error);
}

bool TempFileSystem::MakeDirectory(const std::string& path) {
  created_.push_back(path);
  auto& refused = refusedDirectories_;
  if (std::find(refused.begin(), refused.end(), path) != refused.end()) return false;
  auto native = NativePath(path);
  std::error_code error;
  // As CreateDirectoryA: false when the name exists already or the parent is missing.
  return native && fs::create_directory(*native, error) && !error;
}

std::string TempFileSystem::OwnModulePath(uint32_t bufferSize) {
  modulePathBuffers_.push_back(bufferSize);
  // Leaves room for the terminating NUL: a buffer of 10 yields at most 9 characters. Zero is
  // handled apart because 0 - 1 would wrap to a huge length.
  return ownModulePath_.substr(0, bufferSize == 0 ? 0 : bufferSize - 1);
}

std::unique_ptr<ByteStream> TempFileSystem::OpenFileForReading(const std::string& path) {
  auto native = NativePath(path);
  // The leading :: picks the free function; without it the member would be found instead.
  return ::OpenFileForReading(native ? native->string() : std::string());
}

std::unique_ptr<ByteStream> TempFileSystem::OpenFileForWriting(const std::string& path) {
  auto native = NativePath(path);
  // A path on another drive is passed on as an empty name, leaving the failure to the real open.
  auto inner = ::OpenFileForWriting(native ? native->string() : std::string());
  auto limit = writeLimits_.find(path);
  // Indexing creates the counter at zero on the first open and keeps the count when the same path
  // is opened again.
  return std::make_unique<RecordingStream>(std::move(inner), limit == writeLimits_.end() ? UINT32_MAX : limit->second,
                                           writeCalls_[path]);
}
