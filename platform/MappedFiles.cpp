/*
 * Keeps a mutex-guarded list of weak references to mappings, so that a caller with only a pointer
 * can find the mapping behind it and share its ownership.
 */
#include "platform/MappedFiles.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

std::vector<std::weak_ptr<const MappedFile>>& Live() {
  static std::vector<std::weak_ptr<const MappedFile>> live;
  return live;
}

}  // namespace

void RememberMappedFile(const std::shared_ptr<const MappedFile>& file) {
  std::lock_guard<std::mutex> hold(Lock());
  auto& live = Live();
  // Dropping expired entries at each registration keeps the list from growing past the live
  // mappings.
  live.erase(std::remove_if(live.begin(), live.end(), [](const auto& w) { return w.expired(); }), live.end());
  live.push_back(file);
}

std::shared_ptr<const MappedFile> MappedFileHolding(const void* bytes, uint64_t count) {
  std::lock_guard<std::mutex> hold(Lock());
  for (const auto& weak : Live())
    if (auto file = weak.lock(); file && file->Holds(bytes, count)) return file;
  return nullptr;
}
