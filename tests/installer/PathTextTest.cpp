/*
 * Pins down how an install suffix is cut from a module path, and how paths split into parent, name
 * and extension.
 */
#include <gtest/gtest.h>

#include "installer/PathText.h"

namespace {

struct SuffixCase {
  const char* path;
  const char* suffix;
};

// Each row pairs a module path with its suffix. The row with dots in its directory and no
// extension guards against taking a directory's dot for the start of an extension.
const SuffixCase kSuffixCases[] = {
    {"C:\\Instalador\\InstalaTramevo.exe", ""},    // 14 characters
    {"C:\\Instalador\\InstalaTramev.exe", ""},
    {"C:\\Instalador\\InstalaTramevoX.exe", "X"},  // 15 characters
    // 60 characters: only characters 15 to 54 stay.
    {"C:\\InstalaTramevo0123456789012345678901234567890123456789ABCDEF.exe",
     "0123456789012345678901234567890123456789"},
    {"C:\\Instalador\\InstalaTramevo.v2.beta.exe", ".v2.beta"},  // only the last extension goes
    {"C:\\Instalador\\InstalaTramevoSemPonto", "SemPonto"},
    {"C:\\Pasta.com.pontos\\InstalaTramevoAB", "AB"},
    {"C:InstalaTramevoCD.exe", "CD"},
    {"InstalaTramevoEF.exe", "EF"},
    {"", ""},
};

TEST(InstallSuffix, IsCharactersFifteenToFiftyFourOfTheNameWithoutExtension) {
  for (const auto& c : kSuffixCases) EXPECT_EQ(InstallSuffixOf(c.path), c.suffix) << c.path;
}

TEST(PathText, FileNameAndParentSplitAtTheLastBackslashOrColon) {
  EXPECT_EQ(FileNameOf("C:\\a\\b.exe"), "b.exe");
  EXPECT_EQ(FileNameOf("C:b.exe"), "b.exe");
  EXPECT_EQ(FileNameOf("b.exe"), "b.exe");
  EXPECT_EQ(FileNameOf("C:\\a\\"), "");
  EXPECT_EQ(ParentOf("C:\\a\\b"), "C:\\a\\");
  // With a trailing backslash the whole path is the parent and the name is empty, so parent plus
  // name still gives the input.
  EXPECT_EQ(ParentOf("C:\\a\\"), "C:\\a\\");
  EXPECT_EQ(ParentOf("C:a"), "C:");
  EXPECT_EQ(ParentOf("abc"), "");
  EXPECT_EQ(WithoutExtension("a.b.c"), "a.b");
  EXPECT_EQ(WithoutExtension("abc"), "abc");
  // A leading dot counts as the start of the extension, which leaves nothing.
  EXPECT_EQ(WithoutExtension(".cfg"), "");
}

}  // namespace
