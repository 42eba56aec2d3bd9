#include "tools/peres/docs/ManualPage.h"

#include <algorithm>

#include "tools/peres/Keys.h"
#include "tools/peres/docs/CommandText.h"

namespace {

// Text as roff prints it: a backslash is \e, every hyphen a minus sign (so that options copied
// from the page work), and a line must not start with a control character.
std::string Roff(const std::string& text) {
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\') out += "\\e";
    else if (c == '-') out += "\\-";
    else out += c;
    lineStart = c == '\n';
  }
  return out;
}

std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

std::string ManualPage(const CLI::App& peres, const std::vector<CommandDefinition>& commands,
                       const std::string& version) {
  std::string description = peres.get_description();
  std::string summary = FirstLine(description);
  const std::string own = "peres: ";
  if (summary.rfind(own, 0) == 0) summary.erase(0, own.size());

  if (!summary.empty() && summary.back() == '.') summary.pop_back();

  std::string page;
  page += ".\\\" Written by peres-docs from the command table that gives peres --help.\n";
  page += ".TH PERES 1 \"\" \"" + Roff(version) + "\" \"User Commands\"\n";
  // Usage lines and option names read better unjustified and unbroken.
  page += ".ad l\n.nh\n";
  page += ".SH NAME\nperes \\- " + Roff(summary) + "\n";
  page += ".SH SYNOPSIS\n.PD 0\n";
  for (const CommandText& command : DescribeCommands(commands)) page += ".HP 4\n.B " + Roff(command.Usage) + "\n";
  page += ".HP 4\n.B peres \\-\\-help\n.HP 4\n.B peres \\-\\-version\n.PD\n";
  page += ".SH DESCRIPTION\n";
  for (size_t start = 0; start < description.size();) {
    size_t end = std::min(description.find('\n', start), description.size());
    page += ".PP\n" + Roff(description.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  page += ".PP\nEvery command takes \\fB\\-\\-help\\fR.\n";

  page += ".SH COMMANDS\n";
  for (const CommandText& command : DescribeCommands(commands)) {
    page += ".SS " + Roff(command.Name) + "\n";
    page += ".B " + Roff(command.Usage) + "\n.PP\n" + Roff(command.Description) + "\n";
    for (const ArgumentText& argument : command.Arguments)
      page += ".TP\n.B " + Roff(argument.Term) + "\n" + Roff(argument.Description) + "\n";
  }

  page += ".SH RESOURCE TYPES\nTYPE takes these standard names, in any case and with or without RT_, for their "
          "identifiers:\n.PP\n";
  std::string types;
  for (const auto& [name, id] : StandardTypes())
    types += (types.empty() ? "" : ", ") + Roff(name) + "\\ " + std::to_string(id);  // unbreakable space
  page += types + ".\n";

  page += ".SH KEYS\nTYPE and NAME are an identifier (decimal 0..65535, or #N) or a text name. A text name that "
          "reads as a number is typed in double quotes: '\"123\"' is the text name 123, 123 the identifier; "
          "\\fBlist\\fR prints such a name in double quotes and \\fBlist \\-\\-json\\fR every text name as a string. "
          "Text names match ignoring case, as the Windows loader matches them; when stored names differ only in "
          "case, the exact one wins. Identifier 0 is read, extracted and deleted, and refused only for a new "
          "resource. LANGUAGE is decimal or 0x-hex, 0..65535.\n";
  page += ".SH LANGUAGES\nWithout \\fB\\-\\-language\\fR, a command that reads or edits one entry of a type and "
          "name takes the language the Windows loader takes for an en-US user: neutral (0), then 1033, then 9, "
          "else the first language stored. \\fBversion\\fR prints that language first; \\fBstring\\fR and "
          "\\fBmanifest\\fR name it on standard error when the image holds the entry in more than one language.\n";
  page += ".SH IMAGES\nImages are read as the Windows loader maps them: a resource tree anywhere in a section, "
          "resource data at any address of the image (zeros past a section's raw data), headers that overlap the "
          "DOS header. A refusal says whether Windows refuses the image too, or the writer cannot make the edit "
          "sound.\n";

  page += ".SH SIGNED IMAGES\nAn edit invalidates an Authenticode signature. Every writing command warns when the "
          "image is signed and keeps its certificate table after the image; with \\fB\\-\\-strip\\-signature\\fR it "
          "removes the table instead, and the image can be signed anew.\n";
  return page;
}
