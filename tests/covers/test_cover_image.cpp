// Cover picture processing and the answer readers, without the network.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <cstdlib>

#include "covers/cover_image.h"
#include "covers/sources.h"
#include "tests/support/test_env.h"

namespace {

// VOXARIA_FIXTURES must be a string literal, as it is joined to "/covers/" at compile time.
QString fixture(const char* name) { return QStringLiteral(VOXARIA_FIXTURES "/covers/") + name; }

// A failed open is reported but does not stop the test: the caller then gets an empty array, which
// make_cover must refuse.
QByteArray file_bytes(const QString& path) {
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
  return f.readAll();
}

// A quality of -1 leaves the choice to Qt; for PNG a higher value means less compression, hence a
// faster save.
QByteArray encode(const QImage& img, const char* format, int quality = -1) {
  QByteArray out;
  QBuffer buf(&out);
  buf.open(QIODevice::WriteOnly);
  EXPECT_TRUE(img.save(&buf, format, quality));
  return out;
}

// Largest difference over the RGB channels of two same-size pictures.
int max_rgb_diff(const QImage& a, const QImage& b) {
  // Three bytes per pixel on both sides, so alpha is left out and the rounded corners cannot count
  // as a difference.
  const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
  // The loops below index both pictures by the first one's size, so callers must pass equal sizes.
  EXPECT_EQ(x.size(), y.size());
  int worst = 0;
  // Rows are fetched one by one because Qt pads them to four bytes: 110 pixels are 330 bytes of
  // colour in a 332-byte row.
  for (int row = 0; row < x.height(); ++row)
    for (int i = 0; i < x.width() * 3; ++i)
      worst = std::max(worst, std::abs(int(x.constScanLine(row)[i]) - int(y.constScanLine(row)[i])));
  return worst;
}

}  // namespace

TEST(CoverImage, LanczosMatchesReferenceLibrary) {
  // One picture shrinks across and stretches down, the other the reverse;
  // the wide one has an alpha channel that must simply be dropped.
  for (const char* name : {"wide", "tall"}) {
    SCOPED_TRACE(name);
    const QImage src(fixture((std::string("src_") + name + ".png").c_str()));
    const QImage ref(fixture((std::string("lanczos_") + name + ".png").c_str()));
    ASSERT_FALSE(src.isNull());
    ASSERT_EQ(ref.size(), QSize(110, 110));

    // make_cover gets the encoded file, so decoding is tested along with scaling; `src` above just
    // proves that the fixture is a readable picture.
    const auto cover = make_cover(file_bytes(fixture((std::string("src_") + name + ".png").c_str())));
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->size(), QSize(110, 110));
    EXPECT_EQ(cover->format(), QImage::Format_RGBA8888);
    // Two levels out of 255 leave room for different rounding in the two scalers.
    EXPECT_LE(max_rgb_diff(*cover, ref), 2);
  }
}

TEST(CoverImage, CornersFollowTheRoundedRectangle) {
  const QImage ref = QImage(fixture("mask.png")).convertToFormat(QImage::Format_Grayscale8);
  ASSERT_EQ(ref.size(), QSize(110, 110));
  // The mask carries its coverage as an opaque grey level, since whole colours are compared with
  // the grey reference.
  const QImage mask = rounded_mask(110, 10);
  // Counting gives one failure with a total instead of up to 12 100 separate ones.
  int wrong = 0;
  for (int y = 0; y < 110; ++y)
    for (int x = 0; x < 110; ++x) wrong += mask.pixelColor(x, y) != ref.pixelColor(x, y);
  EXPECT_EQ(wrong, 0);

  // Any size and aspect ends 110 x 110 with that alpha; colour kept.
  QImage strip(700, 9, QImage::Format_RGB32);
  // A new QImage has undefined pixels, so the colour check needs this fill.
  strip.fill(QColor(10, 120, 230));
  const auto cover = make_cover(encode(strip, "PNG"));
  ASSERT_TRUE(cover);
  ASSERT_EQ(cover->size(), QSize(110, 110));
  for (int y = 0; y < 110; ++y)
    for (int x = 0; x < 110; ++x) {
      const QColor c = cover->pixelColor(x, y);
      // The grey level of the reference is the alpha expected at the same place.
      ASSERT_EQ(c.alpha(), qGray(ref.pixel(x, y))) << x << "," << y;
      // A fully transparent pixel shows no colour, so none is required of it.
      if (!c.alpha()) continue;
      ASSERT_NEAR(c.red(), 10, 1);
      ASSERT_NEAR(c.green(), 120, 1);
      ASSERT_NEAR(c.blue(), 230, 1);
    }
}

TEST(CoverImage, RefusesWhatIsNotAUsablePicture) {
  QImage huge(6000, 5000, QImage::Format_Grayscale8);  // 30 megapixels: refused from its header
  huge.fill(0);
  const QByteArray png = encode(QImage(40, 30, QImage::Format_RGB32), "PNG");
  const struct {
    const char* what;
    QByteArray bytes;
  } cases[] = {
      {"empty", QByteArray()},
      {"text", QByteArray("<html>no picture here</html>")},
      {"cut short", png.left(png.size() / 3)},
      {"over 25 megapixels", encode(huge, "PNG", 90)},  // 90: fast compression
  };
  for (const auto& c : cases) EXPECT_FALSE(make_cover(c.bytes)) << c.what;
  // The counter-check: a tiny but valid picture passes, so the refusals above are not due to small
  // size.
  EXPECT_TRUE(make_cover(encode(QImage(5, 5, QImage::Format_RGB32), "JPEG")));
}

TEST(CoverAnswers, DeezerFields) {
  const struct {
    const char* body;
    const char* url;  // null: nothing
  } cases[] = {
      {R"({"data":[{"album":{"cover_medium":"https://x/a.jpg"}},{"album":{"cover_medium":"https://x/b"}}]})",
       "https://x/a.jpg"},
      {R"({"data":[]})", nullptr},
      {R"({"data":[{"album":{"cover_medium":""}}]})", nullptr},
      {R"({"data":[{"album":{}}]})", nullptr},
      {R"({"data":[{"title":"x"}]})", nullptr},
      {R"({"data":[{"album":{"cover_medium":7}}]})", nullptr},
      {R"({"data":{"album":{"cover_medium":"https://x/a"}}})", nullptr},
      {R"({"error":{"code":4}})", nullptr},
      {R"([1,2])", nullptr},
      {"not json", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = deezer_cover_url(QByteArray(c.body));
    // The marker keeps "no address" apart from an empty one: a reader that returned "" for the
    // empty cover_medium would fail here.
    EXPECT_EQ(got.value_or("<nothing>"), c.url ? c.url : "<nothing>") << c.body;
  }
}

TEST(CoverAnswers, LastfmFields) {
  const struct {
    const char* body;
    const char* url;
  } cases[] = {
      {R"({"results":{"trackmatches":{"track":[{"image":[{"#text":"https://s/1"},{"#text":"https://l/4"}]}]}}})",
       "https://l/4"},
      {R"({"results":{"trackmatches":{"track":[]}}})", nullptr},
      {R"({"results":{"trackmatches":{"track":[{"image":[]}]}}})", nullptr},
      {R"({"results":{"trackmatches":{"track":[{"image":[{"#text":"https://s/1"},{"#text":""}]}]}}})",
       nullptr},
      {R"({"results":{"trackmatches":{"track":[{"name":"x"}]}}})", nullptr},
      {R"({"results":{"trackmatches":{}}})", nullptr},
      {R"({"error":10,"message":"Invalid API key"})", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    const auto got = lastfm_cover_url(QByteArray(c.body));
    EXPECT_EQ(got.value_or("<nothing>"), c.url ? c.url : "<nothing>") << c.body;
  }
}

TEST(CoverAnswers, PercentEncodingAndKeyShape) {
  EXPECT_EQ(percent_encode("AC/DC Highway to Hell"), "AC/DC%20Highway%20to%20Hell");
  // Encoding works on UTF-8 bytes, so é becomes the two escapes C3 and A9; the slash stays as it
  // is.
  EXPECT_EQ(percent_encode("Céline L'été"), "C%C3%A9line%20L%27%C3%A9t%C3%A9");
  EXPECT_EQ(percent_encode("a-b.c_d~e&f=g+h?i#j%"), "a-b.c_d~e%26f%3Dg%2Bh%3Fi%23j%25");

  EXPECT_TRUE(lastfm_key_ok("0123456789abcdef0123456789abcdef"));
  // In turn: empty, 31 digits, upper case, a final letter that is not hexadecimal, and 33 digits.
  for (const char* bad : {"", "0123456789abcdef0123456789abcde", "0123456789ABCDEF0123456789ABCDEF",
                          "0123456789abcdef0123456789abcdeg", "0123456789abcdef0123456789abcdef0"})
    EXPECT_FALSE(lastfm_key_ok(bad)) << bad;
}
