#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

// Where the sections' raw data begins and ends in the file, one rule for the loader and for the
// writer's relocation of file offsets. A record without raw data (uninitialised data) tells
// nothing about where raw data lies, and its PointerToRawData is often 0: the table gap ends at
// the first record that has raw data, the overlay starts after the last one's. Taken literally,
// a raw-less last record would make the whole file, headers and all, its own overlay.
//
// `Records` is any sequence whose items have SizeOfRawData and PointerToRawData (the section table
// as read, or the placements of the sections before a new layout), in table order.

template <typename Records>
std::optional<std::size_t> FirstRecordWithRawData(const Records& records) {
  for (std::size_t i = 0; i < records.size(); ++i)
    if (records[i].SizeOfRawData != 0) return i;
  return std::nullopt;
}

// None when no record has raw data: then there is no overlay.
template <typename Records>
std::optional<uint64_t> OverlayStart(const Records& records) {
  for (std::size_t i = records.size(); i > 0; --i) {
    const auto& last = records[i - 1];
    if (last.SizeOfRawData != 0) return uint64_t(last.PointerToRawData) + last.SizeOfRawData;
  }
  return std::nullopt;
}
