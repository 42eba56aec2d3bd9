/*
 * Converts cursor pictures between the .cur form and the form an image holds, which differ in
 * where the hotspot lies. CursorGroupPicture and CursorFilePicture are the two directions, and
 * CursorGroupFilePictures applies the second to a whole group. Both directions take the dimensions
 * from the picture itself through ReadIconPicture, not from the fields they are given.
 */
#include "peimage/CursorGroup.h"

#include <cstring>

#include "peimage/IconPicture.h"
#include "peimage/ImageBytes.h"

IconPicture CursorGroupPicture(const IconPicture& filePicture, const std::string& what) {
  const IconPictureFacts facts = ReadIconPicture(filePicture.Bytes.data(), filePicture.Bytes.size(), what);
  const uint16_t x = filePicture.Fields.Planes, y = filePicture.Fields.BitCount;
  // One buffer at its final size: GCC's -Warray-bounds takes an insert after a 4-byte vector for an overflow.
  IconPicture picture;
  picture.Bytes.resize(kCursorHotspotBytes + filePicture.Bytes.size());
  // Low byte first: an x of 300 (0x012C) is stored as 0x2C, 0x01.
  const uint8_t hotspot[kCursorHotspotBytes] = {uint8_t(x), uint8_t(x >> 8), uint8_t(y), uint8_t(y >> 8)};
  std::memcpy(picture.Bytes.data(), hotspot, sizeof hotspot);
  if (!filePicture.Bytes.empty())
    std::memcpy(picture.Bytes.data() + kCursorHotspotBytes, filePicture.Bytes.data(), filePicture.Bytes.size());
  // A bitmap's height is doubled to count its mask as well, so 32x32 is entered as 32 by 64; a PNG
  // keeps its own height. The size includes the hotspot bytes.
  const CursorGroupFields fields{static_cast<uint16_t>(facts.Width),
                                 static_cast<uint16_t>(facts.Png ? facts.Height : 2 * facts.Height), facts.Planes,
                                 facts.BitCount, static_cast<uint32_t>(picture.Bytes.size())};
  // From here on the fields hold the bytes of a CursorGroupFields and must be read as one; their
  // IconPictureFields names no longer fit.
  std::memcpy(&picture.Fields, &fields, sizeof fields);
  return picture;
}

IconPicture CursorFilePicture(const IconPicture& groupPicture, const std::string& what) {
  ImageBytes entry(groupPicture.Bytes.data(), groupPicture.Bytes.size(), what.c_str());
  const uint16_t x = entry.U16(0, "the hotspot's x"), y = entry.U16(2, "the hotspot's y");
  // The two hotspot reads above have already refused an entry shorter than 4 bytes, so this cannot
  // wrap.
  const uint64_t size = entry.Size() - kCursorHotspotBytes;
  const uint8_t* bytes = entry.Span(kCursorHotspotBytes, size, "the picture");
  const IconPictureFacts facts = ReadIconPicture(bytes, size, what);
  IconPicture picture;
  picture.Fields = {DirectorySide(facts.Width), DirectorySide(facts.Height),
                    static_cast<uint8_t>(facts.Colors < 256 ? facts.Colors : 0), 0, x, y, static_cast<uint32_t>(size)};
  picture.Bytes.assign(bytes, bytes + size);
  return picture;
}

std::vector<IconPicture> CursorGroupFilePictures(const TPEResourceModule& module, const IconGroupKey& group) {
  std::vector<IconPicture> pictures = IconGroupPictures(module, group, kCursorGroups);
  for (size_t i = 0; i < pictures.size(); ++i)
    pictures[i] = CursorFilePicture(pictures[i], "picture " + std::to_string(i + 1) + " of the cursor group " +
                                                     group.Name.Text + "/" + std::to_string(group.Language));
  return pictures;
}
