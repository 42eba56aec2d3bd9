/*
 * Damages real Windows binaries and checks that the resource module either parses the result or
 * refuses it with its own exceptions. Each corpus file is read whole and parsed once undamaged to
 * find its resource section; then cut copies and copies with changed bits or words go through
 * ExpectCleanOutcome. The random changes come from a fixed seed, so a failing round can be
 * repeated.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "peimage/unitPEFile.h"
#include "platform/FileStream.h"
#include "tests/support/PeBuilder.h"

namespace {

using pe_test::Bytes;

const char* const kCorpusDir = "/usr/lib/i386-linux-gnu/wine/i386-windows/";
const char* const kFiles[] = {"clock.exe", "winver.exe", "oledlg.dll"};

// Gives no bytes when the size is unknown, which the test then passes over as too small; a short
// read trims the result to what arrived.
Bytes ReadFile(const std::string& path) {
  auto file = OpenFileForReading(path);
  uint32_t size = file->GetSize();
  if (size == kInvalidFileSize) return {};
  Bytes bytes(size);
  bytes.resize(file->ReadBytes(bytes.data(), size));
  return bytes;
}

// Parsing must end in the reader's own exceptions or a sound module, never anything else.
void ExpectCleanOutcome(const Bytes& image, const std::string& what) {
  TPEResourceModule module;
  try {
    module.ParseImage(image.data(), static_cast<int32_t>(image.size()));
  } catch (const EPEException&) {
    return;
  } catch (const ERangeError&) {
    return;
  } catch (const std::exception& e) {
    ADD_FAILURE() << what << ": unexpected " << e.what();
    return;
  }
  // The last byte of each entry is read so that a stream reaching outside its memory shows up as a
  // crash or in a memory checker; the sum only gives the reads a use.
  uint64_t total = 0;
  for (int32_t i = 0; i < module.EntryCount(); ++i) {
    auto* stream = module.EntryAt(i)->DataStream.get();
    if (stream->GetSize() > 0) total += stream->MemoryBlock()[stream->GetSize() - 1];
  }
  for (int32_t i = 0; i < module.SectionCount(); ++i) total += module.SectionAt(i)->Content->GetSize();
  EXPECT_GE(total, 0u);
}

// A linear congruential generator: the same seed gives the same damage. Its low bits are the
// weakest, hence the shift; bound must not be 0.
struct Random {
  uint64_t state;
  uint32_t Next(uint32_t bound) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>((state >> 33) % bound);
  }
};

TEST(MalformedCorpus, TruncationsAndBitFlipsOfRealFiles) {
  int files = 0;
  for (const char* name : kFiles) {
    Bytes original = ReadFile(std::string(kCorpusDir) + name);
    // The header cuts and the damage to headers below index up to 0x3FF, so a shorter file cannot
    // be used.
    if (original.size() < 0x400) continue;
    ++files;

    // Where the resource tree lies, so that most damage lands in it.
    TPEResourceModule clean;
    clean.ParseImage(original.data(), static_cast<int32_t>(original.size()));
    ASSERT_GT(clean.EntryCount(), 0) << name;
    const ImageSectionHeader& rsrc = clean.ResourceSection()->Header;
    const uint32_t treeStart = rsrc.PointerToRawData;
    const uint32_t treeLength = std::min<uint32_t>(rsrc.SizeOfRawData, 0x2000);

    // Close steps through the headers: 0, 12, 24 up to 1020 bytes.
    for (uint32_t cut = 0; cut < 0x400; cut += 12) ExpectCleanOutcome(Bytes(original.begin(), original.begin() + cut), name);
    // Coarse steps through the whole file, from 1/64 to 63/64 of its length.
    for (uint32_t i = 1; i < 64; ++i) {
      std::size_t cut = original.size() * i / 64;
      ExpectCleanOutcome(Bytes(original.begin(), original.begin() + static_cast<std::ptrdiff_t>(cut)), name);
    }

    // The seed follows the count of files used so far, so a file's damage depends on how many
    // corpus files before it were present.
    Random random{0x5eed0000u + static_cast<uint64_t>(files)};
    for (int round = 0; round < 400; ++round) {
      Bytes damaged = original;
      int changes = 1 + static_cast<int>(random.Next(3));
      for (int c = 0; c < changes; ++c) {
        // About one change in three hits the first 0x400 bytes, the rest the start of the resource
        // section.
        bool inHeaders = random.Next(3) == 0;
        uint32_t at = inHeaders ? random.Next(0x400) : treeStart + random.Next(treeLength);
        if (random.Next(2) == 0) {
          damaged[at] ^= static_cast<uint8_t>(1u << random.Next(8));
        } else if (at + 4 <= damaged.size()) {
          // Extremes for sizes, offsets and counts, where signed or 32-bit sums go wrong. The
          // write is aligned down: at 0x3FE it covers 0x3FC to 0x3FF.
          const uint32_t values[] = {0xFFFFFFFFu, 0x80000000u, 0x7FFFFFFFu, 0, random.Next(0xFFFFFFFFu)};
          pe_test::PutU32(damaged, at & ~3u, values[random.Next(5)]);
        }
      }
      ExpectCleanOutcome(damaged, std::string(name) + " round " + std::to_string(round));
    }
  }
  if (files == 0) GTEST_SKIP() << "no corpus files under " << kCorpusDir;
}

}  // namespace
