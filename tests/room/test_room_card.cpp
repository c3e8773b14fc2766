// The room's card drawn for real at a TV's sizes: the guests' code read back
// by zbarimg, the singer's name measured in painted pixels, the host's
// message kept plain, long texts kept in their place, and repaints only on
// a change. Screenshots land in build/screen_shots/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPaintEvent>
#include <QProcess>
#include <QRegion>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdlib>

#include "room/room_card.h"

namespace {

const QString URL = QStringLiteral("http://192.168.1.42:8080/?t=Xq7pL2vR9sKd");

RoomCardView next_view() {
  return {.next = RoomCardView::Singer{"Julie", "Les Champs-Élysées", "Joe Dassin"},
          .countdown_s = 10,
          .later = {"Marc", "Sophie", "Léa"},
          .guests_url = URL,
          .message = "Bon anniversaire Camille !"};
}

QImage render(const RoomCardView& view, QSize size = {1920, 1080}) {
  RoomCard card;
  card.resize(size);
  card.set_view(view);
  QImage img(size, QImage::Format_RGB32);
  card.render(&img);
  return img;
}

// The smallest rectangle holding every pixel that differs (empty: none).
// A shade's difference does not count: the same text drawn twice may differ
// on its edges by that much (the glyph cache's first drawing and the next).
QRect diff_box(const QImage& a, const QImage& b) {
  QRect box;
  for (int y = 0; y < a.height(); ++y) {
    const auto* ra = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* rb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const int d = std::max({std::abs(qRed(ra[x]) - qRed(rb[x])), std::abs(qGreen(ra[x]) - qGreen(rb[x])),
                              std::abs(qBlue(ra[x]) - qBlue(rb[x]))});
      if (d > 48) box |= QRect(x, y, 1, 1);
    }
  }
  return box;
}
bool same(const QImage& a, const QImage& b) { return a.size() == b.size() && diff_box(a, b).isEmpty(); }

QString shot(const QImage& img, const QString& name) {
  const QString dir = qEnvironmentVariable("VOXARIA_RESOURCE_DIR", QDir::tempPath()) + "/screen_shots";
  QDir().mkpath(dir);
  QString file = QStringLiteral("%1/room_card_%2.png").arg(dir, name);
  EXPECT_TRUE(img.save(file));
  return file;
}

// What zbarimg reads in the picture: the QR codes' texts, one a line.
QString scan(const QString& png) {
  QProcess zbar;
  zbar.start("zbarimg", {"--quiet", "--raw", "-Sdisable", "-Sqrcode.enable", png});
  EXPECT_TRUE(zbar.waitForFinished(60000));
  return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
}

}  // namespace

TEST(RoomCard, TheGuestsCodeReadsBackAsTheAddressInEveryLayoutThatShowsIt) {
  RoomCardView empty = next_view();
  empty.next.reset();
  empty.countdown_s.reset();
  empty.later.clear();
  const struct {
    const char* name;
    RoomCardView view;
    QSize size;
  } cases[] = {
      {"next_guests_1080", next_view(), {1920, 1080}}, {"empty_guests_1080", empty, {1920, 1080}},
      {"next_guests_900", next_view(), {1440, 900}},   {"next_guests_720", next_view(), {1280, 720}},
      {"empty_guests_720", empty, {1280, 720}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(scan(shot(render(c.view, c.size), c.name)), URL);
  }
  RoomCardView idle = empty;
  idle.guests_url.clear();
  idle.message.clear();
  EXPECT_EQ(scan(shot(render(idle), "idle_1080")), QString());
  RoomCardView no_guests = next_view();
  no_guests.guests_url.clear();
  no_guests.later = {"Marc"};
  no_guests.countdown_s.reset();
  EXPECT_EQ(scan(shot(render(no_guests), "next_no_guests_1080")), QString());
}

TEST(RoomCard, TheSingersNameIsPaintedAtLeast72PixelsTallAt1080Lines) {
  RoomCardView with = next_view(), without = next_view();
  // A capital's height: what the eye reads from across the room.
  with.next->singer = "H";
  without.next->singer = "";
  const QRect box = diff_box(render(with), render(without));
  ASSERT_FALSE(box.isEmpty());
  EXPECT_GE(box.height(), 72);
}

TEST(RoomCard, TheMessageIsPlainTextWithoutItsControlCharacters) {
  auto with_message = [](const QString& m) {
    RoomCardView v = next_view();
    v.message = m;
    return render(v);
  };
  const struct {
    QString typed, shown;
  } cases[] = {
      {"<b>Salut</b>\u0007", "<b>Salut</b>"},
      {"\u0001Bonne\tsoirée\nà tous\u001b", "Bonne soirée à tous"},
      {"  \u0007  ", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed.toStdString());
    EXPECT_TRUE(same(with_message(c.typed), with_message(c.shown)));
  }
  // The tags show as their own characters: far wider than the word alone
  // (read as markup, the word would be all there is).
  // (Against a message of one dot: no message at all lays the card out
  // otherwise.)
  const QImage dot = with_message(".");
  const QRect tagged = diff_box(with_message("<b>Salut</b>"), dot);
  const QRect word = diff_box(with_message("Salut"), dot);
  EXPECT_GT(tagged.width(), word.width() + word.width() / 2);
}

TEST(RoomCard, LongTextsAreElidedWithinTheirPlace) {
  const QString longest(300, u'W');
  const RoomCardView base = next_view();
  const QImage shown = render(base);
  const QSize size = shown.size();
  // The guests' code takes the right third: nothing may run into it.
  const int code_left = size.width() * 2 / 3;
  for (auto field :
       {&RoomCardView::Singer::singer, &RoomCardView::Singer::title, &RoomCardView::Singer::artist}) {
    RoomCardView v = base;
    (*v.next).*field = longest;
    const QRect box = diff_box(render(v), shown);
    EXPECT_FALSE(box.isEmpty());
    EXPECT_LT(box.right(), code_left);
  }
  RoomCardView later = base;
  later.later = {longest, longest, longest};
  const QRect later_box = diff_box(render(later), shown);
  EXPECT_FALSE(later_box.isEmpty());
  EXPECT_LT(later_box.right(), code_left);
  // Only the first three singers after the next one show.
  RoomCardView more = base;
  more.later << "Paul"
             << "Zoé";
  EXPECT_TRUE(same(render(more), shown));

  RoomCardView message = base;
  message.message = longest;
  const QRect msg_box = diff_box(render(message), shown);
  EXPECT_FALSE(msg_box.isEmpty());
  EXPECT_LT(msg_box.right(), size.width() - 64);
  EXPECT_GT(msg_box.top(), size.height() * 3 / 4);
  // Without guests the name has the width to the panel's edge, no further.
  RoomCardView wide = base;
  wide.guests_url.clear();
  const QImage wide_shown = render(wide);
  wide.next->singer = longest;
  const QRect wide_box = diff_box(render(wide), wide_shown);
  EXPECT_FALSE(wide_box.isEmpty());
  EXPECT_LT(wide_box.right(), size.width() - 64);
}

namespace {
struct PaintLog : QObject {
  QRegion painted;
  int paints = 0;
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      ++paints;
      painted |= static_cast<QPaintEvent*>(e)->region();
    }
    return false;
  }
};
}  // namespace

TEST(RoomCard, RepaintsOnlyOnAChangeAndATickOnlyItsFigure) {
  RoomCard card;
  card.resize(1920, 1080);
  card.set_view(next_view());
  card.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&card));
  QApplication::processEvents();
  PaintLog log;
  card.installEventFilter(&log);

  card.set_view(next_view());
  QApplication::processEvents();
  EXPECT_EQ(log.paints, 0);
  EXPECT_EQ(card.view(), next_view());

  const QRect ten = card.countdown_rect();
  RoomCardView tick = next_view();
  tick.countdown_s = 9;
  card.set_view(tick);
  QApplication::processEvents();
  EXPECT_GE(log.paints, 1);
  EXPECT_TRUE((ten | card.countdown_rect()).contains(log.painted.boundingRect()));

  // "Attendre": the figure goes, and only its place is painted again.
  log.painted = {};
  tick.countdown_s.reset();
  card.set_view(tick);
  QApplication::processEvents();
  EXPECT_TRUE(card.countdown_rect().isEmpty());
  EXPECT_TRUE(ten.contains(log.painted.boundingRect()));

  log.painted = {};
  tick.message = "Autre chose";
  card.set_view(tick);
  QApplication::processEvents();
  EXPECT_EQ(log.painted.boundingRect(), card.rect());
}
