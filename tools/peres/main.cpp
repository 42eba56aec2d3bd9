// peres: reads (and writes) the resources of PE32 images from the command line.
#include <cstdio>
#include <cstring>
#include <string>

#include "ProjectVersion.h"
#include "platform/ConsoleOutput.h"
#include "platform/Exception.h"
#include "tools/peres/Commands.h"
#include "tools/peres/ImageFile.h"

namespace {

struct Command {
  const char* name;
  int (*run)(const Args&);
  const char* usage;
  const char* summary;
};

// One line per command.
const Command kCommands[] = {
    {"list", RunList, "list [--crc32] IMAGE...",
     "one line per resource: TYPE NAME LANGUAGE SIZE CODEPAGE [CRC32], tab-separated"},
    {"extract", RunExtract, "extract IMAGE TYPE NAME LANGUAGE [-o FILE] [--inflate]",
     "a resource's bytes (language 0 as fallback) to FILE or standard output"},
    {"info", RunInfo, "info IMAGE",
     "headers, data directories, sections, table gap, overlay, checksums and certificate table"},
    {"set", RunSet, "set IMAGE TYPE NAME LANGUAGE FILE [--zlib] [--strip-signature] [-o OUT]",
     "adds FILE as a resource or replaces that resource's bytes; --zlib stores it compressed"},
    {"delete", RunDelete, "delete IMAGE TYPE NAME LANGUAGE [--strip-signature] [-o OUT]", "removes a resource"},
    {"pack", RunPack, "pack STUB MANIFEST [--strip-signature] -o OUT",
     "stores each FILE of the NAME<TAB>FILE lines as RT_RCDATA, language 1046, zlib-compressed"},
};

void PrintHelp(FILE* to) {
  std::fprintf(to, "usage: peres COMMAND ARGUMENTS\n\n");
  for (const auto& c : kCommands) std::fprintf(to, "  peres %s\n      %s\n", c.usage, c.summary);
  std::fprintf(to, "\nExit status: 0 done, 1 error, 2 bad usage.\n");
}

}  // namespace

const std::vector<InfoExtra>& InfoExtras() {
  static const std::vector<InfoExtra> extras = {AppendChecksums, AppendCertificateTable};
  return extras;
}

int main(int argc, char** argv) {
  SetBinaryStandardOutput();
  if (argc < 2) {
    PrintHelp(stderr);
    return 2;
  }
  std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintHelp(stdout);
    return 0;
  }
  if (name == "--version") {
    std::printf("peres %s\n", TRAMEVO_VERSION);
    return 0;
  }
  for (const auto& command : kCommands) {
    if (name != command.name) continue;
    Args args;
    for (int i = 2; i < argc; ++i) args.Words.emplace_back(argv[i]);
    if (args.Words.size() == 1 && args.Words[0] == "--help") {
      std::printf("usage: peres %s\n    %s\n", command.usage, command.summary);
      return 0;
    }
    try {
      return command.run(args);
    } catch (const UsageError& e) {
      std::fprintf(stderr, "peres: %s\nusage: peres %s\n", e.what(), command.usage);
      return 2;
    } catch (const std::exception& e) {
      return Fail(e.what());
    }
  }
  std::fprintf(stderr, "peres: unknown command \"%s\"\n", name.c_str());
  PrintHelp(stderr);
  return 2;
}
