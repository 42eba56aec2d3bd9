/*
 * Turns an icon or cursor file into group pictures and puts them in an image as one group. The two
 * Make functions read and convert the file into an IconEdit, and its Kind tells the shared
 * ApplyIcon which sort of group to write. ApplyIcon picks the target group, replaces it and warns
 * about what the replacement leaves behind.
 */
#include "peimage/CursorGroup.h"
#include "peimage/IconFile.h"
#include "peimage/IconSizes.h"
#include "peimage/PngDepth.h"
#include "peimage/ResourceEdit.h"
#include "tools/peres/EditList.h"
#include "tools/peres/ErrorMessage.h"
#include "tools/peres/IconGroupChoice.h"
#include "tools/peres/Input.h"
#include "tools/peres/Output.h"

namespace {

// Only the one language in `key` is replaced. If the group exists in 1031, 1033 and 1036 and 1033
// is being set, the warning lists "1031, 1036".
void WarnAboutOtherLanguages(const std::string& image, const TPEResourceModule& module, const IconGroupKey& key,
                             const PictureGroupKind& kind) {
  std::string others;
  for (int32_t language : IconGroupLanguages(module, key.Name, kind))
    if (language != key.Language) others += (others.empty() ? "" : ", ") + std::to_string(language);
  if (!others.empty())
    Warn(image, "the " + std::string(kind.Noun) + " group " + KeyText(key.Name, false) + " also exists in language " +
                    others + ", which keeps its own " + kind.Noun);
}

}  // namespace

IconEdit MakeIconEdit(const std::string& file, const std::optional<ResourceKey>& group,
                      std::optional<int32_t> language, const std::optional<std::vector<uint32_t>>& sizes,
                      uint32_t pngFrom) {
  IconEdit e;
  e.Group = group;
  e.Language = language;
  std::vector<uint8_t> bytes = ReadInput(file);
  const std::string what = file == "-" ? "standard input" : file;
  e.Pictures = IconPicturesOfFile(bytes.data(), bytes.size(), what, sizes, pngFrom);
  for (IconPicture& picture : e.Pictures) {
    picture.Bytes = PngWithEightBitChannels(std::move(picture.Bytes), what);
    // The conversion above may change a picture's length, so the size field is taken again from
    // the bytes that will be stored; a stale value would make the group misstate its picture's
    // size.
    picture.Fields.BytesInRes = static_cast<uint32_t>(picture.Bytes.size());
  }
  return e;
}

IconEdit MakeCursorEdit(const std::string& file, const std::optional<ResourceKey>& group,
                        std::optional<int32_t> language) {
  IconEdit e;
  e.Group = group;
  e.Language = language;
  // Kind defaults to icons, so a cursor edit has to set it, or ApplyIcon would store the cursors
  // as an icon group.
  e.Kind = &kCursorGroups;
  std::vector<uint8_t> bytes = ReadInput(file);
  const std::string what = file == "-" ? "standard input" : file;
  std::vector<IconPicture> pictures = ReadCursorFile(bytes.data(), bytes.size(), what);
  // Pictures are numbered from 1 in messages, so index 0 is reported as "picture 1".
  for (size_t i = 0; i < pictures.size(); ++i)
    e.Pictures.push_back(CursorGroupPicture(pictures[i], what + " picture " + std::to_string(i + 1)));
  return e;
}

void ApplyIcon(ImageEdit& edit, const IconEdit& e) {
  TPEResourceModule& module = edit.Module();
  IconGroupKey key = IconGroupToSet(module, e.Group, e.Language, *e.Kind);
  EnsureResourceSection(module);
  WarnAboutName(edit.ImagePath(), key.Name);
  WarnAboutOtherLanguages(edit.ImagePath(), module, key, *e.Kind);
  IconGroupReplacement replaced = ReplaceIconGroup(module, key, e.Pictures, *e.Kind);
  // An old group that cannot be read does not tell which pictures belonged to it. They cannot be
  // removed with it, so this is a warning and the replacement stands.
  if (!replaced.UnreadableOldGroup.empty())
    Warn(edit.ImagePath(), LowerInitial(replaced.UnreadableOldGroup) + ": the group is replaced, and the " +
                               e.Kind->Noun + "s it may have named stay in the image");
}
