#pragma once

#include <string>

// peres extract IMAGE --all -d DIR: every resource to DIR/TYPE/NAME/LANGUAGE.EXT, types by their
// standard names; icon groups as .ico files, cursor groups as .cur files, bitmaps as .bmp files,
// manifests as .manifest, string blocks as text (.txt, "ID\tTEXT" lines), the rest as .bin; and
// DIR/index.tsv, the `list --crc32` lines with each file's path added. Refuses a DIR that exists
// and is not empty. Gives the exit code.
int ExtractAll(const std::string& image, const std::string& folder);
