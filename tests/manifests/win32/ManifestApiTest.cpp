// Manifests that peres.exe set, as the Windows API finds and parses them.
#include <windows.h>

#include <gtest/gtest.h>

#include "tests/support/win32/PeresProcess.h"

namespace {

using namespace peres_test;

// Copies by range, so NUL bytes inside the data are kept.
std::string Text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Maps the image as data, so none of its code runs and its imports are not loaded. The bytes are
// copied into a string before FreeLibrary, which takes the mapping away. "<no image>" keeps a file
// that cannot be loaded apart from one without this manifest, for which the result is empty.
std::string FoundManifest(const std::string& path, int id = 1) {
  HMODULE image = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (image == nullptr) return "<no image>";
  std::string found = Text(FoundResource(image, MAKEINTRESOURCEA(24), MAKEINTRESOURCEA(id), 1033));
  FreeLibrary(image);
  return found;
}

// The run level of the activation context Windows makes from the image's manifest; -1 when it
// cannot make one.
int RunLevelOf(const std::string& path, int id = 1) {
  ACTCTXA context{};
  context.cbSize = sizeof context;
  // The flag makes Windows look at lpResourceName; the image is opened from its path in lpSource,
  // so the file as it stands on disk is what gets parsed.
  context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context.lpSource = path.c_str();
  context.lpResourceName = MAKEINTRESOURCEA(id);
  HANDLE handle = CreateActCtxA(&context);
  if (handle == INVALID_HANDLE_VALUE) return -1;
  ACTIVATION_CONTEXT_RUN_LEVEL_INFORMATION information{};
  SIZE_T written = 0;
  BOOL queried = QueryActCtxW(0, handle, nullptr, RunlevelInformationInActivationContext, &information,
                              sizeof information, &written);
  ReleaseActCtx(handle);
  // A failed query gives -1 as well, which is none of the run levels, so it cannot pass for
  // ACTCTX_RUN_LEVEL_UNSPECIFIED.
  return queried ? information.RunLevel : -1;
}

// Replaces the first occurrence only, and returns the text unchanged when `from` is not in it.
std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(ManifestApi, TheLevelSetIsTheRunLevelWindowsReads) {
  std::string program = CopyToTemp(SAMPLE_PROGRAM, "manifest-sample.exe");
  std::string original = FoundManifest(program);
  // The sample has to start with this level; otherwise Replaced would change nothing below and
  // there would be no edit to observe.
  ASSERT_NE(original.find("requireAdministrator"), std::string::npos);
  EXPECT_EQ(RunLevelOf(program), ACTCTX_RUN_LEVEL_REQUIRE_ADMIN);

  Finished set = RunPeres({"set-manifest", program, "--execution-level", "asInvoker"});
  ASSERT_EQ(set.ExitCode, 0u) << set.Output;
  EXPECT_EQ(FoundManifest(program), Replaced(original, "requireAdministrator", "asInvoker"));
  EXPECT_EQ(RunLevelOf(program), ACTCTX_RUN_LEVEL_AS_INVOKER);
  EXPECT_EQ(RunProgram(program, {}).ExitCode, 42u) << "the edited program starts";
}

TEST(ManifestApi, AFileIsStoredAsGivenAndTheTrustInfoItLacksIsAdded) {
  const std::string plain =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
      "\t<assemblyIdentity type=\"win32\" name=\"Peres.Test.Plain\" version=\"2.0.0.0\"/>\r\n"
      "</assembly>\r\n";
  std::string file = TempPath("plain.manifest");
  WriteFile(file, plain);
  std::string program = CopyToTemp(SAMPLE_PROGRAM, "plain-sample.exe");
  ASSERT_EQ(RunPeres({"set-manifest", program, file}).ExitCode, 0u);
  // Without a level option the file goes in byte for byte, and as it has no trustInfo, Windows
  // reports the level as unspecified.
  EXPECT_EQ(FoundManifest(program), plain);
  EXPECT_EQ(RunLevelOf(program), ACTCTX_RUN_LEVEL_UNSPECIFIED);

  Finished set = RunPeres({"set-manifest", program, file, "--execution-level", "highestAvailable"});
  ASSERT_EQ(set.ExitCode, 0u) << set.Output;
  std::string stored = FoundManifest(program);
  // The 13 bytes left out are "</assembly>" (11) and its CRLF (2). All before them has to be
  // unchanged, because the new trustInfo goes in right ahead of the closing tag.
  EXPECT_EQ(stored.substr(0, plain.size() - 13), plain.substr(0, plain.size() - 13));  // up to </assembly>
  EXPECT_EQ(RunLevelOf(program), ACTCTX_RUN_LEVEL_HIGHEST_AVAILABLE) << stored;
  EXPECT_EQ(RunProgram(program, {}).ExitCode, 42u);

  // The prefixed asm.v2 form of older tools, its security element empty.
  const std::string v2 =
      "<asmv1:assembly xmlns:asmv1='urn:schemas-microsoft-com:asm.v1' manifestVersion='1.0'>"
      "<asmv1:assemblyIdentity type='win32' name='Peres.Test.V2' version='3.0.0.0'/>"
      "<asmv2:trustInfo xmlns:asmv2='urn:schemas-microsoft-com:asm.v2'><asmv2:security/></asmv2:trustInfo>"
      "</asmv1:assembly>";
  WriteFile(file, v2);
  set = RunPeres({"set-manifest", program, file, "--execution-level", "requireAdministrator"});
  ASSERT_EQ(set.ExitCode, 0u) << set.Output;
  // This document declares no default namespace, so the added elements need the asmv2 prefix;
  // without it they would be in no namespace at all.
  EXPECT_EQ(RunLevelOf(program), ACTCTX_RUN_LEVEL_REQUIRE_ADMIN) << FoundManifest(program);
}

TEST(ManifestApi, AProgramWithoutAManifestGetsOneAskingForTheLevel) {
  std::string program = CopyToTemp(BARE_PROGRAM, "bare-sample.exe");
  // Empty rather than "<no image>": the program loads but has no manifest, so the one found later
  // comes from the command.
  EXPECT_EQ(FoundManifest(program), "");
  Finished set = RunPeres({"set-manifest", program, "--execution-level", "requireAdministrator"});
  ASSERT_EQ(set.ExitCode, 0u) << set.Output;
  EXPECT_NE(FoundManifest(program).find("level=\"requireAdministrator\""), std::string::npos);
  EXPECT_EQ(RunLevelOf(program), ACTCTX_RUN_LEVEL_REQUIRE_ADMIN);
  EXPECT_EQ(RunProgram(program, {}).ExitCode, 42u);  // Wine has no UAC to ask
}

}  // namespace
