#include "app/home_page.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <array>

#include "app/context.h"
#include "app/gradient.h"
#include "app/item_canvas.h"
#include "app/palette.h"
#include "app/shell.h"
#include "app/widgets.h"

using namespace pal;

namespace {

// One tile of the grid. The key serves twice: it is passed to _tab on a press and forms the end of
// the canvas's object name.
struct Tile {
  const char* label;
  const char* icon;
  const char* color1;  // top
  const char* color2;  // bottom
  const char* key;     // page it leads to
};

// The resize and hover handlers keep references to these entries, so the table must stay in static
// storage. Keys repeat: three tiles share "songs", hence also one object name.
constexpr std::array<Tile, 6> TILES{{
    {"CHANSON", "♪", HOME_TEAL_TOP, HOME_TEAL, "songs"},
    {"GENRE", "🎭", HOME_AMBER_TOP, HOME_AMBER, "songs"},
    {"HD", "▣", HOME_VIOLET_TOP, PURPLE, "player"},
    {"LANGUE", "💬", HOME_GREEN_TOP, GREEN, "songs"},
    {"FAVORIS", "♥", HOME_RED_TOP, ACCENT, "favorites"},
    {"PARAMÈTRES", "⚙", BG_PANEL, HOME_SLATE, "settings"},
}};

// White shapes at partial opacity, blended over what lies beneath.
ItemStyle white_fill(int alpha, QStringList tags = {}) {
  // An alpha of 0x12 becomes 18 / 255, a veil of about 7 % white.
  return {.fill = QString::fromLatin1(WHITE), .fill_opacity = alpha / 255.0, .tags = std::move(tags)};
}

// Text has no opacity of its own on the canvas; QColor reads eight hex
// digits as alpha first, so "#ccffffff" is white at 204/255.
QString white_text(int alpha) { return QString::asprintf("#%02xffffff", alpha); }

// The toolkit may report a size of 0 before the canvas is laid out.
int or_default(int v, int fallback) { return v > 0 ? v : fallback; }

// The decorations sit on whole pixels: halves are truncated on purpose.
// NOLINTBEGIN(bugprone-integer-division)
void draw_featured(ItemCanvas* cv) {
  const int w = or_default(cv->width(), 400);
  const int h = or_default(cv->height(), 700);
  HomePage::make_gradient(cv, w, h, FEATURED_TOP, FEATURED_BOTTOM);
  cv->create_oval(-80, h / 2 - 80, 160, h / 2 + 160, white_fill(0x12));
  cv->create_oval(w / 2 - 60, -40, w / 2 + 180, 220, white_fill(0x0e));
  cv->create_text(36, h - 160, QStringLiteral("ARTISTE"),
                  {.font = helvetica(32, true), .fill = "white", .anchor = CanvasItem::Anchor::SW});
  cv->create_text(36, h - 120, QStringLiteral("TROUVEZ VOTRE CHANSON ICI"),
                  {.font = helvetica(11), .fill = white_text(0x99), .anchor = CanvasItem::Anchor::SW});
  cv->create_oval(w - 90, 30, w - 20, 100, white_fill(0x22));
  cv->create_text(w - 55, 65, QStringLiteral("🎤"), {.font = arial(22)});
}

void draw_tile_texts(ItemCanvas* cv, const Tile& t, int w, int h, const QString& label_color,
                     const QStringList& tags) {
  cv->create_text(w / 2, h / 2 - 20, QString::fromUtf8(t.icon),
                  {.font = helvetica(28), .fill = "white", .tags = tags});
  cv->create_text(w / 2, h / 2 + 24, QString::fromUtf8(t.label),
                  {.font = helvetica(10, true), .fill = label_color, .tags = tags});
}
// NOLINTEND(bugprone-integer-division)

void draw_tile(ItemCanvas* cv, const Tile& t) {
  const int w = or_default(cv->width(), 200);
  const int h = or_default(cv->height(), 200);
  HomePage::make_gradient(cv, w, h, t.color1, t.color2);
  draw_tile_texts(cv, t, w, h, white_text(0xcc), {});
}

// Lays a faint veil over the finished tile under the tag "hl", which on_leave deletes without
// touching the tile below. A resize drops it too, since redrawing the gradient clears everything.
void draw_tile_highlight(ItemCanvas* cv, const Tile& t) {
  const int w = or_default(cv->width(), 200);
  const int h = or_default(cv->height(), 200);
  const QStringList tags{QStringLiteral("hl")};
  cv->delete_tag(tags[0]);  // never stack two highlights
  cv->create_rect(0, 0, w, h, white_fill(0x18, tags));
  // The veil covers the first texts, so they are drawn again above it, the label now in full
  // white.
  draw_tile_texts(cv, t, w, h, QStringLiteral("white"), tags);
}

}  // namespace

void HomePage::make_gradient(ItemCanvas* cv, int width, int height, const QString& color1,
                             const QString& color2, Qt::Orientation direction) {
  const std::vector<GradientBand> bands = gradient_bands(width, height, color1, color2, direction);
  if (bands.empty()) return;
  cv->delete_all();
  for (const GradientBand& b : bands) cv->create_rect(b.x0, b.y0, b.x1, b.y1, {.fill = b.color});
}

HomePage::Services HomePage::Services::of(AppContext& ctx) {
  return {.shell = ctx.shell(), .guard = ctx.guard()};
}

HomePage::HomePage(const Services& services, QWidget* parent)
    : QWidget(parent), shell_(services.shell), guard_(services.guard) {
  setObjectName(QStringLiteral("page_home"));
  setStyleSheet(QStringLiteral("QWidget#page_home { background-color: %1; }").arg(BG));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  auto on_left_press = [this](QString key) {
    return [this, key](QMouseEvent* e) {
      if (e->button() == Qt::LeftButton) guard_([this, &key] { shell_.show_page(key); });
    };
  };

  auto* feat = new ItemCanvas(this);
  feat->setObjectName(QStringLiteral("home_featured"));
  feat->set_background(FEATURED_BG);
  feat->on_resize = [feat](QSize) { draw_featured(feat); };
  feat->on_press = on_left_press(QStringLiteral("wheel"));
  draw_featured(feat);
  row->addWidget(feat, 1);

  // 3 px around every tile: 3 at the edges, 6 between neighbours.
  auto* grid_area = new QWidget(this);
  auto* grid = new QGridLayout(grid_area);
  grid->setContentsMargins(3, 3, 3, 3);
  grid->setSpacing(6);
  for (int i = 0; i < int(TILES.size()); ++i) {
    const Tile& t = TILES[i];
    auto* cv = new ItemCanvas(grid_area);
    cv->setObjectName(QStringLiteral("home_tile_") + t.key);
    cv->set_background(t.color1);
    cv->setCursor(Qt::PointingHandCursor);
    cv->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    cv->on_resize = [cv, &t](QSize) { draw_tile(cv, t); };
    cv->on_enter = [cv, &t] { draw_tile_highlight(cv, t); };
    cv->on_leave = [cv] { cv->delete_tag(QStringLiteral("hl")); };
    cv->on_press = on_left_press(QString::fromLatin1(t.key));
    draw_tile(cv, t);
    grid->addWidget(cv, i / 3, i % 3);
  }
  for (int r = 0; r < 2; ++r) grid->setRowStretch(r, 1);
  for (int c = 0; c < 3; ++c) grid->setColumnStretch(c, 1);
  row->addWidget(grid_area, 3);
  // Both regions share the width by their stretch alone, whatever they draw.
  feat->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
}
