/*
 * Checks a read-only stream that inflates zlib data pulled from another stream. Most tests build
 * compressed bytes, put them in a memory stream, create the inflate stream over it and compare
 * what comes out with the original data. The source is shared by reference and has to outlive the
 * inflate stream, and its position shows how much input has been taken. A progress hook logs both
 * positions at each refill of the input buffer. The tests cover refills, seeking, damaged and cut
 * data, bytes after the end, and sources that fail, move or are inflate streams themselves.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "inflate/InflateStream.h"
#include "ZlibData.h"
#include "platform/MemoryStream.h"
#include "tests/support/RefusingStream.h"

namespace {

using zlibdata::Compress;
using zlibdata::RandomBytes;
using zlibdata::Stored;

// The configuration payload of the installer: 39 bytes that zlib keeps in 47.
const std::string kConfig = "Servidor=pelvaro.lan\r\nPorta=5190\r\nTLS=1";

// Writing leaves the position at the end, so it is set back to 0; otherwise the first read would
// find nothing. The caller owns the stream and keeps it alive while an inflate stream reads from
// it.
std::unique_ptr<MemoryStream> SourceOf(const std::string& bytes) {
  auto source = CreateMemoryStream();
  source->WriteBytes(bytes.data(), static_cast<uint32_t>(bytes.size()));
  source->SetPosition(0);
  return source;
}

// Text that compresses well, so that level 9 uses dynamic blocks and back references.
std::string Text(size_t size) {
  // The words are picked by a fixed generator, so each run gets the same text. The index comes
  // from the upper bits of x, because the low bits of such a generator repeat after a short cycle.
  static const char* const kWords[] = {"disciplina ", "turma ", "aluno ", "nota ", "envio ",
                                       "curriculo ", "modulo ", "semestre\r\n", "professor ", "2026 "};
  std::string out;
  uint32_t x = 12345;
  while (out.size() < size) {
    x = x * 1103515245u + 12345u;
    out += kWords[(x >> 16) % 10];
  }
  // The last word may overshoot; it is cut to give exactly the size asked for.
  out.resize(size);
  return out;
}

// Stored zlib data of exactly `total` bytes (blocks of at most 65,535).
std::string StoredOfSize(size_t total, uint32_t seed) {
  // Tries block counts until one agrees with the data it leaves room for. Six bytes go to the
  // header and Adler-32, five to each block header: 131,072 bytes with two blocks leave 131,056,
  // which does need two blocks. The total must be one that some count fits; 65,547 is not, as one
  // block leaves 65,536 bytes and two leave 65,531.
  for (size_t blocks = 1;; ++blocks) {
    size_t data = total - 6 - 5 * blocks;
    if ((data + 65534) / 65535 == blocks) return Stored(RandomBytes(data, seed));
  }
}

// Both positions at the moment the hook was called: bytes inflated so far and bytes taken from the
// source.
struct Event {
  uint32_t position;
  uint32_t sourcePosition;
};

// The hook carries a pointer to this object, so the log must stay in place for as long as the
// stream can fire events.
struct ProgressLog {
  ByteStream* source = nullptr;
  std::vector<Event> events;

  // Static, because the hook is a plain function with a context pointer; the context leads back to
  // the log.
  static void Record(void* context, InflateStream& sender) {
    auto* log = static_cast<ProgressLog*>(context);
    log->events.push_back({sender.GetPosition(), log->source->GetPosition()});
  }
  ProgressEvent Hook() { return {&ProgressLog::Record, this}; }
};

// Counts keeps the result of each read, with the closing 0 or kStreamError included.
struct ReadResult {
  std::string data;
  bool failed = false;
  std::vector<uint32_t> counts;
};

// Reads in pieces until a read gives 0 or fails.
ReadResult ReadAll(InflateStream& stream, uint32_t piece = 2048) {
  // Appends each piece until the end. It also returns normally for data that was cut short, so
  // callers who care ask ReachedStreamEnd.
  ReadResult result;
  std::string buffer(piece, '\0');
  for (;;) {
    uint32_t got = stream.ReadBytes(buffer.data(), piece);
    result.counts.push_back(got);
    // The error value is unsigned, so it has to be caught before got is used as a length.
    if (got == kStreamError) {
      result.failed = true;
      break;
    }
    if (got == 0) break;
    result.data.append(buffer, 0, got);
  }
  return result;
}

// One read must deliver the full count, even when that takes several refills inside the stream. On
// an error the result is empty, since the error value cannot serve as a size.
std::string ReadExactly(InflateStream& stream, uint32_t count) {
  std::string buffer(count, '\0');
  uint32_t got = stream.ReadBytes(buffer.data(), count);
  EXPECT_EQ(got, count);
  buffer.resize(got == kStreamError ? 0 : got);
  return buffer;
}

// The smallest full cycle: one refill takes all 47 bytes, one read gives 39, the next gives 0.
TEST(InflateStream, SmallPayloadGivesItsBytesThenZeroWithOneEventAtPositionZero) {
  std::string zlib = Compress(kConfig);
  ASSERT_EQ(kConfig.size(), 39u);
  ASSERT_EQ(zlib.size(), 47u);
  auto source = SourceOf(zlib);
  ProgressLog log{source.get()};
  auto stream = CreateInflateStream(*source, log.Hook());
  ASSERT_NE(stream, nullptr);

  ReadResult result = ReadAll(*stream);
  EXPECT_EQ(result.counts, (std::vector<uint32_t>{39, 0}));
  EXPECT_EQ(result.data, kConfig);
  ASSERT_EQ(log.events.size(), 1u);
  EXPECT_EQ(log.events[0].position, 0u);
  // The source is already at its end while the output is still at 0, so the event falls between
  // the refill and the inflating.
  EXPECT_EQ(log.events[0].sourcePosition, 47u);
  EXPECT_TRUE(stream->ReachedStreamEnd());
  EXPECT_EQ(stream->ReadBytes(nullptr, 0), 0u);
}

// Bytes of data that lie in the first `compressed` bytes of Stored() output with full blocks.
uint32_t StoredDataBefore(uint64_t compressed, uint64_t dataSize) {
  // Each full block takes 65,540 bytes after the two header bytes, and its data starts five bytes
  // in. For the first 65,536 compressed bytes of a long stream, block 0 starts its data at 7 and
  // gives 65,529 bytes; block 1 starts at 65,547 and gives none.
  uint64_t data = 0;
  for (uint64_t block = 0; block * 65535 < dataSize; ++block) {
    uint64_t start = 2 + block * 65540 + 5;
    uint64_t length = std::min<uint64_t>(65535, dataSize - block * 65535);
    // The test comes before the subtraction, which would wrap around for a block that starts
    // later.
    if (compressed > start) data += std::min(length, compressed - start);
  }
  return static_cast<uint32_t>(data);
}

// Stored blocks make the output position predictable from the input position, which compressed
// blocks would not.
TEST(InflateStream, EventFiresAfterEachRefillBeforeInflatingIt) {
  struct Case {
    size_t compressed;
    size_t events;
  };
  // Sizes around the 65,536-byte refill: exactly one, one byte more, exactly two, and a long one
  // whose tenth refill is only partly filled.
  const Case kCases[] = {{65536, 1}, {65537, 2}, {131072, 2}, {590372, 10}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.compressed);
    std::string zlib = StoredOfSize(c.compressed, 7);
    ASSERT_EQ(zlib.size(), c.compressed);
    // The number of blocks is the compressed size without header and trailer, divided by 65,540
    // and rounded up. For 131,072 that is two blocks and 131,056 bytes of data.
    uint64_t dataSize = c.compressed - 6 - 5 * ((c.compressed - 6 + 65539) / 65540);
    auto source = SourceOf(zlib);
    ProgressLog log{source.get()};
    auto stream = CreateInflateStream(*source, log.Hook());

    ReadResult result = ReadAll(*stream);
    EXPECT_FALSE(result.failed);
    EXPECT_EQ(result.data.size(), dataSize);
    EXPECT_TRUE(stream->ReachedStreamEnd());
    ASSERT_EQ(log.events.size(), c.events);
    for (size_t i = 0; i < log.events.size(); ++i) {
      EXPECT_EQ(log.events[i].sourcePosition, std::min<size_t>((i + 1) * 65536, c.compressed)) << i;
      // Event i sees the output of the i buffers before it. For 131,072 bytes the second event
      // comes at 65,529, which is no multiple of the 2,048-byte reads, so the position has to
      // count bytes delivered within a read still under way.
      EXPECT_EQ(log.events[i].position, StoredDataBefore(i * 65536, dataSize)) << i;
    }
  }
}

TEST(InflateStream, CompressedPayloadComesBackWhole) {
  std::string data = Text(300000);
  std::string zlib = Compress(data);
  // 0xDA is the flag byte zlib writes for its highest levels, so this confirms the kind of data
  // the test means to use.
  ASSERT_EQ(static_cast<uint8_t>(zlib[1]), 0xDA);
  // From one byte at a time up to a piece larger than the whole text; the result must not depend
  // on the piece size.
  for (uint32_t piece : {1u, 2048u, 65536u, 400000u}) {
    SCOPED_TRACE(piece);
    auto source = SourceOf(zlib);
    auto stream = CreateInflateStream(*source);
    ReadResult result = ReadAll(*stream, piece);
    EXPECT_FALSE(result.failed);
    EXPECT_TRUE(result.data == data);
    EXPECT_EQ(stream->GetPosition(), data.size());
  }
}

std::string WithHeader(uint8_t cmf, uint8_t flags, const std::string& rest) {
  // Sets the header check bits so that only the field under test is wrong.
  flags = static_cast<uint8_t>(flags & 0xE0);
  // The two header bytes, read as a big-endian number, must divide by 31. For 0x78 and 0x80 the
  // remainder is 3, so 28 is added and the flags become 0x9C. The outer remainder turns 31 into 0
  // when nothing is missing, so the sum stays in the low five bits.
  flags = static_cast<uint8_t>(flags + (31 - (cmf * 256 + flags) % 31) % 31);
  return std::string{static_cast<char>(cmf), static_cast<char>(flags)} + rest;
}

// Each case breaks one thing and leaves the rest valid, so a failure points to a single check.
TEST(InflateStream, DamagedDataGivesMinusOne) {
  std::string good = Compress(kConfig);
  std::string body = good.substr(2);
  std::string badCheck = good;
  // 0x789C divides by 31, so 0x789D does not.
  badCheck[1] = static_cast<char>(0x9D);
  std::string badAdler = good;
  // Flips one bit of the trailer; the compressed data itself stays whole.
  badAdler.back() = static_cast<char>(badAdler.back() ^ 1);
  // 0x07 sets the final-block bit and both type bits.
  std::string badBlock = good.substr(0, 2) + "\x07" + body;  // block type 3 is reserved

  struct Case {
    const char* name;
    std::string bytes;
    uint32_t secondRead;
  };
  const Case kCases[] = {
      {"header check fails", badCheck, kStreamError},
      {"method other than deflate", WithHeader(0x77, 0x80, body), kStreamError},
      {"window beyond 15 bits", WithHeader(0x88, 0x80, body), kStreamError},
      {"preset dictionary", WithHeader(0x78, 0xA0, "\x01\x02\x03\x04" + body), kStreamError},
      {"reserved block type", badBlock, kStreamError},
      // The trailer is the last input: once it is rejected nothing is left to inflate.
      {"wrong Adler-32", badAdler, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    auto source = SourceOf(c.bytes);
    auto stream = CreateInflateStream(*source);
    ASSERT_NE(stream, nullptr);
    char buffer[2048];
    // The wrong checksum fails the first read too, although all 39 bytes could be inflated: the
    // error takes the place of the count.
    EXPECT_EQ(stream->ReadBytes(buffer, sizeof buffer), kStreamError);
    EXPECT_EQ(stream->ReadBytes(buffer, sizeof buffer), c.secondRead);
    EXPECT_FALSE(stream->ReachedStreamEnd());
  }
}

// The stream can only go forward or back to the very start. Even a seek from the start to the
// current position is refused, and so is a step of -n from the current position, although it would
// arrive at 0; only offset 0 from the start rewinds.
TEST(InflateStream, RefusedSeeksChangeNothing) {
  std::string data = Text(20000);
  std::string zlib = Compress(data);
  constexpr int32_t n = 5000;
  struct Case {
    int32_t offset;
    SeekOrigin origin;
  };
  const Case kCases[] = {{n, FromStart},  {n - 1, FromStart}, {1, FromStart},     {-1, FromStart},
                         {0, FromEnd},    {-10, FromEnd},     {100, FromEnd},     {-1, FromCurrent},
                         {-n, FromCurrent}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.offset << " from " << c.origin);
    auto source = SourceOf(zlib);
    auto stream = CreateInflateStream(*source);
    EXPECT_EQ(ReadExactly(*stream, n), data.substr(0, n));
    // Kept to show that a refused seek does not move the source either.
    uint32_t sourceAt = source->GetPosition();
    EXPECT_EQ(stream->SeekTo(c.offset, c.origin), kStreamError);
    EXPECT_EQ(stream->GetPosition(), uint32_t(n));
    EXPECT_EQ(source->GetPosition(), sourceAt);
    // The next bytes follow on from n, so the inflating state has survived the refusal.
    EXPECT_EQ(ReadExactly(*stream, 100), data.substr(n, 100));
  }
}

// A rewind has to reset the inflating state, the output position, the end flag and the source
// together; the checks after it take these one by one.
TEST(InflateStream, RewindDeliversTheDataAgain) {
  std::string data = RandomBytes(200000, 3);
  std::string zlib = Stored(data);
  auto source = SourceOf(zlib);
  ProgressLog log{source.get()};
  auto stream = CreateInflateStream(*source, log.Hook());

  ReadResult first = ReadAll(*stream);
  EXPECT_TRUE(stream->ReachedStreamEnd());
  size_t firstEvents = log.events.size();
  EXPECT_EQ(stream->SeekTo(0, FromStart), 0u);
  EXPECT_FALSE(stream->ReachedStreamEnd());
  EXPECT_EQ(stream->GetPosition(), 0u);
  EXPECT_EQ(source->GetPosition(), 0u);
  ReadResult second = ReadAll(*stream);
  EXPECT_TRUE(first.data == data);
  EXPECT_TRUE(second.data == data);
  // The second pass refills as often as the first, so no input buffered before the rewind is used
  // again.
  EXPECT_EQ(log.events.size(), 2 * firstEvents);
  EXPECT_EQ(log.events[firstEvents].position, 0u);

  // Part way through, too.
  EXPECT_EQ(stream->SeekTo(0, FromStart), 0u);
  // 70,000 bytes lie beyond the first refill, so this rewind happens with part of a later buffer
  // still unread.
  EXPECT_EQ(ReadExactly(*stream, 70000), data.substr(0, 70000));
  EXPECT_EQ(stream->SeekTo(0, FromStart), 0u);
  EXPECT_EQ(ReadExactly(*stream, 3000), data.substr(0, 3000));
}

// Two zlib streams lie one after the other, and only the second is damaged. Reading starts at the
// second and fails; after the rewind the first is read.
TEST(InflateStream, RewindLeavesAFailedStreamAndStartsAtSourcePositionZero) {
  std::string first = Compress("first payload");
  std::string second = Compress("second payload");
  std::string bytes = first + second;
  // The second byte of the second stream, its flag byte, so its header check fails.
  bytes[first.size() + 1] = static_cast<char>(0x9D);
  auto source = SourceOf(bytes);
  source->SetPosition(static_cast<uint32_t>(first.size()));
  auto stream = CreateInflateStream(*source);

  char buffer[64];
  EXPECT_EQ(stream->ReadBytes(buffer, sizeof buffer), kStreamError);
  // A rewind goes to the source's start, not to where the stream was created.
  EXPECT_EQ(stream->SeekTo(0, FromStart), 0u);
  ReadResult result = ReadAll(*stream);
  EXPECT_FALSE(result.failed);
  EXPECT_EQ(result.data, "first payload");
  EXPECT_TRUE(stream->ReachedStreamEnd());
}

// A forward seek inflates and drops the bytes in between, and returns the position reached. An
// offset from the start is the target itself: after 1,000 bytes, 9,000 from the start skips 8,000,
// while 9,000 from the current position ends at 10,000.
TEST(InflateStream, ForwardSkipsReadThroughTheData) {
  std::string data = Text(100000);
  std::string zlib = Compress(data);
  struct Case {
    uint32_t readFirst;
    int32_t offset;
    SeekOrigin origin;
    uint32_t expected;
  };
  const Case kCases[] = {
      {0, 3 * 4096 + 100, FromCurrent, 3 * 4096 + 100},
      {0, 3 * 4096 + 100, FromStart, 3 * 4096 + 100},
      {0, 4096, FromCurrent, 4096},
      {0, 100, FromCurrent, 100},
      {1000, 9000, FromCurrent, 10000},
      {1000, 9000, FromStart, 9000},
      {1000, 1001, FromStart, 1001},
      {1000, 0, FromCurrent, 1000},
      {0, 0, FromCurrent, 0},
      // Past the end: the skip stops where the data does.
      {1000, 200000, FromCurrent, 100000},
      {0, 0x7FFFFFFF, FromStart, 100000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.readFirst << " then " << c.offset << " from " << c.origin);
    auto source = SourceOf(zlib);
    auto stream = CreateInflateStream(*source);
    ReadExactly(*stream, c.readFirst);
    EXPECT_EQ(stream->SeekTo(c.offset, c.origin), c.expected);
    EXPECT_EQ(stream->GetPosition(), c.expected);
    ReadResult rest = ReadAll(*stream);
    // What follows the skip must be the data from that position on. At 100,000 the expected rest
    // is the empty string.
    EXPECT_TRUE(rest.data == data.substr(c.expected));
  }
}

// The first skip ends well before the trailer, so it succeeds. The second runs through the end of
// the text into the wrong checksum and gives an error, where intact data would give the position
// of the end.
TEST(InflateStream, SkipOverDamagedDataGivesMinusOne) {
  std::string zlib = Compress(Text(50000));
  zlib.back() = static_cast<char>(zlib.back() ^ 1);
  auto source = SourceOf(zlib);
  auto stream = CreateInflateStream(*source);
  EXPECT_EQ(stream->SeekTo(1000, FromCurrent), 1000u);
  EXPECT_EQ(stream->SeekTo(60000, FromCurrent), kStreamError);
}

// The stream has to remember its own place in the source and return to it before each refill. If
// it trusted the source's current position, the next refill would bring the wrong bytes.
TEST(InflateStream, ContinuesWhereItStoppedWhenSomeoneElseMovedTheSource) {
  std::string data = RandomBytes(300000, 11);
  // Stored random data stays above 300,000 bytes, so several refills happen after the source has
  // been moved.
  std::string zlib = Stored(data);
  auto source = SourceOf(zlib);
  auto stream = CreateInflateStream(*source);
  std::string out;
  char buffer[2048];
  uint32_t x = 99;
  for (;;) {
    uint32_t got = stream->ReadBytes(buffer, sizeof buffer);
    ASSERT_NE(got, kStreamError);
    if (got == 0) break;
    out.append(buffer, got);
    x = x * 1103515245u + 12345u;
    // One bit of the generator chooses between a jump to some position and a read of 100 bytes,
    // the two ways another user can move the source.
    if (x & 0x100) {
      source->SetPosition(x % static_cast<uint32_t>(zlib.size()));
    } else {
      char other[100];
      source->ReadBytes(other, sizeof other);
    }
  }
  EXPECT_TRUE(out == data);
}

// The end is set by the zlib data and not by the source, so a second zlib stream after the first
// is not inflated either.
TEST(InflateStream, BytesAfterTheEndAreIgnored) {
  std::string zlib = Compress(kConfig);
  struct Case {
    const char* name;
    std::string trailing;
  };
  const Case kCases[] = {
      {"one byte", "x"},
      {"more than an input buffer", RandomBytes(100000, 5)},
      {"another zlib stream", Compress("again")},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    // 2,048 takes the whole payload in one read; 20 splits it into 20 and 19, so the end is met in
    // a later read.
    for (uint32_t piece : {2048u, 20u}) {
      auto source = SourceOf(zlib + c.trailing);
      ProgressLog log{source.get()};
      auto stream = CreateInflateStream(*source, log.Hook());
      ReadResult result = ReadAll(*stream, piece);
      EXPECT_FALSE(result.failed);
      EXPECT_EQ(result.data, kConfig);
      EXPECT_TRUE(stream->ReachedStreamEnd());
      char buffer[16];
      EXPECT_EQ(stream->ReadBytes(buffer, sizeof buffer), 0u);
      EXPECT_EQ(stream->ReadBytes(buffer, sizeof buffer), 0u);
      // Even with 100,000 bytes behind the payload there is no second refill: the source is left
      // alone once the end is found.
      EXPECT_EQ(log.events.size(), 1u);
      EXPECT_EQ(stream->GetPosition(), kConfig.size());
    }
  }
}

// A truncated stream reads like a finished one, so this query is the only way for a caller to tell
// them apart.
TEST(InflateStream, ReachedStreamEndOnlyForACompleteStream) {
  std::string data = Text(80000);
  std::string zlib = Compress(data);
  // Cuts with nothing left, inside the header, just after it, one byte into the data, halfway,
  // before the Adler-32, and one byte short of complete.
  const size_t kCuts[] = {0, 1, 2, 3, zlib.size() / 2, zlib.size() - 4, zlib.size() - 1};
  for (size_t cut : kCuts) {
    SCOPED_TRACE(cut);
    auto source = SourceOf(zlib.substr(0, cut));
    auto stream = CreateInflateStream(*source);
    ReadResult result = ReadAll(*stream);
    // A cut is indistinguishable from an end by the counts; only the query tells.
    EXPECT_FALSE(result.failed);
    // Whatever was delivered must be a true beginning of the text, however short.
    EXPECT_TRUE(data.compare(0, result.data.size(), result.data) == 0);
    EXPECT_FALSE(stream->ReachedStreamEnd());
  }
  auto source = SourceOf(zlib);
  auto stream = CreateInflateStream(*source);
  EXPECT_FALSE(stream->ReachedStreamEnd());
  ReadExactly(*stream, static_cast<uint32_t>(data.size()));
  char buffer[8];
  // Reads once more after the last data byte, so the trailer has been dealt with before the query.
  EXPECT_EQ(stream->ReadBytes(buffer, sizeof buffer), 0u);
  EXPECT_TRUE(stream->ReachedStreamEnd());
}

// The size of the output is unknown before it is inflated, so GetSize gives the largest value.
// Writing is refused and SetSize has no effect on either stream.
TEST(InflateStream, ReadOnlyOperations) {
  std::string zlib = Compress(kConfig);
  auto source = SourceOf(zlib);
  ProgressLog log{source.get()};
  auto stream = CreateInflateStream(*source, log.Hook());

  EXPECT_EQ(stream->GetSize(), 0xFFFFFFFFu);
  EXPECT_EQ(stream->WriteBytes("abc", 3), kStreamError);
  stream->SetSize(5);
  // An empty read must not refill: no event fires and the source stays at 0.
  EXPECT_EQ(stream->ReadBytes(nullptr, 0), 0u);
  EXPECT_TRUE(log.events.empty());
  EXPECT_EQ(source->GetPosition(), 0u);
  EXPECT_EQ(source->GetSize(), zlib.size());
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(source->MemoryBlock()), zlib.size()), zlib);
  EXPECT_EQ(stream->GetPosition(), 0u);
  // After all the refused calls the payload still comes out whole.
  EXPECT_EQ(ReadAll(*stream).data, kConfig);
}

// A source error is passed on as an error and not taken for the end of the input, and no event
// fires for a refill that brought nothing.
TEST(InflateStream, ASourceThatReportsAnErrorGivesMinusOne) {
  RefusingStream source;
  int events = 0;
  // A lambda without captures converts to the plain function pointer the hook needs; the counter
  // travels as the context.
  auto stream = CreateInflateStream(source, {[](void* context, InflateStream&) { ++*static_cast<int*>(context); },
                                             &events});
  char buffer[2048];
  EXPECT_EQ(stream->ReadBytes(buffer, sizeof buffer), kStreamError);
  EXPECT_EQ(events, 0);
}

// The inner stream undoes the second compression and serves as the source of the outer one, which
// undoes the first.
TEST(InflateStream, ReadsFromAnotherInflateStream) {
  std::string data = Text(150000);
  std::string twice = Compress(Compress(data, 1), 9);
  auto source = SourceOf(twice);
  auto inner = CreateInflateStream(*source);
  auto outer = CreateInflateStream(*inner);
  ReadResult result = ReadAll(*outer);
  EXPECT_FALSE(result.failed);
  EXPECT_TRUE(result.data == data);
  EXPECT_TRUE(outer->ReachedStreamEnd());

  // Only the flag byte of the first compression is replaced before the second is applied. So the
  // inner stream reads without trouble, and the outer one meets the bad header.
  std::string damaged = Compress(Compress(data, 1).substr(0, 1) + "\x9D" + Compress(data, 1).substr(2));
  auto damagedSource = SourceOf(damaged);
  auto damagedInner = CreateInflateStream(*damagedSource);
  auto damagedOuter = CreateInflateStream(*damagedInner);
  char buffer[2048];
  EXPECT_EQ(damagedOuter->ReadBytes(buffer, sizeof buffer), kStreamError);
}

TEST(InflateStream, CopiesIntoOtherStreams) {
  std::string data = Text(200000);
  std::string zlib = Compress(data);
  auto source = SourceOf(zlib);
  auto stream = CreateInflateStream(*source);
  auto memory = CreateMemoryStream();
  // The count is far larger than the data, so the copy has to stop where the stream ends and
  // return the bytes really copied.
  EXPECT_EQ(CopyFromStream(*memory, *stream, 0xFFFFFFFFu), data.size());
  EXPECT_TRUE(std::string(reinterpret_cast<const char*>(memory->MemoryBlock()), memory->GetSize()) == data);
  EXPECT_TRUE(stream->ReachedStreamEnd());

  std::string damaged = zlib;
  damaged[1] = static_cast<char>(0x9D);
  auto damagedSource = SourceOf(damaged);
  auto damagedStream = CreateInflateStream(*damagedSource);
  auto empty = CreateMemoryStream();
  // A failed read counts as nothing copied. Its unsigned error value must not be added to the
  // total or used as a length to write.
  EXPECT_EQ(CopyFromStream(*empty, *damagedStream, 1000), 0u);
  EXPECT_EQ(empty->GetSize(), 0u);
}

}  // namespace
