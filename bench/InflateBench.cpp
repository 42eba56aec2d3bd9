/*
 * Times three ways of inflating one zlib payload: a single uncompress call, a bare inflate loop
 * with small buffers, and the installer's inflate stream read in pieces of the same output size.
 * The payload is built once from a fixed seed and shared. Each benchmark checks the inflated
 * length and reports throughput in plain bytes. The gap between the first two shows the cost of
 * working in pieces, and the gap between the last two shows what the stream layer adds.
 */
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "inflate/InflateStream.h"
#include "platform/MemoryStream.h"

namespace {

// About 1.2 MB of text-like records that compress the way payload files do (level 9, 0x78 0xDA).
struct Payload {
  std::string plain;
  std::string zlib;

  Payload() {
    static const char* const kWords[] = {"disciplina", "turma", "aluno", "nota", "envio", "curriculo",
                                         "modulo", "semestre", "professor", "frequencia", "avaliacao",
                                         "Pelvaro", "Tramevo", "registro", "biblioteca", "versao"};
    uint32_t x = 2026;
    // Stops at the first record that reaches 1,200,000 bytes, so the text runs at most 15 bytes
    // over.
    while (plain.size() < 1200000) {
      x = x * 1103515245u + 12345u;
      // The mask 15 matches the sixteen words exactly; changing the list means changing the mask.
      plain += kWords[(x >> 16) & 15];
      // A line ends after about one word in eight, and about one word in 32 is followed by a
      // number of up to five digits.
      plain += (x >> 12) & 7 ? ' ' : '\n';
      if (((x >> 8) & 31) == 0) plain += std::to_string(x % 100000);
    }
    uLongf size = compressBound(static_cast<uLong>(plain.size()));
    zlib.resize(size);
    compress2(reinterpret_cast<Bytef*>(zlib.data()), &size, reinterpret_cast<const Bytef*>(plain.data()),
              static_cast<uLong>(plain.size()), 9);
    zlib.resize(size);
  }
};

const Payload& ThePayload() {
  static const Payload payload;
  return payload;
}

void SetCounters(benchmark::State& state) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(ThePayload().plain.size()));
}

// The reference: zlib inflating the whole payload in one call.
void BM_ZlibUncompress(benchmark::State& state) {
  const Payload& payload = ThePayload();
  std::vector<Bytef> out(payload.plain.size());
  for (auto _ : state) {
    // uncompress overwrites size with the length it produced, so the capacity is set again on each
    // pass.
    uLongf size = static_cast<uLongf>(out.size());
    int result = uncompress(out.data(), &size, reinterpret_cast<const Bytef*>(payload.zlib.data()),
                            static_cast<uLong>(payload.zlib.size()));
    if (result != Z_OK || size != payload.plain.size()) state.SkipWithError("uncompress failed");
    benchmark::DoNotOptimize(out.data());
  }
  SetCounters(state);
  state.SetLabel(std::to_string(payload.zlib.size()) + " compressed bytes");
}
BENCHMARK(BM_ZlibUncompress);

// The same work as a bare zlib loop: 65,536-byte input pieces, 2,048-byte output pieces.
void BM_ZlibLoop2048(benchmark::State& state) {
  const Payload& payload = ThePayload();
  std::vector<Bytef> input(65536);
  Bytef out[2048];
  for (auto _ : state) {
    z_stream z{};
    // Set up inside the timed loop, as the stream benchmark also creates its stream on each pass.
    inflateInit(&z);
    size_t taken = 0, total = 0;
    int result = Z_OK;
    while (result == Z_OK) {
      // Refills only once zlib has used up the last piece, since the copy overwrites the buffer
      // that next_in points into.
      if (z.avail_in == 0) {
        size_t n = std::min<size_t>(input.size(), payload.zlib.size() - taken);
        // Input that runs out before the end marker leaves result at Z_OK, which the check after
        // the loop reports.
        if (n == 0) break;
        std::memcpy(input.data(), payload.zlib.data() + taken, n);
        taken += n;
        z.next_in = input.data();
        z.avail_in = static_cast<uInt>(n);
      }
      z.next_out = out;
      z.avail_out = sizeof out;
      result = inflate(&z, Z_NO_FLUSH);
      // Adds only what this call produced: with 48 bytes of room left, 2,000 are counted.
      total += sizeof out - z.avail_out;
      benchmark::DoNotOptimize(out);
    }
    inflateEnd(&z);
    if (result != Z_STREAM_END || total != payload.plain.size()) state.SkipWithError("inflate failed");
  }
  SetCounters(state);
}
BENCHMARK(BM_ZlibLoop2048);

// What the installer does: 2,048-byte reads from an inflate stream over a memory stream.
void BM_InflateStream2048(benchmark::State& state) {
  const Payload& payload = ThePayload();
  auto source = CreateMemoryStream();
  source->WriteBytes(payload.zlib.data(), static_cast<uint32_t>(payload.zlib.size()));
  uint8_t out[2048];
  for (auto _ : state) {
    // The previous pass, or the initial write, left the source further on; each new stream must
    // start at the zlib header.
    source->SetPosition(0);
    auto stream = CreateInflateStream(*source);
    size_t total = 0;
    for (;;) {
      uint32_t got = stream->ReadBytes(out, sizeof out);
      // The error value must not reach total. Both cases leave the loop, and the check below tells
      // a finished stream from a broken one.
      if (got == 0 || got == kStreamError) break;
      total += got;
      benchmark::DoNotOptimize(out);
    }
    if (!stream->ReachedStreamEnd() || total != payload.plain.size()) state.SkipWithError("inflate stream failed");
  }
  SetCounters(state);
}
BENCHMARK(BM_InflateStream2048);

}  // namespace
