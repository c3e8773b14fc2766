/*
 * Checks how a two-colour gradient is cut into strips, by comparing the list from gradient_bands
 * with worked numbers. The expected values follow one pattern: band i starts at trunc(i * length /
 * 80), ends one pixel past the start of the next band, and takes its colour at f = i / 80 with
 * each channel truncated. A size or colour that cannot be used gives an empty list.
 */
#include <gtest/gtest.h>

#include "app/gradient.h"
#include "tests/support/test_env.h"

TEST(Gradient, FeaturedColoursNeverReachTheSecondColour) {
  const auto bands = gradient_bands(400, 700, "#2d0b5e", "#a3195b");
  ASSERT_EQ(bands.size(), 80u);
  EXPECT_EQ(bands.front().color, "#2d0b5e");
  EXPECT_EQ(bands[40].color, "#68125c");     // blue falls: trunc(94 - 1.5) = 92
  EXPECT_EQ(bands.back().color, "#a1185b");  // f = 79/80, never "#a3195b"
}

TEST(Gradient, VerticalBandsReachOnePixelIntoTheNext) {
  const auto bands = gradient_bands(400, 700, "#000000", "#FFFFFF");
  ASSERT_EQ(bands.size(), 80u);
  // At a height of 700 a band is 8.75 px: band 1 starts at trunc(8.75) = 8 and ends at trunc(17.5)
  // + 1 = 18.
  EXPECT_EQ(bands[0], (GradientBand{0, 0, 400, 9, "#000000"}));
  EXPECT_EQ(bands[1], (GradientBand{0, 8, 400, 18, "#030303"}));
  EXPECT_EQ(bands[2], (GradientBand{0, 17, 400, 27, "#060606"}));
  EXPECT_EQ(bands[79], (GradientBand{0, 691, 400, 701, "#fbfbfb"}));
  for (size_t i = 1; i < bands.size(); ++i) EXPECT_EQ(bands[i].y0 + 1, bands[i - 1].y1) << "band " << i;
}

TEST(Gradient, HorizontalBandsSpanTheHeight) {
  const auto bands = gradient_bands(160, 50, "#ff0000", "#000000", Qt::Horizontal);
  ASSERT_EQ(bands.size(), 80u);
  EXPECT_EQ(bands[0], (GradientBand{0, 0, 3, 50, "#ff0000"}));
  EXPECT_EQ(bands[1], (GradientBand{2, 0, 5, 50, "#fb0000"}));  // trunc(255 - 3.1875)
  EXPECT_EQ(bands[79], (GradientBand{158, 0, 161, 50, "#030000"}));
}

TEST(Gradient, TinyCanvasStillGetsEightyBands) {
  const auto bands = gradient_bands(1, 1, "#000000", "#ffffff");
  ASSERT_EQ(bands.size(), 80u);
  EXPECT_EQ(bands[0], (GradientBand{0, 0, 1, 1, "#000000"}));
  // trunc(79 / 80) = 0 and trunc(80 / 80) + 1 = 2, so the last band runs past the 1 px canvas.
  EXPECT_EQ(bands[79], (GradientBand{0, 0, 1, 2, "#fbfbfb"}));
}

TEST(Gradient, NothingForAnEmptySizeOrAnUnreadableColour) {
  // Length alone does not make a colour readable: "#12345g" and "#+12345" have the right seven
  // characters and are still refused.
  struct Case {
    int w, h;
    const char* c1;
    const char* c2;
  } cases[] = {
      {0, 700, "#000000", "#ffffff"},   {400, 0, "#000000", "#ffffff"}, {-5, 10, "#000000", "#ffffff"},
      {400, 700, "#00000", "#ffffff"},  {400, 700, "#000000", "white"}, {400, 700, "#ffffff12", "#000000"},
      {400, 700, "#12345g", "#000000"}, {400, 700, "", "#000000"},      {400, 700, "000000a", "#000000"},
      {400, 700, "#000000", "#+12345"},
  };
  for (const Case& c : cases)
    EXPECT_TRUE(gradient_bands(c.w, c.h, c.c1, c.c2).empty())
        << c.w << "x" << c.h << " " << c.c1 << " " << c.c2;
}
