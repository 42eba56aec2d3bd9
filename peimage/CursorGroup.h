#pragma once

#include <string>
#include <vector>

#include "peimage/IconGroupEdit.h"
#include "peimage/IconRecords.h"

// Cursors as a .cur file and as an image hold them. A .cur entry keeps the hotspot in its Planes
// and BitCount fields; an image puts it in front of the picture in the RT_CURSOR entry and gives
// the group entry the picture's own dimensions (CursorGroupFields).

// A .cur file's picture (ReadCursorFile) as ReplaceIconGroup takes it for a cursor group.
IconPicture CursorGroupPicture(const IconPicture& filePicture, const std::string& what);

// A cursor group's picture (IconGroupPictures of kCursorGroups) as a .cur file holds it. The group
// does not keep a .cur entry's colour count: it is the picture's colour table entries (0 for 256 or
// more). Raises EPEException naming `what` for an RT_CURSOR entry that holds no whole picture.
IconPicture CursorFilePicture(const IconPicture& groupPicture, const std::string& what);

// The group's pictures as a .cur file holds them; raises EPEException as IconGroupPictures does.
std::vector<IconPicture> CursorGroupFilePictures(const TPEResourceModule& module, const IconGroupKey& group);
