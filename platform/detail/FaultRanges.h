#pragma once

#include <atomic>
#include <cstdint>

// The address ranges of live mappings that a backend's fault handler answers for (SIGBUS,
// EXCEPTION_IN_PAGE_ERROR). A handler may take no lock, so the table is a fixed array of atomic
// slots; a process maps a handful of files at a time.
struct FaultRange {
  std::atomic<uintptr_t> begin{0};  // 0: a free slot
  std::atomic<uintptr_t> end{0};
  std::atomic<bool> cut{false};  // a fault in the range was answered: the mapping is no longer intact
};

// A free slot holding [begin, end), or null when every slot is taken.
FaultRange* TakeFaultRange(uintptr_t begin, uintptr_t end);

// The mapping is gone: the handler no longer answers for its range.
void ReleaseFaultRange(FaultRange& range);

// The live range that holds `at`, or null. Takes no lock, for the fault handler.
FaultRange* FaultRangeHolding(uintptr_t at);
