// The home page: the featured panel and the six tiles, their drawings,
// highlights and presses. The page alone on a test context; on the whole
// window for what the shell does with it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QEnterEvent>
#include <QImage>
#include <QPixmap>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>

#include "app/app.h"
#include "app/home_page.h"
#include "app/item_canvas.h"
#include "app/palette.h"
#include "app/shell.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_context.h"
#include "tests/support/test_env.h"

using namespace pal;

namespace {

// The page alone, filling a window the size of the page area at the
// default window size.
struct Home : ::testing::Test {
  // The context owns the window, and the page is a child of that window. The pointers below own
  // nothing and are valid as long as the context lives.
  TestContext tc;
  HomePage* page = nullptr;
  ItemCanvas* feat = nullptr;
  QList<ItemCanvas*> tiles;  // row by row

  void SetUp() override {
    auto* col = new QVBoxLayout(&tc.window);
    col->setContentsMargins(0, 0, 0, 0);
    page = new HomePage(HomePage::Services::of(*tc), &tc.window);
    col->addWidget(page);
    tc.window.resize(1440, 770);
    tc.window.show();
    // The layout has to run before the tiles are sorted, since the order is read from their
    // positions.
    QApplication::processEvents();
    feat = page->findChild<ItemCanvas*>("home_featured");
    ASSERT_NE(feat, nullptr);
    // Three tiles lead to the songs page and share its name: the order is
    // read from where they stand.
    for (ItemCanvas* cv : page->findChildren<ItemCanvas*>())
      if (cv->objectName().startsWith("home_tile_")) tiles.append(cv);
    // Compares y first and x second, so a tile further right in the same row comes before the
    // whole next row.
    std::sort(tiles.begin(), tiles.end(), [](ItemCanvas* a, ItemCanvas* b) {
      return std::pair(a->y(), a->x()) < std::pair(b->y(), b->x());
    });
    // The tests walk this list in step with TILES by index, so a missing or extra tile must stop
    // them here.
    ASSERT_EQ(tiles.size(), 6);
  }
};

// What an item looks like, without its id.
QString look(const CanvasItem& it) {
  // A tile that is highlighted and then restored can hold items with new ids, which is why the id
  // is left out. The opacity is listed beside the fill because an item stores it separately.
  QStringList pts;
  for (const QPointF& p : it.points) pts << QString("%1,%2").arg(p.x()).arg(p.y());
  return QString("%1 [%2] fill=%3 op=%4 out=%5 text=%6 font=%7 anchor=%8 tags=%9")
      .arg(int(it.kind))
      .arg(pts.join(' '), it.fill)
      .arg(it.fill_opacity)
      .arg(it.outline, it.text, it.font.key())
      .arg(int(it.anchor))
      .arg(it.tags.join(','));
}
// The order of the items is the order of drawing, so comparing two of these lists also catches
// items that have changed places.
QStringList looks(const ItemCanvas* cv) {
  QStringList out;
  for (const CanvasItem& it : cv->items()) out << look(it);
  return out;
}

// A highlighted tile holds the same text twice, once plain and once tagged "hl"; the flag says
// which one is wanted. The result is null if there is none, and it points into the canvas's own
// list, so use it before the canvas is redrawn.
const CanvasItem* text_item(const ItemCanvas* cv, const QString& text, bool highlight = false) {
  for (const CanvasItem& it : cv->items())
    if (it.kind == CanvasItem::Kind::Text && it.text == text && it.has_tag("hl") == highlight) return &it;
  return nullptr;
}

// Sent straight to the widget, so that the highlight does not depend on where the real pointer is.
void enter(QWidget* w) {
  QEnterEvent e(QPointF(5, 5), QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)));
  QApplication::sendEvent(w, &e);
}
void leave(QWidget* w) {
  QEvent e(QEvent::Leave);
  QApplication::sendEvent(w, &e);
}

struct TileSpec {
  const char* label;
  const char* icon;
  const char* color1;
  const char* key;
};
// Must stay in the order of the tiles on the page, row by row, because both lists are read with
// the same index.
const TileSpec TILES[] = {
    {"CHANSON", "♪", "#0a5c57", "songs"},     {"GENRE", "🎭", "#b86e00", "songs"},
    {"HD", "▣", "#4a1a9e", "player"},         {"LANGUE", "💬", "#065f3e", "songs"},
    {"FAVORIS", "♥", "#8b0c22", "favorites"}, {"PARAMÈTRES", "⚙", "#1a1a2e", "settings"},
};

}  // namespace

TEST_F(Home, FeaturedPanelDrawing) {
  ItemCanvas* cv = feat;
  EXPECT_EQ(cv->background(), "#1e0533");
  cv->resize(400, 700);  // redrawn at once
  const auto& items = cv->items();
  ASSERT_EQ(items.size(), 86u);  // 80 bands, 3 discs, 3 texts
  // With 700 px for 80 bands, each is 8.75 px high. Band i starts at i * 8.75 rounded down and
  // ends one pixel past the start of the next: band 1 runs from 8 to 17 + 1 = 18, band 2 from 17
  // to 26 + 1 = 27. The shared pixel keeps rounding from leaving gaps.
  auto band = [&](int i) { return std::make_pair(items[i].points[0], items[i].points[1]); };
  EXPECT_EQ(band(0), std::make_pair(QPointF(0, 0), QPointF(400, 9)));
  EXPECT_EQ(band(1), std::make_pair(QPointF(0, 8), QPointF(400, 18)));
  EXPECT_EQ(band(2), std::make_pair(QPointF(0, 17), QPointF(400, 27)));
  EXPECT_EQ(items[0].fill, "#2d0b5e");
  EXPECT_EQ(items[79].fill, "#a1185b");
  for (int i = 0; i < 80; ++i) EXPECT_TRUE(items[i].outline.isEmpty());

  // Two corners and an alpha out of 255 for each disc, in drawing order: 0x12 is 18, an opacity of
  // about 0.07. Two discs reach past the panel's edges. The last is 70 px wide and centred on
  // (345, 65), where the microphone is drawn.
  struct Disc {
    QPointF a, b;
    int alpha;
  } discs[] = {{{-80, 270}, {160, 510}, 0x12}, {{140, -40}, {380, 220}, 0x0e}, {{310, 30}, {380, 100}, 0x22}};
  std::vector<const CanvasItem*> ovals;
  for (const CanvasItem& it : items)
    if (it.kind == CanvasItem::Kind::Oval) ovals.push_back(&it);
  ASSERT_EQ(ovals.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ovals[i]->points[0], discs[i].a) << i;
    EXPECT_EQ(ovals[i]->points[1], discs[i].b) << i;
    // Compared as colours, so any spelling of white will do. The transparency is not in the fill
    // here but in fill_opacity, checked on its own.
    EXPECT_EQ(QColor(ovals[i]->fill), QColor("white")) << i;
    EXPECT_DOUBLE_EQ(ovals[i]->fill_opacity, discs[i].alpha / 255.0) << i;
    EXPECT_TRUE(ovals[i]->outline.isEmpty());
  }

  const CanvasItem* artiste = text_item(cv, "ARTISTE");
  ASSERT_TRUE(artiste);
  EXPECT_EQ(artiste->points[0], QPointF(36, 540));
  EXPECT_EQ(artiste->anchor, CanvasItem::Anchor::SW);
  EXPECT_EQ(artiste->font.family(), "Helvetica");
  EXPECT_EQ(artiste->font.pointSize(), 32);
  EXPECT_TRUE(artiste->font.bold());
  EXPECT_EQ(QColor(artiste->fill), QColor(255, 255, 255));

  const CanvasItem* line = text_item(cv, "TROUVEZ VOTRE CHANSON ICI");
  ASSERT_TRUE(line);
  EXPECT_EQ(line->points[0], QPointF(36, 580));
  EXPECT_EQ(line->anchor, CanvasItem::Anchor::SW);
  // For texts the alpha is part of the colour: 153 of 255 is 60 % white.
  EXPECT_EQ(QColor(line->fill), QColor(255, 255, 255, 153));

  const CanvasItem* mic = text_item(cv, "🎤");
  ASSERT_TRUE(mic);
  EXPECT_EQ(mic->points[0], QPointF(345, 65));
  EXPECT_EQ(mic->anchor, CanvasItem::Anchor::Center);
  EXPECT_EQ(mic->font.family(), "Arial");
  EXPECT_EQ(mic->font.pointSize(), 22);
  EXPECT_EQ(&items.back(), mic);  // drawn last, over its disc
}

TEST_F(Home, TilesInTwoRowsOfThreeWithTheirColoursAndTexts) {
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(TILES[i].label);
    ItemCanvas* cv = tiles[i];
    EXPECT_EQ(cv->background(), TILES[i].color1);
    EXPECT_EQ(cv->cursor().shape(), Qt::PointingHandCursor);
    // 80 bands, then the icon and the label, so the icon has index 80.
    ASSERT_EQ(cv->items().size(), 82u);
    EXPECT_EQ(cv->items()[0].fill, TILES[i].color1);
    // The last band also gets the extra overlapping pixel, so it ends one pixel below the tile.
    EXPECT_EQ(cv->items()[79].points[1].y(), cv->height() + 1);
    const int w = cv->width(), h = cv->height();
    const CanvasItem* icon = text_item(cv, QString::fromUtf8(TILES[i].icon));
    const CanvasItem* label = text_item(cv, QString::fromUtf8(TILES[i].label));
    ASSERT_TRUE(icon && label);
    // Whole-number division, as the sizes are ints: a width of 355 puts the texts at x = 177, not
    // 177.5.
    EXPECT_EQ(icon->points[0], QPointF(w / 2, h / 2 - 20));
    EXPECT_EQ(icon->font.pointSize(), 28);
    EXPECT_EQ(QColor(icon->fill), QColor(255, 255, 255));
    EXPECT_EQ(label->points[0], QPointF(w / 2, h / 2 + 24));
    EXPECT_TRUE(label->font.bold());
    // An alpha of 204 is 80 % white, which leaves room for the highlight to brighten the label.
    EXPECT_EQ(QColor(label->fill), QColor(255, 255, 255, 204));
  }
  // Row by row, equal shares, 3 px around each tile.
  const QRect first = tiles[0]->geometry();
  for (int i = 0; i < 6; ++i) {
    const QRect g = tiles[i]->geometry();
    // The layout cannot always share out the pixels evenly, so sizes may differ by 1 and
    // positions, where the differences add up, by 2. The step from tile to tile is the width plus
    // 6, the 3 px margins of two neighbours: i = 4 is column 1 of row 1.
    EXPECT_NEAR(g.width(), first.width(), 1) << i;
    EXPECT_NEAR(g.height(), first.height(), 1) << i;
    EXPECT_NEAR(g.x(), first.x() + (i % 3) * (first.width() + 6), 2) << i;
    EXPECT_NEAR(g.y(), first.y() + (i / 3) * (first.height() + 6), 2) << i;
  }
  EXPECT_EQ(first.topLeft(), QPoint(3, 3));
  // The featured panel spans the page's height and is about one column wide.
  EXPECT_EQ(feat->height(), page->height());
  // Four columns share the 1440 px, about 360 each, which leaves about 354 for a tile inside its
  // margins.
  EXPECT_NEAR(feat->width(), first.width() + 6, 3);
}

TEST_F(Home, EachControlLeadsToItsPageWithOnePress) {
  QStringList want;
  for (int i = 0; i < 6; ++i) {
    // Only a press is sent, with no release, so the page must open on the press. The whole list is
    // compared, which also catches a press that asks for two pages.
    QTest::mousePress(tiles[i], Qt::LeftButton, {}, QPoint(10, 10));
    want << TILES[i].key;
    EXPECT_EQ(tc.pages, want) << TILES[i].label;
  }
  QTest::mousePress(feat, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(tc.pages.last(), "wheel");
  EXPECT_EQ(tc.pages.count("songs"), 3);

  // Cleared so that an empty list proves that the right button opens nothing.
  tc.pages.clear();
  QTest::mousePress(tiles[4], Qt::RightButton, {}, QPoint(10, 10));
  QTest::mousePress(feat, Qt::RightButton, {}, QPoint(10, 10));
  EXPECT_TRUE(tc.pages.isEmpty());
}

TEST_F(Home, PagePaintsItsOwnBackground) {
  EXPECT_EQ(page->objectName(), "page_home");
  // The grid's 3 px edge shows the page itself.
  const QImage shot = page->grab().toImage();
  // Two pixels to the left of the tile is inside its 3 px margin, where nothing covers the page.
  const QPoint edge = tiles[0]->mapTo(page, QPoint(-2, 10));
  // The grabbed image is in device pixels while the point is in logical ones: with a ratio of 2,
  // the point (1, 13) is read at pixel (2, 26).
  EXPECT_EQ(shot.pixelColor(edge * shot.devicePixelRatio()).name(), BG);
}

TEST_F(Home, HighlightComesOnEnterAndGoesOnLeave) {
  for (int i = 0; i < 6; ++i) {
    SCOPED_TRACE(TILES[i].label);
    ItemCanvas* cv = tiles[i];
    const QStringList before = looks(cv);
    enter(cv);
    const auto hl = cv->with_tag("hl");
    ASSERT_EQ(hl.size(), 3u);
    EXPECT_EQ(cv->items().size(), 85u);
    EXPECT_EQ(hl[0]->kind, CanvasItem::Kind::Rect);
    EXPECT_EQ(hl[0]->points[0], QPointF(0, 0));
    EXPECT_EQ(hl[0]->points[1], QPointF(cv->width(), cv->height()));
    // 0x18 is 24, so the white veil has an opacity of about 0.09.
    EXPECT_DOUBLE_EQ(hl[0]->fill_opacity, 0x18 / 255.0);
    EXPECT_TRUE(hl[0]->outline.isEmpty());
    const CanvasItem* label = text_item(cv, QString::fromUtf8(TILES[i].label), true);
    const CanvasItem* icon = text_item(cv, QString::fromUtf8(TILES[i].icon), true);
    ASSERT_TRUE(label && icon);
    EXPECT_EQ(QColor(label->fill), QColor(255, 255, 255));  // full white over the dimmer label
    EXPECT_EQ(label->points, text_item(cv, QString::fromUtf8(TILES[i].label))->points);
    EXPECT_EQ(icon->points, text_item(cv, QString::fromUtf8(TILES[i].icon))->points);
    leave(cv);
    // Leaving must remove exactly the three added items: the rest keeps its looks and its order.
    EXPECT_EQ(looks(cv), before);
  }
}

TEST_F(Home, ResizeRedrawsFromScratchAndDropsTheHighlight) {
  ItemCanvas* tile = tiles[2];
  enter(tile);
  ASSERT_EQ(tile->with_tag("hl").size(), 3u);
  const QSize tile_before = tile->size(), feat_before = feat->size();

  tc.window.resize(1280, 650);
  QApplication::processEvents();
  // Without a real change of size there might be no redraw, and the checks below would prove
  // nothing.
  ASSERT_NE(tile->size(), tile_before);
  ASSERT_NE(feat->size(), feat_before);

  // No leave event was sent: the highlight goes because the redraw clears the whole canvas.
  EXPECT_TRUE(tile->with_tag("hl").empty());
  for (ItemCanvas* cv : std::as_const(tiles)) {
    ASSERT_EQ(cv->items().size(), 82u);
    EXPECT_EQ(cv->items()[0].points[1].x(), cv->width());
    EXPECT_EQ(cv->items()[79].points[1].y(), cv->height() + 1);
    // Item 80 is the tile's icon, the first after bands 0 to 79. Looking it up by its own text
    // lets one loop serve all the tiles.
    EXPECT_EQ(text_item(cv, cv->items()[80].text)->points[0],
              QPointF(cv->width() / 2, cv->height() / 2 - 20));
  }
  ASSERT_EQ(feat->items().size(), 86u);
  EXPECT_EQ(feat->items()[79].points[1], QPointF(feat->width(), feat->height() + 1));
  EXPECT_EQ(text_item(feat, "🎤")->points[0], QPointF(feat->width() - 55, 65));

  enter(tile);  // the highlight returns on the next entry
  EXPECT_EQ(tile->with_tag("hl").size(), 3u);
  EXPECT_EQ(tile->with_tag("hl")[0]->points[1], QPointF(tile->width(), tile->height()));
}

TEST_F(Home, MakeGradientLeavesTheCanvasAloneWhenItCannotDraw) {
  ItemCanvas cv;
  // The oval is a witness: make_gradient clears the canvas before drawing, so the four calls below
  // must give up before that point. They have no width, no height, a start colour of five digits
  // and an end colour of eight.
  cv.create_oval(1, 2, 3, 4, {.fill = "#123456", .tags = {"keep"}});
  const QStringList before = looks(&cv);
  HomePage::make_gradient(&cv, 0, 100, "#000000", "#ffffff");
  HomePage::make_gradient(&cv, 100, 0, "#000000", "#ffffff");
  HomePage::make_gradient(&cv, 100, 100, "#00000", "#ffffff");
  HomePage::make_gradient(&cv, 100, 100, "#000000", "#ffffff80");
  EXPECT_EQ(looks(&cv), before);

  HomePage::make_gradient(&cv, 160, 40, "#000000", "#ffffff", Qt::Horizontal);
  ASSERT_EQ(cv.items().size(), 80u);  // cleared first
  // 160 px for 80 bands is 2 px each: band 1 starts at x = 2 and ends at 4 + 1 = 5, over the full
  // height of 40.
  EXPECT_EQ(cv.items()[1].points[0], QPointF(2, 0));
  EXPECT_EQ(cv.items()[1].points[1], QPointF(5, 40));
}

// In the window: the first page shown, and a press shows the tile's page.
TEST(HomeInApp, FirstPageShownAndATileShowsItsPage) {
  // The dialogs and the window are declared before the App that uses them, so they are destroyed
  // after it.
  ScriptedDialogs dialogs;
  QWidget root;
  AppOptions o;
  o.dialogs = &dialogs;
  o.seed = 3;
  // A data file of its own, so that nothing saved by another test shows up here.
  o.data_file = (test_home() + "/home_data.json").toStdString();
  App app(&root, o);
  root.show();
  QApplication::processEvents();
  auto* home = root.findChild<QWidget*>("page_home");
  ASSERT_NE(home, nullptr);
  EXPECT_TRUE(home->isVisible());
  EXPECT_EQ(app.ctx().shell().current_page(), "home");
  auto* tile = home->findChild<ItemCanvas*>("home_tile_favorites");
  ASSERT_NE(tile, nullptr);
  QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_EQ(app.ctx().shell().current_page(), "favorites");
  EXPECT_FALSE(home->isVisible());
  EXPECT_TRUE(root.findChild<QWidget*>("page_favorites")->isVisible());
  // The press above has hidden the home page, so it is shown again before its featured panel is
  // pressed.
  app.ctx().shell().show_page("home");
  QTest::mousePress(home->findChild<ItemCanvas*>("home_featured"), Qt::LeftButton, {}, QPoint(10, 10));
  EXPECT_TRUE(root.findChild<QWidget*>("page_wheel")->isVisible());
}
