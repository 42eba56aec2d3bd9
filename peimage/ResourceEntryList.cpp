// The resource module's list of entries.
#include <algorithm>
#include <string>
#include <utility>

#include "peimage/unitPEFile.h"

TPEResourceModule::~TPEResourceModule() = default;

int32_t TPEResourceModule::EntryCount() const { return static_cast<int32_t>(Entries.size()); }

// The pointer is borrowed from the list; a negative or too large index gives null instead of
// throwing.
TResourceDetails* TPEResourceModule::EntryAt(int32_t index) const {
  if (index < 0 || index >= EntryCount()) return nullptr;
  return Entries[static_cast<std::size_t>(index)].get();
}

// An index with no entry deletes nothing and leaves the marks alone.
std::unique_ptr<TResourceDetails> TPEResourceModule::DeleteEntry(int32_t index) {
  TResourceDetails* entry = EntryAt(index);
  if (entry == nullptr) return nullptr;
  TResourceModule::DeleteEntry(index);
  // The index is looked up again by address, since it may no longer be right if the list changed
  // during the base class call.
  int32_t at = IndexOfEntry(entry);
  if (at < 0) return nullptr;
  // Ownership passes to the caller, so ignoring the result destroys the entry.
  auto taken = std::move(Entries[static_cast<std::size_t>(at)]);
  Entries.erase(Entries.begin() + at);
  return taken;
}

// An index equal to the count appends. The entry is taken by value, so it is destroyed if the
// index is refused.
void TPEResourceModule::InsertEntry(int32_t index, std::unique_ptr<TResourceDetails> entry) {
  if (index < 0 || index > EntryCount())
    throw ERangeError("Entry index " + std::to_string(index) + " lies outside 0 .. " + std::to_string(EntryCount()));
  Entries.insert(Entries.begin() + index, std::move(entry));
}

// Appends without regard to order; LoaderOrderPosition relies on a sorted list.
int32_t TPEResourceModule::AddEntry(std::unique_ptr<TResourceDetails> entry) {
  Entries.push_back(std::move(entry));
  return EntryCount() - 1;
}

int32_t TPEResourceModule::IndexOfEntry(const TResourceDetails* entry) const {
  for (std::size_t i = 0; i < Entries.size(); ++i)
    if (Entries[i].get() == entry) return static_cast<int32_t>(i);
  return -1;
}

// Entries that compare equal keep their relative order. Indexes held from before become stale, but
// pointers to entries stay good.
void TPEResourceModule::SortEntries() {
  std::stable_sort(Entries.begin(), Entries.end(),
                   [](const auto& a, const auto& b) { return CompareEntries(*a, *b) < 0; });
}
