/*
 * Holds the manual's sections on what peres prints: text formats, JSON shapes, exit status,
 * diagnostics and examples. ManualPage places the returned text among its own sections. All of it
 * is literal roff, with Item and Example only adding the macros around an entry, so the formats
 * here must be changed by hand together with the code that prints them. In the source a doubled
 * backslash is one roff backslash, and \- is a hyphen that can be copied as part of an option.
 */
#include "tools/peres/docs/ManualReading.h"

namespace {

// A term and its description, as .TP gives them.
std::string Item(const std::string& term, const std::string& text) { return ".TP\n" + term + "\n" + text + "\n"; }

// Unlike Item's, this entry's second part is set in bold. The command has to stay on one line, as
// .B covers only its own.
std::string Example(const std::string& job, const std::string& command) {
  return ".TP\n" + job + "\n.B " + command + "\n";
}

}  // namespace

std::string ReadingSections() {
  // \e prints one backslash, so \et comes out as the two characters \t. These are the four escapes
  // that EscapedText makes.
  std::string page = ".SH OUTPUT FORMATS\nText output is UTF\\-8, one record a line, fields separated by a tab. "
                     "Values that could hold a backslash, tab or line break print them as \\e\\e, \\et, \\en and "
                     "\\er.\n";
  // The optional columns come after the fixed ones, so a field's position does not depend on the
  // flags. The bash completion relies on this: it cuts field 3 to get the languages. A string
  // block holds 16 strings and block N starts at (N - 1) * 16, so block 7 is described as "strings
  // 96-111".
  page += Item("\\fBlist\\fR",
               "TYPE NAME LANGUAGE SIZE CODEPAGE, then CRC32 as 8 lower\\-case hex digits with \\fB\\-\\-crc32\\fR, "
               "then DESCRIPTION with \\fB\\-l\\fR; in the image's own order. TYPE and NAME are identifiers in "
               "decimal (TYPE by its standard name with \\fB\\-\\-names\\fR) or text names, a name that reads as a "
               "number in double quotes. DESCRIPTION is an icon's or cursor's \"WIDTHxHEIGHT N\\-bit\" (or "
               "\"WIDTHxHEIGHT PNG\"; a cursor adds \", hotspot X,Y\"), a bitmap's size and depth, a group's "
               "\"N icons\" or \"N cursors\", a version's \"FileVersion A.B.C.D\", a string block's \"strings "
               "FIRST\\-LAST\", a manifest's \"level LEVEL\" or \"no execution level\", \"unreadable: REASON\" "
               "when the bytes are not what the type says, and empty for other types. With several images, each "
               "starts with a line \"# IMAGE\".");
  // A string is stored as a length and its characters, so an unused slot and an empty string look
  // the same: length 0.
  page += Item("\\fBstrings\\fR", "ID LANGUAGE TEXT, in ID order, then language order; empty slots are no strings.");
  page += Item("\\fBversion\\fR",
               "\"Language 0xLLLL\" (the version resource's own language), then \"FileVersion A.B.C.D\" and "
               "\"ProductVersion A.B.C.D\" from the fixed info (VS_FIXEDFILEINFO), then KEY VALUE for each string "
               "of the first string table (its FileVersion string may differ from the fixed one), then "
               "\"Translation 0xLLLL 0xCCCC\" for each language and code page pair. \\fB\\-\\-json\\fR gives every "
               "field of the fixed info, FileFlags, FileOS and FileType among them, and every table.");
  // The table gap shows whether a section can be added without moving data: a section header takes
  // 40 bytes, so a gap of 100 has room for two. The certificate table is found by file offset and
  // usually lies after the sections, so it is taken out of the overlay's count.
  page += Item("\\fBinfo\\fR",
               "The file header and optional header fields by their PE names (hex with 0x, counts in decimal); "
               "each data directory's address and size; each section's name, VirtualSize, VirtualAddress, "
               "SizeOfRawData, PointerToRawData and Characteristics; \"Table gap\": the bytes from the section "
               "table's end to the raw data of the first section in the table (0 when that data starts earlier); \"Overlay\": the bytes after "
               "the last section's data, less a certificate table among them, and where they start; the number of "
               "resources; the stored and the computed CheckSum; the certificate table's place and records.");
  // Width and height are one byte each in the record, so 256 is stored as 0 and shown here as 256.
  page += Item("\\fBget\\-icon \\-\\-list\\fR",
               "ID WIDTH HEIGHT COLORCOUNT PLANES BITCOUNT BYTES for each entry of the group, as its record "
               "holds them (256 for a side stored as 0).");

  // For list this is the layout ListAsJson writes: "[" on a line, one object a line with a comma
  // after all but the last, then "]". A failed image leaves its error object in the array and the
  // loop goes on to the next image, but the result is still 1. U+FFFD comes from the JSON
  // library's replace mode.
  page += ".SH JSON\nWith \\fB\\-\\-json\\fR a reading command prints one JSON document, UTF\\-8, on one line "
          "(\\fBlist\\fR: one line per image). Identifiers and numbers are JSON numbers, text names strings; bytes "
          "that are not UTF\\-8 become U+FFFD. When the command fails, the document is {\"error\": MESSAGE}, the "
          "message is also on standard error and the exit status is 1 (for \\fBlist\\fR, a failed image is "
          "{\"image\", \"error\"} in the array); bad usage prints no document and exits 2.\n";
  // The keys stand in the order ImageObject writes them. Here crc32 needs no flag, unlike the text
  // output's column, and is a string of 8 digits: 255 gives "000000ff".
  page += Item("\\fBlist\\fR",
               "[{\"image\", \"resources\": [{\"type\", \"name\", \"language\", \"size\", \"codepage\", \"crc32\", "
               "\"description\" (with \\fB\\-l\\fR)}]}]; the filters apply.");
  // A table's key joins language and code page in hex, so 0x0409 with 0x04B0 is "040904B0". The
  // fixed info stores the date as two 32-bit halves, which are given as one number.
  page += Item("\\fBversion\\fR",
               "{\"image\", \"language\", \"fixed\": {\"signature\", \"strucVersion\", \"fileVersion\", "
               "\"productVersion\", \"fileFlagsMask\", \"fileFlags\", \"fileOS\", \"fileType\", \"fileSubtype\", "
               "\"fileDate\"} or null, \"tables\": [{\"key\": \"LLLLCCCC\", \"strings\": [{\"key\", \"value\"}]}], "
               "\"translations\": [{\"language\", \"codepage\"}]}; the versions as \"A.B.C.D\", fileDate as one "
               "64\\-bit number.");
  page += Item("\\fBstring\\fR", "{\"image\", \"id\", \"language\", \"text\"}.");
  page += Item("\\fBstrings\\fR", "{\"image\", \"strings\": [{\"id\", \"language\", \"text\"}]}.");
  page += Item("\\fBmanifest\\fR",
               "{\"image\", \"name\", \"language\", \"executionLevel\" (null when the manifest asks for none), "
               "\"text\"}.");
  // The form tells how to read the fields: PE32+ has a 64-bit ImageBase and no BaseOfData.
  // e_lfanew is listed with them, though in the file it stands in the DOS header.
  page += Item("\\fBinfo\\fR",
               "{\"image\", \"fileHeader\": {FIELD: number}, \"optionalHeader\": {\"e_lfanew\", \"form\": \"PE32\" or "
               "\"PE32+\", FIELD: number}, \"dataDirectories\": [{\"index\", \"name\", \"virtualAddress\", "
               "\"size\"}], \"sections\": [{\"name\", \"virtualSize\", \"virtualAddress\", \"sizeOfRawData\", "
               "\"pointerToRawData\", \"characteristics\"}], \"tableGap\", \"overlay\": {\"offset\", \"size\"}, "
               "\"resources\", \"checksum\": {\"stored\", \"computed\" or null}, \"certificateTable\": null or "
               "{\"offset\", \"size\", \"records\": [{\"offset\", \"length\", \"revision\", \"type\", \"typeName\"}] "
               "or \"error\"}}.");
  page += Item("\\fBget\\-icon \\-\\-list\\fR",
               "{\"image\", \"group\", \"language\", \"entries\": [{\"id\", \"width\", \"height\", \"colorCount\", "
               "\"planes\", \"bitCount\", \"bytesInRes\"}]}.");

  // The 1 is what both forms of Fail return, so a command can hand their result on as its exit
  // status.
  page += ".SH EXIT STATUS\n0 done; 1 an error, with its message on standard error and nothing written "
          "(a write command leaves its target as it was); 2 bad usage, with the command's usage line.\n";
  // The shapes come from Fail and Warn, which put "peres: " in front, and the usage examples from
  // UsageMessage. \(dq is roff's name for the double quote.
  page += ".SH DIAGNOSTICS\nAn error reads \"peres: FILE: what went wrong\", lower case after the colon, FILE "
          "being the file it is about (\"standard input\" for \\-), e.g. \"peres: app.exe: invalid DOS signature\"; "
          "one that concerns no file reads \"peres: what went wrong\". Bad usage names the command in the place "
          "of FILE: \"peres: set: missing NAME\", \"peres: list: unexpected argument \\(dq\\-x\\(dq\". A warning "
          "reads \"peres: FILE: warning: ...\" and changes no exit status. The \"error\" of a "
          "\\fB\\-\\-json\\fR document holds the same text.\n";

  // Each job line is the tag of its entry and ends in a colon, with the command below it.
  page += ".SH EXAMPLES\n";
  page += Example("List the resources of an image, types by name:", "peres list \\-\\-names app.exe");
  page += Example("Show the icons and version resources with what they hold:",
                  "peres list \\-l \\-\\-type icon \\-\\-type version app.exe");
  // A semicolon parts two commands that can also be run alone.
  page += Example("Print the version information, or read it in a script:",
                  "peres version app.exe; peres version \\-\\-json app.exe");
  page += Example("Set the version numbers and a string:",
                  "peres set\\-version app.exe \\-\\-file\\-version 1.2.3.4 \\-\\-string CompanyName=Example");
  // 1031 is 0x0407, German as used in Germany: 1024 plus primary language 7.
  page += Example("Print every string, or only the German ones:",
                  "peres strings app.exe; peres strings app.exe \\-\\-language 1031");
  page += Example("Save the icon Windows shows, and replace it:",
                  "peres get\\-icon app.exe \\-o app.ico; peres set\\-icon app.exe new.ico");
  // The same group name goes to both commands, so the file saved is the cursor just set.
  page += Example("Replace a cursor, and save it back with its hotspots:",
                  "peres set\\-cursor app.exe arrow.cur \\-\\-group ARROW; peres get\\-cursor app.exe \\-\\-group ARROW "
                  "\\-o back.cur");
  page += Example("Ask for administrator rights:", "peres set\\-manifest app.exe \\-\\-execution\\-level requireAdministrator");
  // Type, name and language are repeated in full, so that set replaces the very entry that was
  // extracted.
  page += Example("Extract one resource, and put it back changed:",
                  "peres extract app.exe RCDATA CONFIG 1033 \\-o config.bin; peres set app.exe RCDATA CONFIG 1033 "
                  "config.bin");
  // The .res file carries the resources between the two images; pictures whose identifiers new.exe
  // already uses get new ones on import, as ICONS AND CURSORS explains.
  page += Example("Copy every resource from one image to another:",
                  "peres export old.exe \\-o all.res; peres import new.exe all.res");
  page += Example("Check the headers, checksum and signature:", "peres info app.exe");
  return page;
}
