/*
 * Checks the small building blocks under the pages: shared values that notify observers, the
 * lightening of colours, sliders bound to a shared value, and the canvas that keeps a list of
 * items and paints them. Values and bindings are judged by how often their callbacks run and what
 * they receive. The canvas is judged by its item list and, for turned text, by the pixels it
 * paints. Each test builds its own objects, so they share no state.
 */
#include <gtest/gtest.h>

#include <QPainter>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <memory>

#include "app/bind.h"
#include "app/colors.h"
#include "app/item_canvas.h"
#include "core/shared_value.h"

TEST(SharedValue, ObserversRunOnEveryWriteEvenWithoutChange) {
  SharedInt v{5};
  std::vector<int> seen;
  v.observe([&](int x) { seen.push_back(x); });
  v.set(5);
  v.set(6);
  v.set(6);
  // Three writes give three entries, so observe itself does not call the new observer with the
  // current value.
  EXPECT_EQ(seen, (std::vector<int>{5, 6, 6}));
}

TEST(SharedValue, ObserverMayWriteAndAddObserversWhileNotified) {
  SharedText t;
  int late_calls = 0;
  t.observe([&](const QString& s) {
    // This adds to the list of observers while a write is going through it, which must neither
    // disturb that write nor include the newcomer.
    if (s == "a") t.observe([&](const QString&) { ++late_calls; });
  });
  t.set("a");
  EXPECT_EQ(late_calls, 0);  // added during the write: runs from the next write on
  t.set("b");
  EXPECT_EQ(late_calls, 1);
}

TEST(SharedValue, AnOwnersObserverGoesWithItsOwnerAndAHandleWithUnobserve) {
  SharedInt v(0);
  int owned = 0, handled = 0;
  auto owner = std::make_unique<QObject>();
  v.observe(owner.get(), [&](int) { ++owned; });
  const int id = v.observe([&](int) { ++handled; });
  v.set(1);
  EXPECT_EQ(owned, 1);
  owner.reset();
  v.set(2);  // the owner is gone: its observer neither runs nor stays
  EXPECT_EQ(owned, 1);
  // The count shows that the observer was removed, not just skipped; the one left is the observer
  // held by its id.
  EXPECT_EQ(v.observer_count(), 1u);
  v.unobserve(id);
  v.set(3);
  EXPECT_EQ(handled, 2);
  EXPECT_EQ(v.observer_count(), 0u);
}

TEST(Colors, Lighten) {
  struct Case {
    QString in;
    int amount;
    QString out;
  } cases[] = {
      {"#e94560", 35, "#ff6883"}, {"#7C3AED", 28, "#9856ff"}, {"#ffffff", 1, "#ffffff"},  {"red", 35, "red"},
      {"#12345", 35, "#12345"},   {"#12345g", 35, "#12345g"}, {"#-12345", 35, "#-12345"},
  };
  // The amount is added to each channel and capped at 255: for "#e94560" and 35, e9 is 233 and
  // gives ff, 45 becomes 68, and 60 becomes 83. Names and malformed codes come back unchanged,
  // even "#-12345", which has the right length.
  for (const auto& c : cases) EXPECT_EQ(lighten(c.in, c.amount), c.out) << c.in.toStdString();
}

TEST(Bind, SliderFollowsProgramWritesButHandlerRunsOnlyForTheUser) {
  SharedInt v{80};
  QSlider a(Qt::Horizontal), b(Qt::Horizontal);
  a.setRange(0, 100);
  b.setRange(0, 100);
  int handler_calls = 0;
  bind_slider(&a, v, [&](int) { ++handler_calls; });
  bind_slider(&b, v);
  EXPECT_EQ(a.value(), 80);
  v.set(30);  // the program writes: both sliders follow, no handler
  EXPECT_EQ(a.value(), 30);
  EXPECT_EQ(b.value(), 30);
  EXPECT_EQ(handler_calls, 0);
  b.triggerAction(QAbstractSlider::SliderSingleStepAdd);  // the user moves b
  EXPECT_EQ(v.get(), 31);
  EXPECT_EQ(a.value(), 31);
  EXPECT_EQ(handler_calls, 0);  // a's handler is a's user's
  a.triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(handler_calls, 1);
}

TEST(ItemCanvas, TagsAndDeletion) {
  ItemCanvas c;
  c.create_rect(0, 0, 10, 10, {.fill = "white", .fill_opacity = 0.25, .tags = {"hl"}});
  c.create_oval(0, 0, 5, 5, {.fill = "#e94560"});
  c.create_text(5, 5, "x", {.angle = 90, .tags = {"hl", "label"}});
  EXPECT_EQ(c.items().size(), 3u);
  EXPECT_EQ(c.with_tag("hl").size(), 2u);
  EXPECT_DOUBLE_EQ(c.items()[0].fill_opacity, 0.25);
  // Removes each item that carries the tag, including the text that has a second one.
  c.delete_tag("hl");
  ASSERT_EQ(c.items().size(), 1u);
  EXPECT_EQ(c.items()[0].kind, CanvasItem::Kind::Oval);
  c.delete_all();
  EXPECT_TRUE(c.items().empty());
}

TEST(ItemCanvas, RotatedTextPaintsAboutItsAnchor) {
  // A long label rotated by 90° must paint in a vertical strip around its
  // anchor point, not along the horizontal.
  ItemCanvas c;
  c.resize(200, 200);
  c.set_background("#000000");
  c.create_text(100, 100, "MMMMMMMMMMMM",
                {.font = QFont("Liberation Sans", 12), .fill = "#ffffff", .angle = 90});
  QImage img(200, 200, QImage::Format_ARGB32);
  c.render(&img);
  int lit_h = 0, lit_v = 0;
  for (int i = 0; i < 200; ++i) {
    // Row 100 crosses the turned text and meets only its thickness, while the columns run along
    // it. Three columns are read because a single one could fall between the strokes.
    if (qRed(img.pixel(i, 100)) > 128) ++lit_h;
    if (qRed(img.pixel(100, i)) > 128 || qRed(img.pixel(98, i)) > 128 || qRed(img.pixel(102, i)) > 128)
      ++lit_v;
  }
  EXPECT_GT(lit_v, 20);
  EXPECT_LT(lit_h, 20);
}

TEST(ItemCanvas, SmoothTurnedLabelsDrawnInBandsLeaveNoSeam) {
  // Tall turned labels are drawn in horizontal bands; a clipped painter
  // draws each of them at once. Both must give the same pixels.
  ItemCanvas c;
  c.resize(400, 400);
  int n = 0;
  for (double angle : {63.0, 90.0, 117.5, 251.0, 300.25}) {
    c.create_text(60 + 70 * n, 200, "QUAND LA MUSIQUE EST BONNE",
                  {.font = QFont("Liberation Sans", 13, QFont::Bold), .fill = "#ffffff", .angle = angle});
    ++n;
  }
  QImage banded(400, 400, QImage::Format_ARGB32_Premultiplied), whole = banded;
  banded.fill(Qt::black);
  whole.fill(Qt::black);
  {
    QPainter p(&banded);
    c.render_items(p);
  }
  {
    QPainter p(&whole);
    // The clip covers the whole image and so cuts nothing off, but its presence is what selects
    // drawing in one go.
    p.setClipRect(whole.rect());
    c.render_items(p);
  }
  int lit = 0;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x) lit += qRed(banded.pixel(x, y)) > 128;
  // Two blank images would also be equal, so the comparison counts only if text was really
  // painted.
  EXPECT_GT(lit, 1000);
  EXPECT_TRUE(banded == whole);
}
