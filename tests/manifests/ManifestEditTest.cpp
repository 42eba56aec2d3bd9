// The execution level set inside a manifest: that value changes, or the missing elements are
// added, and every other byte stays.
#include <gtest/gtest.h>

#include "peimage/ManifestEdit.h"
#include "peimage/XmlElements.h"
#include "tests/support/PeBuilder.h"

namespace {

// One edit: `before` is the manifest given, `after` the exact text expected back, and `what` names
// the row in a failure message.
struct LevelCase {
  const char* what;
  std::string before;
  std::string after;
};

// These strings have to stay above kLevelCases. The table is built from them during static
// initialization, which runs in order of definition within a file, so a table placed earlier would
// read strings not yet constructed.
const std::string kHead = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Only the start tag: each text built on it has to supply its own </assembly>.
const std::string kAssembly = "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">";
const std::string kV3 = "urn:schemas-microsoft-com:asm.v3";

// The rows go from an existing level, through an element lacking the attribute, to documents where
// part or all of the trustInfo path is missing. Added elements copy the line ends and indentation
// around them: after "\r\n\t<description>", trustInfo gets one tab, security two,
// requestedPrivileges three and requestedExecutionLevel four. When part of the path exists, the
// additions take over its prefix, as in v3:requestedPrivileges; a wholly new trustInfo declares
// asm.v3 itself.
const LevelCase kLevelCases[] = {
    {"the level is replaced, nothing else",
     kHead + kAssembly + "\n  <trustInfo xmlns=\"" + kV3 + "\">\n    <security>\n      <requestedPrivileges>\n"
         "        <requestedExecutionLevel level=\"asInvoker\"   uiAccess=\"false\" />\n"
         "      </requestedPrivileges>\n    </security>\n  </trustInfo>\n</assembly>\n",
     kHead + kAssembly + "\n  <trustInfo xmlns=\"" + kV3 + "\">\n    <security>\n      <requestedPrivileges>\n"
         "        <requestedExecutionLevel level=\"requireAdministrator\"   uiAccess=\"false\" />\n"
         "      </requestedPrivileges>\n    </security>\n  </trustInfo>\n</assembly>\n"},
    {"single quotes and a prefixed asm.v2 path",
     "<asmv1:assembly xmlns:asmv1='urn:schemas-microsoft-com:asm.v1' manifestVersion='1.0'><ms_asmv2:trustInfo "
     "xmlns:ms_asmv2='urn:schemas-microsoft-com:asm.v2'><ms_asmv2:security><ms_asmv2:requestedPrivileges>"
     "<ms_asmv2:requestedExecutionLevel uiAccess='false' level='highestAvailable'/></ms_asmv2:requestedPrivileges>"
     "</ms_asmv2:security></ms_asmv2:trustInfo></asmv1:assembly>",
     "<asmv1:assembly xmlns:asmv1='urn:schemas-microsoft-com:asm.v1' manifestVersion='1.0'><ms_asmv2:trustInfo "
     "xmlns:ms_asmv2='urn:schemas-microsoft-com:asm.v2'><ms_asmv2:security><ms_asmv2:requestedPrivileges>"
     "<ms_asmv2:requestedExecutionLevel uiAccess='false' level='requireAdministrator'/></ms_asmv2:requestedPrivileges>"
     "</ms_asmv2:security></ms_asmv2:trustInfo></asmv1:assembly>"},
    {"an element without a level gets one",
     kAssembly + "<trustInfo xmlns=\"" + kV3 + "\"><security><requestedPrivileges><requestedExecutionLevel uiAccess=\"false\"/>"
         "</requestedPrivileges></security></trustInfo></assembly>",
     kAssembly + "<trustInfo xmlns=\"" + kV3 + "\"><security><requestedPrivileges><requestedExecutionLevel "
         "level=\"requireAdministrator\" uiAccess=\"false\"/></requestedPrivileges></security></trustInfo></assembly>"},
    {"no trustInfo: one is added before </assembly>, laid out like the document",
     kHead + kAssembly + "\n  <assemblyIdentity name=\"A\" version=\"1.0.0.0\"/>\n</assembly>\n",
     kHead + kAssembly + "\n  <assemblyIdentity name=\"A\" version=\"1.0.0.0\"/>\n  <trustInfo xmlns=\"" + kV3 +
         "\">\n    <security>\n      <requestedPrivileges>\n        <requestedExecutionLevel level=\"requireAdministrator\" "
         "uiAccess=\"false\"/>\n      </requestedPrivileges>\n    </security>\n  </trustInfo>\n</assembly>\n"},
    {"CRLF lines and tab indentation are followed",
     kAssembly + "\r\n\t<description>x</description>\r\n</assembly>",
     kAssembly + "\r\n\t<description>x</description>\r\n\t<trustInfo xmlns=\"" + kV3 +
         "\">\r\n\t\t<security>\r\n\t\t\t<requestedPrivileges>\r\n\t\t\t\t<requestedExecutionLevel "
         "level=\"requireAdministrator\" uiAccess=\"false\"/>\r\n\t\t\t</requestedPrivileges>\r\n\t\t</security>\r\n"
         "\t</trustInfo>\r\n</assembly>"},
    {"one line stays one line",
     kAssembly + "<description>x</description></assembly>",
     kAssembly + "<description>x</description><trustInfo xmlns=\"" + kV3 +
         "\"><security><requestedPrivileges><requestedExecutionLevel level=\"requireAdministrator\" "
         "uiAccess=\"false\"/></requestedPrivileges></security></trustInfo></assembly>"},
    {"an empty security element is opened, in its own prefix",
     "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><v3:trustInfo xmlns:v3=\"" + kV3 +
         "\"><v3:security /></v3:trustInfo></assembly>",
     "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><v3:trustInfo xmlns:v3=\"" + kV3 +
         "\"><v3:security ><v3:requestedPrivileges><v3:requestedExecutionLevel level=\"requireAdministrator\" "
         "uiAccess=\"false\"/></v3:requestedPrivileges></v3:security></v3:trustInfo></assembly>"},
    {"an empty assembly element",
     "\xEF\xBB\xBF<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"/>",
     "\xEF\xBB\xBF<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\"><trustInfo xmlns=\"" + kV3 +
         "\"><security><requestedPrivileges><requestedExecutionLevel level=\"requireAdministrator\" "
         "uiAccess=\"false\"/></requestedPrivileges></security></trustInfo></assembly>"},
    {"comments, CDATA, a DOCTYPE and a trustInfo of another namespace are not the element",
     "<!DOCTYPE assembly [<!ENTITY x \"<trustInfo>\">]>" + kAssembly +
         "<!-- <requestedExecutionLevel level=\"asInvoker\"/> --><x><![CDATA[<trustInfo>]]></x>"
         "<trustInfo xmlns=\"urn:other\"/></assembly>",
     "<!DOCTYPE assembly [<!ENTITY x \"<trustInfo>\">]>" + kAssembly +
         "<!-- <requestedExecutionLevel level=\"asInvoker\"/> --><x><![CDATA[<trustInfo>]]></x>"
         "<trustInfo xmlns=\"urn:other\"/><trustInfo xmlns=\"" + kV3 +
         "\"><security><requestedPrivileges><requestedExecutionLevel level=\"requireAdministrator\" "
         "uiAccess=\"false\"/></requestedPrivileges></security></trustInfo></assembly>"},
};

TEST(ManifestEdit, SetsTheExecutionLevelKeepingEveryOtherByte) {
  for (const auto& c : kLevelCases) {
    SCOPED_TRACE(c.what);
    std::string edited = WithExecutionLevel(c.before, "requireAdministrator");
    EXPECT_EQ(edited, c.after);
    // Once the level is there, setting it again changes only its value.
    EXPECT_EQ(WithExecutionLevel(edited, "requireAdministrator"), edited);
    // The way back is checked by length alone: "requireAdministrator" has 20 characters and
    // "asInvoker" 9, so the text must shrink by exactly 11. Another difference would mean that
    // bytes outside the value were touched or elements added a second time.
    std::string back = WithExecutionLevel(edited, "asInvoker");
    EXPECT_EQ(back.size(), edited.size() - std::string("requireAdministrator").size() + std::string("asInvoker").size());
    EXPECT_EQ(ManifestProblem(edited), "");
  }
}

// The whole text is compared, layout included, so a change to the generated indentation or
// attribute order shows up here.
TEST(ManifestEdit, AMinimalManifestAsksForTheLevelOnly) {
  std::string manifest = MinimalManifest("highestAvailable");
  EXPECT_EQ(manifest, kHead + kAssembly + "\n  <trustInfo xmlns=\"" + kV3 +
                          "\">\n    <security>\n      <requestedPrivileges>\n        <requestedExecutionLevel "
                          "level=\"highestAvailable\" uiAccess=\"false\"/>\n      </requestedPrivileges>\n    "
                          "</security>\n  </trustInfo>\n</assembly>\n");
  // The generated manifest has to be one the editor itself can find its way through, and setting
  // the level it already has must leave it as it is.
  EXPECT_EQ(WithExecutionLevel(manifest, "highestAvailable"), manifest);
}

// A manifest that must be refused; `message` is only a part of the expected exception text, so a
// row can leave out the position or the opening words.
struct RefusedCase {
  const char* what;
  std::string manifest;
  const char* message;
};

TEST(ManifestEdit, RefusesWhatItCannotEditExactly) {
  // The UTF-16 row passes its length because the text holds NUL bytes, at which a plain literal
  // would end. In the positions, columns count from 1 and offsets from 0: in "<assembly><a></b>",
  // the first tag takes offsets 0 to 9 and <a> takes 10 to 12, so </b> stands at offset 0xD,
  // column 14.
  const RefusedCase cases[] = {
      {"UTF-16", std::string("\xFF\xFE<\0a\0", 6), "The manifest is UTF-16 text"},
      {"empty", "", "the manifest is not well-formed XML: it holds no element (line 1, column 1, offset 0x0)"},
      {"text", "just text", "it holds no element"},
      {"crossed tags", "<assembly><a></b></assembly>", "</b> closes <a> (line 1, column 14, offset 0xD)"},
      {"not closed", "<assembly><a>", "<a> is never closed (line 1, column 11, offset 0xA)"},
      {"cut-off tag", "<assembly a=\"1\"", "<assembly> is cut off"},
      {"unquoted value", "<assembly a=1/>", "the value of attribute a is not quoted (line 1, column 13, offset 0xC)"},
      {"open value", "<assembly a=\"1/>", "the value of attribute a is never closed"},
      {"open comment", "<assembly><!-- x </assembly>", "a comment is never closed (line 1, column 11, offset 0xA)"},
      {"undeclared prefix", "<assembly><p:trustInfo/></assembly>", "the prefix p is not declared (line 1, column 11, offset 0xA)"},
      {"two roots", "<assembly/><assembly/>", "a second root element starts (line 1, column 12, offset 0xB)"},
      {"stray end tag", "<assembly/></assembly>", "</assembly> closes no element"},
      {"another root", "<html><body/></html>", "The manifest's root element is <html>, not <assembly>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      WithExecutionLevel(c.manifest, "asInvoker");
      // Reached only when nothing was thrown. The failure is recorded without leaving the loop, so
      // the remaining rows still run.
      ADD_FAILURE() << "accepted";
    } catch (const EPEException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
  // The manifest is fine here; it is the level "root" that gets refused.
  EXPECT_THROW(WithExecutionLevel(MinimalManifest("asInvoker"), "root"), EPEException);
  // ManifestProblem returns its finding as text where WithExecutionLevel throws, and an empty
  // string means that it has nothing to report.
  EXPECT_EQ(ManifestProblem("<html/>"), "its root element is <html>, not <assembly>");
  EXPECT_EQ(ManifestProblem(std::string("\xFF\xFE<\0", 4)), "");  // UTF-16 is not looked into
}

// Elements come in the order of their start tags, here a, p:b, c and p:d, and the positions they
// carry are offsets into the text that was read.
TEST(ManifestEdit, ElementsKnowTheirNamespaceAndWhereTheyStand) {
  std::string text = "<a xmlns='urn:a' xmlns:p='urn:p'><p:b x='1'/><c><p:d></p:d></c></a>";
  auto elements = ReadXmlElements(text, "test");
  ASSERT_EQ(elements.size(), 4u);
  EXPECT_EQ(elements[1].Namespace, "urn:p");
  EXPECT_EQ(elements[1].LocalName, "b");
  EXPECT_TRUE(elements[1].Empty);
  // ValueBegin points behind the opening quote, at the value's first character.
  EXPECT_EQ(text.substr(elements[1].Attributes[0].ValueBegin, 1), "1");
  // c has no prefix and no xmlns of its own, so it takes the default namespace declared on a.
  EXPECT_EQ(elements[2].Namespace, "urn:a");
  // Parent is an index into the same list: 2 is c, the element around p:d.
  EXPECT_EQ(elements[3].Parent, 2);
  EXPECT_EQ(text.substr(elements[3].EndTagBegin, elements[3].EndTagEnd - elements[3].EndTagBegin), "</p:d>");
  EXPECT_EQ(text.substr(elements[0].EndTagBegin), "</a>");
}

TEST(ManifestEdit, TheManifestFoundIsNameOneElseTheFirstInTheLanguageTheLoaderPicks) {
  using pe_test::PeBuilder;
  using pe_test::TextBytes;
  // Builds an image with the given resources and one code section, then parses it. The buffer is
  // static so that it outlives the call, but each call replaces its contents, so checks on a
  // module's resource bytes belong before the next load.
  auto load = [](PeBuilder builder) {
    static pe_test::Bytes image;
    image = builder.Section(".text", pe_test::PatternBytes(0x200), SectionFlag::Code).Build();
    auto module = std::make_unique<TPEResourceModule>();
    module->ParseImage(image.data(), static_cast<int32_t>(image.size()));
    return module;
  };
  // Type 10 is RT_RCDATA, so a resource named 1 is not enough; a manifest has type 24,
  // RT_MANIFEST.
  auto none = load(PeBuilder().Resource("10", "1", 0, TextBytes("x")));
  EXPECT_EQ(FindManifest(*none), nullptr);
  // Name 1 has to win although name 2 was added first and is in language 1033, so the name is
  // decided before the language. Of the two languages under name 1, 2070 was added before 1046.
  auto programs = load(PeBuilder()
                           .Resource("24", "2", 1033, TextBytes("two"))
                           .Resource("24", "1", 2070, TextBytes("one pt"))
                           .Resource("24", "1", 1046, TextBytes("one br")));
  ASSERT_NE(FindManifest(*programs), nullptr);
  EXPECT_EQ(FindManifest(*programs)->Language, 2070);  // neither 0, 1033 nor 9: the first stored
  // A language asked for outright overrides the loader's order, under which 2070 was found.
  EXPECT_EQ(FindManifest(*programs, 1046)->Language, 1046);
  // Language 0 is preferred to 1033 even though it was added second.
  auto neutral = load(PeBuilder().Resource("24", "1", 1033, TextBytes("en")).Resource("24", "1", 0, TextBytes("0")));
  EXPECT_EQ(FindManifest(*neutral)->Language, 0);
  // Without a name 1 the first entry counts, and a resource directory lists text names ahead of
  // numeric IDs, so WINE_MANIFEST comes before 3 although it was added after it.
  auto others = load(PeBuilder().Resource("24", "3", 0, TextBytes("3")).Resource("24", "WINE_MANIFEST", 0, TextBytes("w")));
  EXPECT_EQ(FindManifest(*others)->NameText, "WINE_MANIFEST");
  // Only the DLL bit is flipped on the same module, so the two names differ for that reason alone:
  // Windows looks for a program's manifest under ID 1 and for a DLL's under ID 2.
  programs->FileHeader.Characteristics &= ~0x2000;  // IMAGE_FILE_DLL
  EXPECT_EQ(NewManifestName(*programs), "1");
  programs->FileHeader.Characteristics |= 0x2000;
  EXPECT_EQ(NewManifestName(*programs), "2");
}

}  // namespace
