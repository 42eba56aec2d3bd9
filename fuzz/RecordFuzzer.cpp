// The readers of records that come from outside an image's own structure: .ico, .cur and PNG files,
// RT_GROUP_ICON records, manifests whose execution level is set, animated cursors, and the pixels
// of .ico and .cur pictures scaled to other sizes. Byte 0 picks the reader, the rest is its input. A refusal is an EPEException; whatever is accepted must come back unchanged
// through its writer, and a manifest edit must stay well-formed and settle after one pass.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "peimage/AnimatedCursor.h"
#include "peimage/CursorGroup.h"
#include "peimage/IconFile.h"
#include "peimage/IconGroup.h"
#include "peimage/IconPixels.h"
#include "peimage/IconSizes.h"
#include "peimage/ManifestEdit.h"
#include "peimage/XmlElements.h"

namespace {

void Check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "RecordFuzzer: %s\n", what);
  std::abort();
}

bool SamePictures(const std::vector<IconPicture>& a, const std::vector<IconPicture>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].Bytes != b[i].Bytes || std::memcmp(&a[i].Fields, &b[i].Fields, sizeof a[i].Fields) != 0) return false;
  return true;
}

void IconFile(const uint8_t* data, size_t size) {
  std::vector<IconPicture> pictures;
  try {
    pictures = ReadIconFile(data, size, "input");
  } catch (const EPEException&) {
    return;
  }
  Check(!pictures.empty(), "an icon file of no pictures was accepted");
  std::vector<uint8_t> written = WriteIconFile(pictures);
  Check(SamePictures(ReadIconFile(written.data(), written.size(), "written"), pictures), "the .ico did not round-trip");
}

// A .cur file's pictures go into a cursor group and come back as the file had them, all but the
// colour count, which the group does not keep.
void CursorFile(const uint8_t* data, size_t size) {
  std::vector<IconPicture> pictures;
  try {
    pictures = ReadCursorFile(data, size, "input");
  } catch (const EPEException&) {
    return;
  }
  Check(!pictures.empty(), "a cursor file of no pictures was accepted");
  for (IconPicture& picture : pictures) {
    IconPicture back = CursorFilePicture(CursorGroupPicture(picture, "picture"), "stored");
    Check(back.Bytes == picture.Bytes && back.Fields.Width == picture.Fields.Width &&
              back.Fields.Height == picture.Fields.Height && back.Fields.Planes == picture.Fields.Planes &&
              back.Fields.BitCount == picture.Fields.BitCount && back.Fields.BytesInRes == picture.Fields.BytesInRes,
          "a cursor picture did not come back from its group");
    picture = back;
  }
  std::vector<uint8_t> written = WriteIconFile(pictures, kCursorType);
  Check(SamePictures(ReadCursorFile(written.data(), written.size(), "written"), pictures), "the .cur did not round-trip");
}

void IconGroup(const uint8_t* data, size_t size) {
  std::vector<IconGroupEntry> entries;
  try {
    entries = ReadIconGroup(data, size, "input");
  } catch (const EPEException&) {
    return;
  }
  std::vector<uint8_t> written = WriteIconGroup(entries);
  Check(written == std::vector<uint8_t>(data, data + size), "the group record did not round-trip");
}

void Manifest(const uint8_t* data, size_t size) {
  std::string manifest(reinterpret_cast<const char*>(data), size);
  std::string edited;
  try {
    edited = WithExecutionLevel(manifest, "highestAvailable");
  } catch (const EPEException&) {
    return;
  }
  // A manifest Windows reads stays one it reads (the root's namespace is the input's own).
  Check(!ManifestProblem(manifest).empty() || ManifestProblem(edited).empty(), "the edited manifest is not well-formed");
  Check(WithExecutionLevel(edited, "highestAvailable") == edited, "a second edit changed the manifest");
  std::string other = WithExecutionLevel(edited, "asInvoker");
  Check(other.size() + 7 == edited.size(), "changing the level changed more than its value");
}

void AnimatedCursor(const uint8_t* data, size_t size) {
  try {
    CheckAnimatedCursor(data, size, "input");
  } catch (const EPEException&) {
  }
}

void PicturePixels(const uint8_t* data, size_t size) {
  std::vector<IconPicture> pictures;
  try {
    pictures = ReadIconOrCursorFile(data, size, "input");
  } catch (const EPEException&) {
    return;
  }
  for (const IconPicture& picture : pictures) {
    RgbaImage pixels;
    try {
      pixels = IconPicturePixels(picture, "picture");
    } catch (const EPEException&) {
      continue;
    }
    Check(pixels.Pixels.size() == uint64_t(pixels.Width) * pixels.Height * 4, "pixels of another size");
    IconPicture dib = DibIconPicture(pixels);
    Check(IconPicturePixels(dib, "made").Pixels.size() == pixels.Pixels.size(), "a made DIB did not read back");
    std::vector<IconPicture> made = IconPicturesOfSizes({}, pixels, {16}, 256);
    Check(made.size() == 1 && SideOf(made[0].Fields.Width) == 16, "no 16-pixel picture was made");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // A copy of exactly the input's size, so that ASan sees any read past its end.
  std::vector<uint8_t> input(data + 1, data + size);
  switch (data[0] % 6) {
    case 0: IconFile(input.data(), input.size()); break;
    case 1: IconGroup(input.data(), input.size()); break;
    case 2: Manifest(input.data(), input.size()); break;
    case 3: AnimatedCursor(input.data(), input.size()); break;
    case 4: PicturePixels(input.data(), input.size()); break;
    default: CursorFile(input.data(), input.size()); break;
  }
  return 0;
}
