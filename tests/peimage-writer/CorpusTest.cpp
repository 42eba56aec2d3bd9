/*
 * Runs the parser, the writer and the checksum routines over the real images of an installed Wine,
 * once for each folder in kCorpora. One test parses each image, rewrites those with resources and
 * parses the result again, expecting the same keys, header form, image base and a correct stored
 * checksum. The other compares the ways of summing an image's words, whole and in pieces. Both
 * fail when the folder has no files, so a missing corpus cannot pass unnoticed.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "WriterSupport.h"
#include "platform/ChecksumWords.h"
#include "platform/FileStream.h"
#include "platform/PECheckSum.h"

namespace {

using namespace writer_test;

// Debian's Wine: some 750 real PE32 images and some 690 PE32+ images, about 400 of each with
// resources.
struct Corpus {
  // Becomes the last part of the test's name, where GoogleTest accepts no "+", hence PE32Plus.
  const char* form;
  const char* folder;
};
#ifdef _WIN32
// Wine maps drive Z: to the root folder by default, so a Windows build run under Wine reads the
// same files as a native one.
const Corpus kCorpora[] = {{"PE32", "Z:\\usr\\lib\\i386-linux-gnu\\wine\\i386-windows"},
                           {"PE32Plus", "Z:\\usr\\lib\\x86_64-linux-gnu\\wine\\x86_64-windows"}};
#else
const Corpus kCorpora[] = {{"PE32", "/usr/lib/i386-linux-gnu/wine/i386-windows"},
                           {"PE32Plus", "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows"}};
#endif

// GoogleTest finds this overload by argument type and prints the folder in place of the struct's
// raw bytes.
void PrintTo(const Corpus& corpus, std::ostream* out) { *out << corpus.folder; }

std::vector<std::filesystem::path> CorpusFiles(const char* folder) {
  std::vector<std::filesystem::path> files;
  std::error_code error;
  // With an error code, a missing folder gives an empty list instead of an exception, and the
  // tests report it.
  for (const auto& item : std::filesystem::directory_iterator(folder, error))
    if (item.is_regular_file()) files.push_back(item.path());
  // Directory order is unspecified. Sorting makes runs repeatable.
  std::sort(files.begin(), files.end());
  return files;
}

Bytes ReadFile(const std::filesystem::path& path) {
  auto stream = OpenFileForReading(path.string());
  MemoryStream copy;
  CopyFromStream(copy, *stream, stream->GetSize());
  return Bytes(copy.MemoryBlock(), copy.MemoryBlock() + copy.GetSize());
}

class WineCorpus : public ::testing::TestWithParam<Corpus> {};

TEST_P(WineCorpus, EncodingDecodesToTheSameEntriesAndChecksumsAgree) {
  auto files = CorpusFiles(GetParam().folder);
  ASSERT_FALSE(files.empty()) << "no Wine corpus at " << GetParam().folder;
  int withResources = 0, rewritten = 0;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    Bytes original = ReadFile(path);
    // The size is tested first, so the two bytes exist when they are read.
    if (original.size() < 64 || original[0] != 'M' || original[1] != 'Z') continue;  // a static library
    std::unique_ptr<TPEResourceModule> module;
    try {
      // A failure is recorded and the loop moves on, so one bad image does not hide the rest.
      module = Parse(original, BothForms());
    } catch (const Exception& e) {
      ADD_FAILURE() << "does not load: " << e.what();
      continue;
    }
    uint32_t portable = 0, platform = 0;
    ASSERT_TRUE(PortableImageChecksum(original.data(), static_cast<uint32_t>(original.size()), portable));
    ASSERT_TRUE(ComputeImageChecksum(original.data(), static_cast<uint32_t>(original.size()), platform));
    EXPECT_EQ(portable, platform);
    // Images without resources take part only in the checksum comparison above.
    if (module->Entries.empty()) continue;
    ++withResources;
    auto before = Keys(*module);
    Bytes written;
    try {
      written = Write(*module);
    } catch (const EPEException& e) {
      ADD_FAILURE() << "not written: " << e.what();
      continue;
    }
    ++rewritten;
    auto reread = Parse(written, BothForms());
    EXPECT_TRUE(Keys(*reread) == before);
    // Compares addresses: both modules must refer to the same form object, not just to equal ones.
    EXPECT_EQ(&reread->OptionalForm(), &module->OptionalForm());
    EXPECT_EQ(reread->OptionalWord(reread->OptionalForm().ImageBase),
              module->OptionalWord(module->OptionalForm().ImageBase));
    uint32_t stored = reread->OptionalU32(OptionalField::CheckSum);
    ASSERT_TRUE(ComputeImageChecksum(written.data(), static_cast<uint32_t>(written.size()), platform));
    EXPECT_EQ(stored, platform);
  }
  std::printf("%zu images, %d with resources, %d rewritten\n", files.size(), withResources, rewritten);
  // Set below the roughly 400 images with resources in each folder, to catch a run that skips most
  // of them.
  EXPECT_GT(withResources, 300);
}

TEST_P(WineCorpus, EverySummerGivesThePortableSum) {
  auto files = CorpusFiles(GetParam().folder);
  ASSERT_FALSE(files.empty()) << "no Wine corpus at " << GetParam().folder;
  for (const auto& path : files) {
    SCOPED_TRACE(path.string());
    Bytes image = ReadFile(path);
    const uint64_t portable = SumWordsWith(WordSummer::Portable, image.data(), image.size());
    for (WordSummer summer : {WordSummer::Sse2, WordSummer::Avx2})
      if (CanSumWith(summer)) {
        EXPECT_EQ(SumWordsWith(summer, image.data(), image.size()), portable);
      }
    // Pieces of changing lengths, so that each starts at another place in a word.
    ImageChecksumSum pieces;
    // The steps run 1, 4, 13, 40, 121 and so on, mixing odd and even lengths, and the remainder
    // keeps them between 1 and 65521. The position advances by the old step before the next one is
    // computed.
    for (size_t at = 0, step = 1; at < image.size(); at += step, step = step * 3 % 65521 + 1)
      pieces.Add(image.data() + at, std::min(step, image.size() - at));
    EXPECT_EQ(pieces.Sum(), portable);
    uint32_t whole = 0;
    // Files that are not images, such as static libraries, have had their plain sums compared and
    // stop here.
    if (!PortableImageChecksum(image.data(), static_cast<uint32_t>(image.size()), whole)) continue;
    const uint32_t field = pe_test::GetU32(image, 60) + 24 + 64;
    ImageChecksumSum withZeroField;
    withZeroField.Add(image.data(), field);
    // Four zero bytes stand in for the CheckSum field: they add nothing but still count towards
    // the length, so the result must equal the routine that skips the field.
    withZeroField.AddZeros(4);
    withZeroField.Add(image.data() + field + 4, image.size() - field - 4);
    EXPECT_EQ(withZeroField.Finish(), whole);
  }
}

INSTANTIATE_TEST_SUITE_P(Debian, WineCorpus, ::testing::ValuesIn(kCorpora),
                         [](const ::testing::TestParamInfo<Corpus>& corpus) { return corpus.param.form; });

}  // namespace
