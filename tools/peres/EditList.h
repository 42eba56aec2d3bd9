#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "peimage/IconGroupEdit.h"
#include "peimage/IconRecords.h"
#include "peimage/ResFile.h"
#include "peimage/ResourceKey.h"
#include "peimage/VersionResource.h"
#include "tools/peres/ImageEdit.h"
#include "tools/peres/Input.h"
#include "tools/peres/Keys.h"

// The edits peres makes, each a value that says what to do, made from what was typed (keys
// parsed, files read and checked) before the image is locked, and applied to the loaded image by
// one function per kind. Every write command is a list of them: the single commands a list of
// one, `edit` a list of many, applied in order and written once.

// FILE's bytes stay where they lie (mapped, in Input) unless they change on the way in (Bytes).
struct SetResourceEdit {
  EntryKey Key;
  std::vector<uint8_t> Bytes;
  std::shared_ptr<InputBytes> Input;
};

// Without a name every entry of the type goes, without a language every language of the name.
struct DeleteEdit {
  ResourceKey Type;
  std::optional<ResourceKey> Name;
  std::optional<int32_t> Language;
  bool Raw = false;
};

struct ImportEdit {
  std::string From;  // the .res file as typed
  std::shared_ptr<InputBytes> Bytes;  // which Entries view
  std::vector<ResFileEntry> Entries;
};

// An icon or cursor group's pictures as the group and its picture entries hold them.
struct IconEdit {
  std::optional<ResourceKey> Group;
  std::optional<int32_t> Language;
  std::vector<IconPicture> Pictures;
  const PictureGroupKind* Kind = &kIconGroups;
};

struct VersionEdit {
  VersionChanges Changes;
};

// A manifest given, an execution level, or both.
struct ManifestEdit {
  std::optional<std::string> Manifest;
  std::string Level;
  std::optional<int32_t> Language;  // of a new manifest; 1033 without
};

struct StringEdit {
  uint16_t Id = 0;
  std::u16string Text;
  std::optional<int32_t> Language;
};

struct Edit {
  std::string Text;  // as typed, to name the edit in a message
  std::variant<SetResourceEdit, DeleteEdit, ImportEdit, IconEdit, VersionEdit, ManifestEdit, StringEdit> What;
};

// Made from what was typed; UsageError for a bad argument, Exception naming a file that is
// unreadable or malformed. `--raw` stores FILE as given; `zlib` compresses it.
SetResourceEdit MakeSetResourceEdit(const TypedKey& key, const std::string& file, bool raw, bool zlib);
DeleteEdit MakeDeleteEdit(const std::string& type, const std::optional<std::string>& name,
                          const std::optional<std::string>& language, bool raw);
ImportEdit MakeImportEdit(const std::string& resFile);
// FILE's pictures, or with `sizes` those sizes (made from its largest picture where it lacks them);
// a PNG gives the standard sizes up to its own by default.
IconEdit MakeIconEdit(const std::string& file, const std::optional<ResourceKey>& group,
                      std::optional<int32_t> language,
                      const std::optional<std::vector<uint32_t>>& sizes = std::nullopt,
                      uint32_t pngFrom = kLargestIconSide);
// The pictures of a .cur FILE as a cursor group.
IconEdit MakeCursorEdit(const std::string& file, const std::optional<ResourceKey>& group,
                        std::optional<int32_t> language);
// "--file-version" or "--product-version" names the option in a message.
VersionNumber VersionArgument(const std::string& typed, const char* option);
// KEY=VALUE of a version string; `option` names the option in a message.
std::pair<std::u16string, std::u16string> VersionStringArgument(const std::string& typed, const char* option);
ManifestEdit MakeManifestEdit(const std::optional<std::string>& file, const std::string& level,
                              std::optional<int32_t> language);
StringEdit MakeStringEdit(const std::string& id, const std::string& text, std::optional<int32_t> language);

// Each applies one edit to the module of `edit`, raising Exception, or EPEException, when it
// cannot be made.
void ApplySetResource(ImageEdit& edit, const SetResourceEdit& e);
void ApplyDelete(ImageEdit& edit, const DeleteEdit& e);
void ApplyImport(ImageEdit& edit, const ImportEdit& e);
void ApplyIcon(ImageEdit& edit, const IconEdit& e);
void ApplyVersion(ImageEdit& edit, const VersionEdit& e);
void ApplyManifest(ImageEdit& edit, const ManifestEdit& e);
void ApplyString(ImageEdit& edit, const StringEdit& e);

// Locks and loads IMAGE (or takes the image `made`, to be written to IMAGE or OUT), applies the
// edits in order and writes the result once; gives the exit code. With `nameEdits`, a failed
// edit's message starts with the edit as typed. A failed edit writes nothing.
int RunEdits(const std::string& image, const EditTarget& target, const std::vector<Edit>& edits,
             bool nameEdits = false, std::shared_ptr<const std::vector<uint8_t>> made = nullptr);
// A single write command: its one edit, run as a list of one.
int RunEdit(const std::string& image, const EditTarget& target, decltype(Edit::What) what);
