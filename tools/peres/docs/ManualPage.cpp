/*
 * Assembles the whole peres manual page as one roff string. NAME, SYNOPSIS, DESCRIPTION, COMMANDS
 * and the type list are generated from the parser's definitions and StandardTypes, with their text
 * passed through Roff. The sections on behaviour are literals already in roff, and the sections on
 * output, findings and definition files come from their own functions. The order of the appends is
 * the order of the headings in the page.
 */
#include "tools/peres/docs/ManualPage.h"

#include <algorithm>

#include "tools/peres/Keys.h"
#include "tools/peres/docs/CommandText.h"
#include "tools/peres/docs/FindingsPage.h"
#include "tools/peres/docs/DefinitionFileSection.h"
#include "tools/peres/docs/ManualReading.h"

namespace {

// Text as roff prints it: a backslash is \e, every hyphen a minus sign (so that options copied
// from the page work), and a line must not start with a control character.
std::string Roff(const std::string& text) {
  std::string out;
  // True at the start and after each line break, because a dot or apostrophe there would make roff
  // take the line for a request and not print it. The \& put before it prints nothing.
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

// Without a line break find gives npos, and substr then takes the whole text.
std::string FirstLine(const std::string& text) { return text.substr(0, text.find('\n')); }

}  // namespace

std::string ManualPage(const CLI::App& peres, const std::vector<CommandDefinition>& commands,
                       const std::string& version) {
  std::string description = peres.get_description();
  std::string summary = FirstLine(description);
  // The NAME line below writes "peres" itself, so the prefix would appear twice. "peres: Edits
  // resources." ends up as "Edits resources".
  const std::string own = "peres: ";
  if (summary.rfind(own, 0) == 0) summary.erase(0, own.size());

  // A NAME line has no full stop by custom. The test for empty comes first because back() needs at
  // least one character.
  if (!summary.empty() && summary.back() == '.') summary.pop_back();

  // Each piece appended must end in a line break, since a macro counts only at the start of a
  // line.
  std::string page;
  page += ".\\\" Written by peres-docs from the command table that gives peres --help.\n";
  // The empty third argument is the date, so the page depends only on the definitions and the
  // version.
  page += ".TH PERES 1 \"\" \"" + Roff(version) + "\" \"User Commands\"\n";
  // Usage lines and option names read better unjustified and unbroken.
  page += ".ad l\n.nh\n";
  // Tools that index manual pages split this line at the \- into name and summary.
  page += ".SH NAME\nperes \\- " + Roff(summary) + "\n";
  // .PD 0 removes the space between the usage lines; the plain .PD after the last of them brings
  // it back for the rest of the page.
  page += ".SH SYNOPSIS\n.PD 0\n";
  for (const CommandText& command : DescribeCommands(commands)) page += ".HP 4\n.B " + Roff(command.Usage) + "\n";
  page += ".HP 4\n.B peres \\-\\-help\n.HP 4\n.B peres \\-\\-version\n.PD\n";
  page += ".SH DESCRIPTION\n";
  // Each line of the description becomes a paragraph. For "a\nb" the first round takes 0 to 1 and
  // the second 2 to 3, where min turns npos into the size. A final line break adds no empty
  // paragraph, as start then equals the size.
  for (size_t start = 0; start < description.size();) {
    size_t end = std::min(description.find('\n', start), description.size());
    page += ".PP\n" + Roff(description.substr(start, end - start)) + "\n";
    start = end + 1;
  }
  // Said once here because DescribeCommands leaves --help out of each command's arguments.
  page += ".PP\nEvery command takes \\fB\\-\\-help\\fR.\n";

  page += ".SH COMMANDS\n";
  for (const CommandText& command : DescribeCommands(commands)) {
    page += ".SS " + Roff(command.Name) + "\n";
    page += ".B " + Roff(command.Usage) + "\n.PP\n" + Roff(command.Description) + "\n";
    // .TP takes the next line as the tag and indents what follows, so the term must stay on one
    // line.
    for (const ArgumentText& argument : command.Arguments)
      page += ".TP\n.B " + Roff(argument.Term) + "\n" + Roff(argument.Description) + "\n";
  }

  page += ".SH RESOURCE TYPES\nTYPE takes these standard names, in any case and with or without RT_, for their "
          "identifiers:\n.PP\n";
  // The list is built apart so that an empty string can tell the first name, which gets no comma
  // before it.
  std::string types;
  for (const auto& [name, id] : StandardTypes())
    types += (types.empty() ? "" : ", ") + Roff(name) + "\\ " + std::to_string(id);  // unbreakable space
  page += types + ".\n";

  // From here on the literals are roff by hand: options need \- for each hyphen, and Roff must not
  // be applied, as it would turn \fB into printed text. A change in how peres behaves does not
  // reach these sections by itself.
  page += ".SH KEYS\nTYPE and NAME are an identifier (decimal 0..65535, or #N) or a text name. A text name that "
          "reads as a number is typed in double quotes: '\"123\"' is the text name 123, 123 the identifier; "
          "\\fBlist\\fR prints such a name in double quotes and \\fBlist \\-\\-json\\fR every text name as a string. "
          "Text names match ignoring case, as the Windows loader matches them; when stored names differ only in "
          "case, the exact one wins. Identifier 0 is read, extracted and deleted, and refused only for a new "
          "resource. LANGUAGE is decimal or 0x-hex, 0..65535.\n";
  // 1033 is 0x0409, US English: sublanguage 1 times 1024 plus primary language 9. The 9 alone is
  // English with no sublanguage. By this order an entry stored in 1031 and 9 gives 9, and one
  // stored in 1031 and 1036 gives whichever comes first.
  page += ".SH LANGUAGES\nWithout \\fB\\-\\-language\\fR, a command that reads or edits one entry of a type and "
          "name takes the language the Windows loader takes for an en-US user: neutral (0), then 1033, then 9, "
          "else the first language stored. \\fBversion\\fR prints that language first; \\fBstring\\fR and "
          "\\fBmanifest\\fR name it on standard error when the image holds the entry in more than one language.\n";
  page += ReadingSections();
  // A section may be larger in memory than in the file, and the loader fills the difference with
  // zeros; resource data that lies there is read as zeros.
  page += ".SH IMAGES\nImages are read as the Windows loader maps them: a resource tree anywhere in a section, "
          "resource data at any address of the image (zeros past a section's raw data), headers that overlap the "
          "DOS header. A refusal says whether Windows refuses the image too, or the writer cannot make the edit "
          "sound.\n";

  // Describes what WriteOutput, OutputTarget and RefuseImageAsOutput do, so a change to them
  // belongs here too. The new file is made beside the target because a rename works only within
  // one file system. The rename gives the path a new file, which is why other hard links still
  // lead to the old content.
  page += ".SH FILES\nIMAGE and FILE may be \\- for standard input, read to its end; an edit of an image read "
          "from standard input needs \\fB\\-o\\fR. An image larger than the reader takes is refused by its size "
          "before it is read; a pipe or device is refused as soon as it passes that size.\n.PP\n"
          "\\fB\\-o \\-\\fR writes standard output; \\fB\\-o\\fR with an empty path is bad usage. An OUT "
          "that is a device, FIFO or socket (NUL or CON on Windows) is written directly, as a shell's redirection "
          "would. An OUT that is IMAGE under any name is an edit in place for the editing commands and is refused "
          "by extract, get\\-icon and export.\n.PP\n"
          "Any other file is replaced whole or not at all: a new file beside it is written, flushed to the disk, "
          "closed and renamed over it, and its folder flushed; on any failure, or on SIGINT, SIGTERM or SIGHUP, the "
          "target stays as it was and the new file is removed. An edit holds a lock on IMAGE and then on OUT "
          "from its read to the rename, so that concurrent edits of one file follow one another. A link stays a "
          "link. Owner, mode and extended attributes carry over (without S_ISUID and S_ISGID when the owner "
          "cannot; a warning names the attributes that could not); on Windows ReplaceFileW keeps attributes, ACL "
          "and alternate streams. A replaced file's other hard links keep the old content, with a warning. A "
          "read\\-only target is refused. Errors give the system's reason.\n";
  // A group's record holds a picture's identifier but no language, hence "whatever their
  // language". A DIB in an icon or cursor stacks the colour rows on the mask rows, so a 32x32
  // picture has height 64. The colour count is one byte in the file, so 256 does not fit and is
  // written as 0, while a 16-colour picture gives 16.
  page += ".SH ICONS AND CURSORS\nAn icon or cursor group (GROUP_ICON, GROUP_CURSOR) names its pictures (ICON, "
          "CURSOR) by identifier, whatever their language. \\fBset\\-icon\\fR, \\fBset\\-cursor\\fR, "
          "\\fBimport\\fR and \\fBdelete\\fR keep groups whole. \\fBimport\\fR gives the pictures of an imported group whose "
          "identifiers the image already uses, in any language, the lowest free identifiers, and writes the group "
          "to match; a picture that no group of the .res file names keeps its keys. A group that \\fBset\\-icon"
          "\\fR, \\fBset\\-cursor\\fR or \\fBimport\\fR replaces, or that \\fBdelete\\fR removes, takes along its pictures that "
          "no other group shows. \\fBdelete\\fR refuses a picture that a group shows, naming the group; "
          "\\fB\\-\\-raw\\fR deletes exactly the entry named.\n.PP\n"
          "A cursor's RT_CURSOR entry holds its hotspot (WORD x, WORD y), then the picture; its group entry gives "
          "the picture's own width, height (a DIB's doubled: colour and mask), planes and bit count, and the "
          "entry's size, as LookupIconIdFromDirectoryEx reads them. \\fBget\\-cursor\\fR gives a .cur file "
          "back byte for byte, hotspots included; its colour count, which the group does not keep, is the "
          "picture's colour table entries (0 for 256 or more).\n";
  // An Authenticode signature covers a hash of the image that includes its resources, so it cannot
  // outlive an edit to them.
  page += ".SH SIGNED IMAGES\nAn edit invalidates an Authenticode signature. Every writing command refuses a signed "
          "image (exit 1, nothing written); with \\fB\\-\\-strip\\-signature\\fR it removes the certificate table "
          "and makes the edit, and the image can be signed anew. An in-place edit that changes no resource writes "
          "nothing and says \"nothing to change\".\n";
  // The three placements are given in the order they are tried: in place, a larger resource
  // section, a new last section. The loader does not map the overlay, so programs find it by file
  // offset, and that is what a move can break.
  page += ".SH LAYOUT\nAn edit changes only the resource tree, its directory entry, the header of the section "
          "that holds it, SizeOfImage, SizeOfInitializedData, CheckSum and the positions of what must move; every "
          "other byte stays. The new tree goes in place when it fits; else the resource section grows, moving "
          "the sections after it when all that refers to them can follow; else it goes to a new section after "
          "the last one, leaving the old bytes where they are. Data appended after the sections (the overlay) "
          "keeps its bytes; when it must move, a note says by how much, since installers that find their data by "
          "file offset may then break. \\fB\\-\\-keep\\-layout\\fR refuses any edit that would move a "
          "section, the overlay or the certificate table.\n";
  // Both functions bring their own .SH heading, so nothing is added between them.
  page += FindingsSection();
  page += DefinitionFileSection();
  return page;
}
