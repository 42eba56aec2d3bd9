/*
 * Compares the installer's payload extraction with a floor of one zlib uncompress and one fwrite
 * per file. A single shared Installer makes repeatable pseudo-random payloads, deflates them,
 * packs them as resources into an in-memory PE image and loads that image into an InstallerForm
 * whose controls do nothing. Both benchmarks write to the same target paths in a temporary
 * directory and delete the files, with the timer paused, before each pass. Both count inflated
 * bytes, so their throughput figures compare directly.
 */
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "installer/InstallerForm.h"
#include "installer/PayloadExtraction.h"
#include "platform/FileStream.h"
#include "platform/FileSystem.h"
#include "tests/support/PeBuilder.h"

namespace {

namespace fs = std::filesystem;

// C:\ is a fresh temporary directory; paths are otherwise taken as they are.
class BenchFileSystem final : public FileSystem {
public:
  // Unless something seeds std::rand, it gives the same number in every run, so the name can
  // recur; remove_all clears what an earlier run left.
  BenchFileSystem() : root_(fs::temp_directory_path() / ("tramevo-extraction-bench-" + std::to_string(std::rand()))) {
    fs::remove_all(root_);
    fs::create_directories(root_);
  }
  ~BenchFileSystem() override {
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    fs::remove_all(root_, ignored);
  }
  std::string Native(const std::string& path) const {
    std::string native = root_.string();
    // Drops the two-character drive prefix and turns backslashes round: C:\Varelo\a.dll becomes
    // the root followed by /Varelo/a.dll. The drive letter is not checked, and a path shorter than
    // two characters makes substr throw.
    for (char c : path.substr(2)) native += c == '\\' ? '/' : c;
    return native;
  }
  bool DirectoryExists(const std::string& path) override { return fs::is_directory(Native(path)); }
  bool MakeDirectory(const std::string& path) override { return fs::create_directory(Native(path)); }
  std::string OwnModulePath(uint32_t) override { return "C:\\InstalaTramevo.exe"; }
  std::unique_ptr<ByteStream> OpenFileForReading(const std::string& path) override {
    // The leading :: picks the free function; the bare name would find this member and recurse.
    return ::OpenFileForReading(Native(path));
  }
  std::unique_ptr<ByteStream> OpenFileForWriting(const std::string& path) override {
    return ::OpenFileForWriting(Native(path));
  }

private:
  fs::path root_;
};

// Controls that do nothing, so the timing holds no drawing or message work.
class NoLabel final : public TextLabel {
public:
  void SetText(const std::string&) override {}
};
class NoBar final : public ProgressBarControl {
public:
  void SetPosition(int32_t) override {}
  void SetRange(int32_t, int32_t) override {}
};
class NoWindow final : public MainWindow {
public:
  void PostCloseRequest() override {}
  void PumpPendingPaint() override {}
};

// Bytes that deflate at about 2:1 at the best level, as the module library does (590,372 of
// 1,206,784 bytes).
std::string LibraryLike(std::size_t size, uint32_t seed) {
  std::string bytes;
  bytes.reserve(size);
  uint32_t x = seed;
  while (bytes.size() < size) {
    x = x * 1103515245u + 12345u;
    // The top four bits are all zero for about one value in sixteen, which then gives a repeat
    // instead of a literal.
    if ((x >> 28) != 0) {
      // Literals with a skewed distribution, as machine code has.
      bytes += static_cast<char>((x >> 16) & ((x >> 8) | 0x3F));
    } else {
      // A repeat of a recent stretch, as code and tables have.
      std::size_t length = 4 + ((x >> 8) & 31), back = 1 + ((x >> 4) & 1023);
      // Length is 4 to 35 and back 1 to 1024. Copying byte by byte lets a repeat overlap itself:
      // back 1 and length 10 gives the last byte ten more times. A distance reaching before the
      // start yields zero bytes.
      for (std::size_t i = 0; i < length && bytes.size() < size; ++i)
        bytes += bytes.size() >= back ? bytes[bytes.size() - back] : '\0';
    }
  }
  return bytes;
}

pe_test::Bytes Deflate(const std::string& plain) {
  // size goes in as the buffer's capacity and comes out as the packed length, to which the buffer
  // is then cut.
  uLongf size = compressBound(static_cast<uLong>(plain.size()));
  pe_test::Bytes packed(size);
  compress2(packed.data(), &size, reinterpret_cast<const Bytef*>(plain.data()), static_cast<uLong>(plain.size()), 9);
  packed.resize(size);
  return packed;
}

struct Installer {
  BenchFileSystem files;
  NoLabel label;
  NoBar bar;
  NoWindow window;
  InstallerForm form;
  std::array<PayloadRow, kPayloadCount> rows;
  std::vector<std::string> plain;
  std::vector<pe_test::Bytes> packed;
  std::size_t inflatedTotal = 0;

  Installer() {
    // Sizes pair with the table's rows by index, so reordering either changes which resource gets
    // which size.
    const std::size_t kSizes[kPayloadCount] = {1206784, 151552, 39, 60000, 40000, 30720, 16384, 10240};
    InstallDirectories dirs = BuildInstallDirectories("C:\\Varelo", "C:\\Varelo\\Curriculo", "X");
    rows = PayloadTable(dirs, "X");
    // fopen creates no directories, so the targets' folders must exist before the floor benchmark
    // writes.
    for (const auto& dir : {dirs.SharedLibraryDir, dirs.ModuleConfigDir, dirs.ModuleImageDir})
      fs::create_directories(files.Native(dir));
    pe_test::PeBuilder builder;
    builder.Section(".text", pe_test::PatternBytes(0x200), SectionFlag::Code | SectionFlag::Execute);
    for (std::size_t i = 0; i < kPayloadCount; ++i) {
      plain.push_back(LibraryLike(kSizes[i], static_cast<uint32_t>(i + 1)));
      packed.push_back(Deflate(plain.back()));
      builder.Resource("10", rows[i].ResourceName, 1046, packed.back());
      inflatedTotal += kSizes[i];
    }
    pe_test::Bytes image = builder.Build();
    MemoryStream stream;
    stream.WriteBytes(image.data(), static_cast<uint32_t>(image.size()));
    // Writing left the position at the end; the module has to read from the first byte.
    stream.SetPosition(0);
    form.ResourceModule = std::make_unique<TPEResourceModule>();
    form.ResourceModule->ReadFromStream(stream);
    // The form gets plain addresses of sibling members. They are declared before it and so are
    // destroyed after it.
    form.FileLabel = &label;
    form.ProgressBar = &bar;
    form.Window = &window;
    form.Files = &files;
  }

  // Each run writes new files, as an installation does.
  void RemoveTargets(benchmark::State& state) {
    // Deleting is kept out of the measured time. On the first pass there may be nothing to delete,
    // which fs::remove reports as false without failing.
    state.PauseTiming();
    for (const auto& row : rows) fs::remove(files.Native(row.TargetPath));
    state.ResumeTiming();
  }
};

Installer& TheInstaller() {
  // Built on the first call, which both benchmarks make before their timed loops.
  static Installer installer;
  return installer;
}

void SetCounters(benchmark::State& state, const Installer& installer) {
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(installer.inflatedTotal));
}

// The payload phase's extraction of the eight rows from the loaded image.
void BM_ExtractPayloads(benchmark::State& state) {
  Installer& installer = TheInstaller();
  for (auto _ : state) {
    installer.RemoveTargets(state);
    for (const auto& row : installer.rows)
      if (!ExtractPayload(installer.form, row.ResourceName, row.TargetPath)) state.SkipWithError("entry missing");
  }
  SetCounters(state, installer);
  std::size_t packedTotal = 0;
  for (const auto& packed : installer.packed) packedTotal += packed.size();
  state.SetLabel(std::to_string(packedTotal) + " of " + std::to_string(installer.inflatedTotal) + " bytes");
}
BENCHMARK(BM_ExtractPayloads)->Unit(benchmark::kMillisecond);

// The floor: zlib's one-shot uncompress of each payload and one write per file.
void BM_UncompressAndWriteOnce(benchmark::State& state) {
  Installer& installer = TheInstaller();
  // Row 0 is the largest payload, 1,206,784 bytes, so one buffer serves all rows; a larger size
  // elsewhere would make uncompress fail.
  std::vector<Bytef> out(installer.plain[0].size());
  for (auto _ : state) {
    installer.RemoveTargets(state);
    for (std::size_t i = 0; i < kPayloadCount; ++i) {
      // Reset for each payload, because uncompress replaces the capacity with the length it
      // produced.
      uLongf size = static_cast<uLongf>(out.size());
      const auto& packed = installer.packed[i];
      if (uncompress(out.data(), &size, packed.data(), static_cast<uLong>(packed.size())) != Z_OK)
        state.SkipWithError("uncompress failed");
      std::FILE* file = std::fopen(installer.files.Native(installer.rows[i].TargetPath).c_str(), "wb");
      if (!file || std::fwrite(out.data(), 1, size, file) != size) state.SkipWithError("write failed");
      if (file) std::fclose(file);
    }
  }
  SetCounters(state, installer);
}
BENCHMARK(BM_UncompressAndWriteOnce)->Unit(benchmark::kMillisecond);

}  // namespace
