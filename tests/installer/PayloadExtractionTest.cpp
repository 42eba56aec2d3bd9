/*
 * Runs ExtractPayload against images built in memory and checks the return value, the file left at
 * the target, the number of writes and the exact order of label, bar and paint events. A payload
 * that is not found gives false, whereas a target that cannot be written or data that cannot be
 * inflated throws an Exception naming the target or the resource. Table-driven tests build a new
 * rig for each row, so neither files nor events carry over. The last test checks the payload
 * table's names and paths by themselves.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "InstallerRig.h"
#include "installer/Messages.h"
#include "installer/PayloadExtraction.h"

namespace {

using namespace installer_test;

const std::string kTarget = "C:\\Destino\\pelvaro-X.cfg";

struct ExtractionTest : ::testing::Test {
  void SetUp() override { rig.files.PutDirectory("C:\\Destino"); }
  // Extracts and expects the failure `message`.
  void ExpectFailure(const std::string& name, const std::string& message) {
    // ADD_FAILURE records the failure without throwing, so the handler sees only what
    // ExtractPayload throws.
    try {
      ExtractPayload(rig.form, name, kTarget);
      ADD_FAILURE() << "no exception";
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, message);
      EXPECT_EQ(e.Code, 34);
    }
  }
  InstallerRig rig;
};

// Repeatable bytes that hardly compress, from a linear congruential generator with a fixed seed.
// The top eight bits are taken because the low bits of such a generator repeat after short
// periods.
std::string Noise(std::size_t count) {
  std::string bytes(count, '\0');
  uint32_t state = 12345;
  for (auto& b : bytes) b = static_cast<char>((state = state * 1103515245 + 12345) >> 24);
  return bytes;
}

// All 47 compressed bytes fit into one refill, so the bar goes from 0 straight to 47. The range is
// in compressed bytes, not in the 39 bytes written.
TEST_F(ExtractionTest, ConfigurationPayloadFillsTheBarInOneRefillAndOneWrite) {
  Bytes packed = Zlib(kConfigText);
  ASSERT_EQ(kConfigText.size(), 39u);
  ASSERT_EQ(packed.size(), 47u);
  rig.LoadImage({{"10", "PELVARO.CFG", 1046, packed}});
  EXPECT_TRUE(ExtractPayload(rig.form, "PELVARO.CFG", kTarget));
  EXPECT_EQ(rig.events,
            (EventLog{"label Extracting " + kTarget + "...", "position 0", "range 0 47", "position 47", "pump"}));
  EXPECT_EQ(rig.files.FileBytes(kTarget), kConfigText);
  EXPECT_EQ(rig.files.WriteCallsTo(kTarget), 1);
}

// The bar follows the compressed bytes taken: one step per 65,536-byte refill, up to the size.
TEST_F(ExtractionTest, LargePayloadMovesTheBarAtEveryRefill) {
  // The noise stays near 150,000 bytes and the run of z shrinks to very little, so the packed size
  // falls between 131,072 and 196,608 and takes three refills.
  std::string content = Noise(150000) + std::string(100000, 'z');
  Bytes packed = Zlib(content);
  ASSERT_GT(packed.size(), 2u * 65536);
  ASSERT_LT(packed.size(), 3u * 65536);
  std::string size = std::to_string(packed.size());
  rig.LoadImage({{"10", "TRAMEVO.DLL", 1046, packed}});
  EXPECT_TRUE(ExtractPayload(rig.form, "TRAMEVO.DLL", kTarget));
  EXPECT_EQ(rig.events, (EventLog{"label Extracting " + kTarget + "...", "position 0", "range 0 " + size,
                                  "position 65536", "pump", "position 131072", "pump", "position " + size, "pump"}));
  EXPECT_EQ(rig.files.FileBytes(kTarget), content);
  // Output goes out in pieces of 2,048 bytes, rounded up: 250,000 bytes make 122 full pieces and a
  // shorter one, 123 writes.
  EXPECT_EQ(rig.files.WriteCallsTo(kTarget), static_cast<int>((content.size() + 2047) / 2048));
}

struct LookupCase {
  const char* storedName;
  int32_t storedLanguage;
  bool found;
};

const LookupCase kLookupCases[] = {
    {"PELVARO.CFG", 1046, true},
    {"PELVARO.CFG", 0, true},       // the neutral language serves when 1046 is missing
    {"pelvaro.cfg", 1046, false},   // names compare byte for byte
    {"PELVARO.CFG", 1033, false},
    {"PELVARO.CF", 1046, false},
};

TEST(ExtractionLookup, FindsTheEntryByExactNameInPortugueseOrNeutral) {
  for (const auto& c : kLookupCases) {
    InstallerRig rig;
    rig.files.PutDirectory("C:\\Destino");
    rig.LoadImage({{"10", c.storedName, c.storedLanguage, Zlib(kConfigText)}});
    EXPECT_EQ(ExtractPayload(rig.form, "PELVARO.CFG", kTarget), c.found) << c.storedName;
    EXPECT_EQ(rig.files.Exists(kTarget), c.found) << c.storedName;
    // A miss changes the label and nothing else: the bar is not reset, and no target file appears.
    if (!c.found) {
      EXPECT_EQ(rig.events, (EventLog{"label Extracting " + kTarget + "..."})) << c.storedName;
    }
  }
}

TEST_F(ExtractionTest, OtherResourceTypesAreNotPayloads) {
  rig.LoadImage({{"3", "PELVARO.CFG", 1046, Zlib(kConfigText)}});
  EXPECT_FALSE(ExtractPayload(rig.form, "PELVARO.CFG", kTarget));
}

// The old file has 10,000 bytes and the payload 39, so anything past byte 39 would be left over
// from the old content.
TEST_F(ExtractionTest, LongerExistingTargetEndsWhereThePayloadEnds) {
  rig.files.PutFile(kTarget, std::string(10000, 'v'));
  rig.LoadImage({{"10", "PELVARO.CFG", 1046, Zlib(kConfigText)}});
  EXPECT_TRUE(ExtractPayload(rig.form, "PELVARO.CFG", kTarget));
  EXPECT_EQ(rig.files.FileBytes(kTarget), kConfigText);
}

// An empty text still packs into a valid zlib stream, but inflating it yields no bytes and so no
// write call. Opening the target therefore must not truncate it: the old content survives, and a
// missing file is created with length zero.
TEST_F(ExtractionTest, EmptyPayloadKeepsAnExistingTargetAndCreatesAMissingOne) {
  rig.LoadImage({{"10", "VAZIO", 1046, Zlib("")}});
  const std::string existing = "C:\\Destino\\antigo.txt";
  rig.files.PutFile(existing, "antigo");
  EXPECT_TRUE(ExtractPayload(rig.form, "VAZIO", existing));
  EXPECT_EQ(rig.files.FileBytes(existing), "antigo");
  EXPECT_TRUE(ExtractPayload(rig.form, "VAZIO", kTarget));
  EXPECT_EQ(rig.files.FileBytes(kTarget), "");
  EXPECT_EQ(rig.files.WriteCallsTo(kTarget), 0);
}

TEST_F(ExtractionTest, TargetThatCannotBeOpenedFails) {
  rig.files.PutDirectory(kTarget);  // a directory where the file should go
  rig.LoadImage({{"10", "PELVARO.CFG", 1046, Zlib(kConfigText)}});
  ExpectFailure("PELVARO.CFG", kCannotWriteFile + kTarget);
}

TEST_F(ExtractionTest, TargetOnAMissingDriveFails) {
  rig.LoadImage({{"10", "PELVARO.CFG", 1046, Zlib(kConfigText)}});
  // ExpectFailure is tied to kTarget, so this path needs its own handler. The rig maps only drive
  // C:, which leaves Q: without a native path.
  try {
    ExtractPayload(rig.form, "PELVARO.CFG", "Q:\\pelvaro.cfg");
    ADD_FAILURE() << "no exception";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message, std::string(kCannotWriteFile) + "Q:\\pelvaro.cfg");
  }
}

TEST_F(ExtractionTest, TargetThatTakesOnlyPartOfTheBytesFails) {
  // The first piece takes 2,048 of the 3,000 bytes allowed and the second gets only 952. That
  // short count must stop the extraction before the third piece that 5,000 bytes would need.
  rig.files.LimitWrites(kTarget, 3000);
  rig.LoadImage({{"10", "TRAMEVO.DLL", 1046, Zlib(Noise(5000))}});
  ExpectFailure("TRAMEVO.DLL", kCannotWriteFile + kTarget);
  // The pieces up to the short one were written, and nothing after it.
  EXPECT_EQ(rig.files.WriteCallsTo(kTarget), 2);
  EXPECT_EQ(rig.files.FileBytes(kTarget)->size(), 3000u);
}

struct DamageCase {
  const char* name;
  std::function<void(Bytes&)> damage;
};

// The edits rely on the zlib layout: two header bytes, deflate blocks, then a four-byte Adler-32
// checksum. Flipping the low bit of the second byte breaks the header's divisibility by 31, and
// setting both type bits in the third byte selects the reserved block type 3. Without the checksum
// all content can still be inflated, yet the stream has not ended, so that must fail as well.
const DamageCase kDamageCases[] = {
    {"header check", [](Bytes& z) { z[1] ^= 0x01; }},
    {"preset dictionary asked for", [](Bytes& z) { z[1] = 0xBB; }},  // 0x78BB passes the check, sets FDICT
    {"checksum", [](Bytes& z) { z.back() ^= 0xFF; }},
    {"invalid block type", [](Bytes& z) { z[2] |= 0x06; }},
    {"cut before the checksum", [](Bytes& z) { z.resize(z.size() - 4); }},
    {"cut in the middle", [](Bytes& z) { z.resize(z.size() / 2); }},
    {"no data at all", [](Bytes& z) { z.clear(); }},
};

TEST(ExtractionOfDamagedData, FailsNamingTheResource) {
  for (const auto& c : kDamageCases) {
    InstallerRig rig;
    rig.files.PutDirectory("C:\\Destino");
    Bytes packed = Zlib(Noise(20000));
    c.damage(packed);
    rig.LoadImage({{"10", "TRAMEVO.DLL", 1046, packed}});
    try {
      ExtractPayload(rig.form, "TRAMEVO.DLL", kTarget);
      ADD_FAILURE() << "no exception: " << c.name;
    } catch (const Exception& e) {
      EXPECT_EQ(e.Message, std::string(kInstallerDamaged) + "TRAMEVO.DLL") << c.name;
    }
  }
}

// An empty suffix leaves the plain directory name Tramevo, but the configuration file keeps its
// hyphen, as pelvaro-.cfg. Rows are compared by index, so their order counts too.
TEST(PayloadTable, EmptySuffixNamesTheFilesWithoutIt) {
  InstallDirectories dirs = BuildInstallDirectories("C:\\V", "C:\\V\\C", "");
  auto rows = PayloadTable(dirs, "");
  const char* expected[][2] = {
      {"TRAMEVO.DLL", "C:\\V\\C\\Tramevo\\Tramevo.dll"},
      {"TRAMEVO.MDB", "C:\\V\\C\\Tramevo\\Tramevo.mdb"},
      {"PELVARO.CFG", "C:\\V\\C\\Tramevo\\Configuracoes\\pelvaro-.cfg"},
      {"QUIBRASEL.BMP", "C:\\V\\C\\Tramevo\\Imagens\\Quibrasel.bmp"},
      {"DORNALIS.JPG", "C:\\V\\C\\Tramevo\\Imagens\\Dornalis.jpg"},
      {"SORVENTIX.DLL", "C:\\V\\Arquivos Comuns\\Bibliotecas\\Sorventix.dll"},
      {"MURZELA.DLL", "C:\\V\\Arquivos Comuns\\Bibliotecas\\Murzela.DLL"},
      {"TEVRANO.DLL", "C:\\V\\Arquivos Comuns\\Bibliotecas\\Tevrano.DLL"},
  };
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_STREQ(rows[i].ResourceName, expected[i][0]);
    EXPECT_EQ(rows[i].TargetPath, expected[i][1]);
  }
}

}  // namespace
