// Pictures made at the sizes Windows draws: DIB and PNG pictures from pixels, pixels from DIB
// pictures, and scaling that keeps edges clean.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "IconPictures.h"
#include "peimage/IconFile.h"
#include "peimage/IconPicture.h"
#include "peimage/IconPixels.h"
#include "peimage/IconSizes.h"
#include "peimage/PngCodec.h"

namespace {

using namespace icon_test;

// A red disc on transparent black, its rim partly transparent.
RgbaImage Disc(uint32_t side) {
  RgbaImage image{side, side, std::vector<uint8_t>(uint64_t(side) * side * 4)};
  const double centre = side / 2.0, radius = side * 0.4;
  for (uint32_t y = 0; y < side; ++y)
    for (uint32_t x = 0; x < side; ++x) {
      double dx = x + 0.5 - centre, dy = y + 0.5 - centre, inside = radius - std::sqrt(dx * dx + dy * dy);
      uint8_t* p = &image.Pixels[(uint64_t(y) * side + x) * 4];
      p[0] = 255;
      p[3] = static_cast<uint8_t>(std::clamp(inside + 0.5, 0.0, 1.0) * 255);
    }
  return image;
}

uint8_t At(const RgbaImage& image, uint32_t x, uint32_t y, int channel) {
  return image.Pixels[(uint64_t(y) * image.Width + x) * 4 + channel];
}

TEST(IconPixels, ADibMadeFromPixelsGivesThemBackWithAMaskFromAlpha) {
  RgbaImage disc = Disc(24);
  IconPicture dib = DibIconPicture(disc);
  EXPECT_EQ(dib.Fields.Width, 24);
  EXPECT_EQ(dib.Fields.BitCount, 32);
  EXPECT_EQ(dib.Bytes.size(), 40u + 24 * 24 * 4 + 4 * 24);  // header, colours, mask rows of 4 bytes
  EXPECT_EQ(IconPicturePixels(dib, "disc").Pixels, disc.Pixels);
  // The mask hides the corner (alpha 0) and shows the centre; row 0 of the mask is the bottom row.
  const uint8_t* mask = dib.Bytes.data() + 40 + 24 * 24 * 4;
  EXPECT_EQ(mask[0] & 0x80, 0x80);
  EXPECT_EQ(mask[11 * 4 + 1] & 0x08, 0);  // x 12, y 12
}

TEST(IconPixels, ADibWithoutAlphaIsShapedByItsAndMask) {
  // A 2x2 4-bit DIB: colour 1 (pure blue) everywhere, the top left pixel masked out.
  Bytes dib = Dib(2, 2, 4);
  const uint32_t table = 40, bits = table + 16 * 4, mask = bits + 2 * 4;
  std::fill(dib.begin() + table, dib.end(), 0);
  dib[table + 4] = 0xFF;                  // entry 1: blue, green, red, reserved
  dib[bits] = dib[bits + 4] = 0x11;       // both rows: index 1, 1
  dib[mask + 4] = 0x80;                   // the top row comes last
  IconPicture picture{{2, 2, 16, 0, 1, 4, uint32_t(dib.size())}, dib};
  RgbaImage pixels = IconPicturePixels(picture, "tiny");
  const std::vector<uint8_t> expected = {0, 0, 255, 0, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255};
  EXPECT_EQ(pixels.Pixels, expected);
}

TEST(IconSizes, ScalingKeepsAFlatColourAndTheColourOfTransparentEdges) {
  RgbaImage disc = Disc(1024);
  for (uint32_t side : kStandardIconSizes) {
    SCOPED_TRACE(side);
    RgbaImage small = ResampledIcon(disc, side);
    ASSERT_EQ(small.Width, side);
    ASSERT_EQ(small.Height, side);
    EXPECT_EQ(At(small, side / 2, side / 2, 3), 255);
    EXPECT_EQ(At(small, 0, 0, 3), 0);
    // Premultiplied scaling: a rim pixel half covered is red, not darkened by the black around it.
    for (uint32_t x = 0; x < side; ++x)
      if (uint8_t alpha = At(small, x, side / 2, 3); alpha > 8) {
        EXPECT_GE(At(small, x, side / 2, 0), 250) << "x " << x << " alpha " << int(alpha);
        EXPECT_LE(At(small, x, side / 2, 1), 2);
      }
  }
}

TEST(IconSizes, APictureThatIsNotSquareIsCentredOnATransparentSquare) {
  RgbaImage wide{64, 32, std::vector<uint8_t>(64 * 32 * 4, 255)};
  RgbaImage icon = ResampledIcon(wide, 16);
  EXPECT_EQ(At(icon, 8, 0, 3), 0);
  EXPECT_EQ(At(icon, 8, 3, 3), 0);
  EXPECT_EQ(At(icon, 8, 4, 3), 255);
  EXPECT_EQ(At(icon, 8, 11, 3), 255);
  EXPECT_EQ(At(icon, 8, 12, 3), 0);
}

TEST(IconSizes, APngGivesTheStandardSizesUpToItsOwnAsDibsAndAPng) {
  struct Case {
    uint32_t side;
    std::optional<std::vector<uint32_t>> sizes;
    uint32_t pngFrom;
    std::vector<uint32_t> made;
  };
  const std::vector<Case> cases = {
      {1024, std::nullopt, 256, kStandardIconSizes},
      {300, std::nullopt, 256, kStandardIconSizes},
      {40, std::nullopt, 256, {16, 20, 24, 32, 40}},
      {8, std::nullopt, 256, {8}},
      {1024, std::vector<uint32_t>{48, 16}, 256, {48, 16}},
      {1024, std::vector<uint32_t>{16, 32, 64}, 32, {16, 32, 64}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.side);
    Bytes png = EncodePng(Disc(c.side));
    auto pictures = IconPicturesOfFile(png.data(), png.size(), "logo.png", c.sizes, c.pngFrom);
    ASSERT_EQ(pictures.size(), c.made.size());
    for (size_t i = 0; i < pictures.size(); ++i) {
      const IconPicture& p = pictures[i];
      EXPECT_EQ(SideOf(p.Fields.Width), c.made[i]);
      EXPECT_EQ(p.Fields.BitCount, 32);
      EXPECT_EQ(p.Fields.BytesInRes, p.Bytes.size());
      const bool isPng = IsPng(p.Bytes.data(), p.Bytes.size());
      EXPECT_EQ(isPng, c.made[i] >= c.pngFrom || c.made[i] == c.side);
      // Each reads back as a picture of its size.
      RgbaImage pixels = IconPicturePixels(p, "made");
      EXPECT_EQ(pixels.Width, c.made[i]);
    }
  }
}

TEST(IconSizes, AnIcoKeepsItsOwnPicturesAndGetsTheSizesItLacks) {
  IconPicture own16 = DibIconPicture(Disc(16)), own256 = PngIconPicture(Disc(256));
  Bytes ico = WriteIconFile({own256, own16});
  auto asIs = IconPicturesOfFile(ico.data(), ico.size(), "app.ico", std::nullopt, 256);
  ASSERT_EQ(asIs.size(), 2u);
  auto sized = IconPicturesOfFile(ico.data(), ico.size(), "app.ico", std::vector<uint32_t>{16, 32, 256}, 256);
  ASSERT_EQ(sized.size(), 3u);
  EXPECT_EQ(sized[0].Bytes, own16.Bytes);
  EXPECT_EQ(SideOf(sized[1].Fields.Width), 32u);
  EXPECT_EQ(sized[2].Bytes, own256.Bytes);
}

TEST(IconSizes, RefusesWhatCannotBeMade) {
  Bytes huge = EncodePng(RgbaImage{4097, 1, std::vector<uint8_t>(4097 * 4)});
  Bytes logo = EncodePng(Disc(64));
  struct Case {
    const Bytes* file;
    std::optional<std::vector<uint32_t>> sizes;
    const char* message;
  };
  for (const Case& c : {Case{&huge, std::nullopt, "logo.png is a 4097x1 PNG; pictures have sides of 1 to 4096"},
                        Case{&logo, std::vector<uint32_t>{300}, "an icon size of 300 pixels"}}) {
    try {
      IconPicturesOfFile(c.file->data(), c.file->size(), "logo.png", c.sizes, 256);
      ADD_FAILURE() << c.message;
    } catch (const EPEException& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
    }
  }
}

TEST(IconPixels, APictureOfASizeIsTheDeepestAndAMissingSizeNamesThoseThereAre) {
  std::vector<IconPicture> pictures = {DibIconPicture(Disc(16)), DibIconPicture(Disc(32))};
  pictures[0].Fields.BitCount = 8;
  pictures.push_back(DibIconPicture(Disc(16)));
  EXPECT_EQ(&PictureOfSize(pictures, 16, "group"), &pictures[2]);
  try {
    PictureOfSize(pictures, 48, "app.exe: the icon group");
    ADD_FAILURE();
  } catch (const EPEException& e) {
    EXPECT_STREQ(e.what(), "app.exe: the icon group has no picture of 48x48 pixels (it has 16x16, 32x32, 16x16)");
  }
  // A DIB comes out as a PNG of the same pixels; a PNG as it is stored.
  Bytes png = IconPictureAsPng(pictures[1], "group");
  EXPECT_EQ(DecodePng(png.data(), png.size(), 256, "png").Pixels, Disc(32).Pixels);
  IconPicture stored = PngIconPicture(Disc(40));
  EXPECT_EQ(IconPictureAsPng(stored, "group"), stored.Bytes);
}

}  // namespace
