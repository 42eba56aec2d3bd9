/*
 * Keeps a fixed table of address ranges for a fault handler to search. A start of 0 marks a free
 * slot; the mutex serialises takers only, while lookup and release rely on the atomics.
 */
#include "platform/detail/FaultRanges.h"

#include <mutex>

namespace {

constexpr int kSlots = 64;
FaultRange slots[kSlots];

}  // namespace

FaultRange* TakeFaultRange(uintptr_t begin, uintptr_t end) {
  static std::mutex lock;
  std::lock_guard<std::mutex> hold(lock);
  for (FaultRange& slot : slots) {
    if (slot.begin.load() != 0) continue;
    slot.cut.store(false);
    slot.end.store(end);
    slot.begin.store(begin);  // last: the handler looks at a slot only once it has a start
    return &slot;
  }
  // All 64 slots are taken, so callers must handle null.
  return nullptr;
}

void ReleaseFaultRange(FaultRange& range) { range.begin.store(0); }

FaultRange* FaultRangeHolding(uintptr_t at) {
  for (FaultRange& slot : slots) {
    const uintptr_t begin = slot.begin.load(), end = slot.end.load();
    if (begin != 0 && at >= begin && at < end) return &slot;
  }
  return nullptr;
}
