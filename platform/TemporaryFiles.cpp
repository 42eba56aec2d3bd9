/*
 * Keeps paths as raw bytes in a fixed table, which removal walks without taking a lock. Each
 * slot's atomic state goes from free through filling to active, then back.
 */
#include "platform/TemporaryFiles.h"

#include <atomic>
#include <cstring>

#include "platform/detail/TemporaryFileHooks.h"

namespace {

enum SlotState : int { kFree, kFilling, kActive };

struct Slot {
  std::atomic<int> state{kFree};
  alignas(8) unsigned char path[kTemporaryPathBytes] = {};  // aligned for any code unit
};

constexpr int kSlots = 8;
// Constant-initialised: no code at start touches the slots' pages.
constinit Slot slots[kSlots];

}  // namespace

int RegisterTemporaryFile(const std::string& path) {
  InstallTerminationHandlers();
  const std::string kept = TemporaryPathBytes(path);
  if (kept.empty() || kept.size() > kTemporaryPathBytes) return -1;
  for (int i = 0; i < kSlots; ++i) {
    // Set anew for each slot, since a failed exchange overwrites it with the state found.
    int expected = kFree;
    if (!slots[i].state.compare_exchange_strong(expected, kFilling)) continue;
    std::memcpy(slots[i].path, kept.data(), kept.size());
    // Published only after the copy, so that removal never sees a half-written path.
    slots[i].state.store(kActive);
    return i;
  }
  return -1;
}

void ForgetTemporaryFile(int slot) {
  if (slot >= 0 && slot < kSlots) slots[slot].state.store(kFree);
}

void RemoveTemporaryFiles() noexcept {
  for (Slot& slot : slots)
    if (slot.state.load() == kActive) RemoveTemporaryPath(slot.path);
}
