#include "installer/DirectoryChain.h"

#include <vector>

#include "installer/Messages.h"
#include "installer/PathText.h"
#include "platform/Exception.h"
#include "platform/FileSystem.h"

// Each level of the chain is a prefix of the path: walk up, noting the missing levels' lengths,
// then create them outermost first. A loop rather than recursion, so that no path, however many
// separators it has, can exhaust the stack.
bool CreateDirectoryChain(FileSystem& files, const std::string& path) {
  std::vector<std::string::size_type> missing;
  std::string current = path;
  for (;;) {
    if (current.empty()) throw Exception(kInvalidDirectoryName);
    // One trailing backslash goes; a second one stays and ends the walk below.
    if (current.back() == '\\') current.pop_back();
    // Shorter than 3: a drive ("C:") or a root, which always exists.
    if (current.size() < 3 || files.DirectoryExists(current)) break;
    std::string parent = ParentOf(current);
    if (parent == current) break;
    missing.push_back(current.size());
    current = std::move(parent);
  }
  for (auto level = missing.rbegin(); level != missing.rend(); ++level)
    if (!files.MakeDirectory(path.substr(0, *level))) return false;
  return true;
}
