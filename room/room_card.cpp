/*
 * Draws the room's card in two stages. relayout() turns the view and the widget's size into
 * rectangles, colours and elided texts kept in lay_; paintEvent() then draws them without
 * measuring anything. Fonts, background bands and the QR image are kept between layouts and made
 * again only when what they depend on changes. The fonts come first in each layout, since the
 * texts are measured with them and point at them. A view in which just the countdown differs skips
 * the full layout and replaces the pill alone.
 */
#include "room/room_card.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>

#include "app/gradient.h"
#include "app/palette.h"
#include "app/widgets.h"
#include "core/plain_text.h"
#include "party/qr_code.h"

using namespace pal;

namespace {

// The card's sizes are written for 1080 lines.
constexpr double DESIGN_H = 1080.0;
// At most this many singers after the next one.
constexpr int LATER_SHOWN = 3;

// Sized in pixels, so that the type scales with px() and not with the screen's DPI; this replaces
// the 10 given to arial(). The floor of 1 is there because setPixelSize() refuses zero and less,
// which px() can return on a very low widget.
QFont pixel_font(int pixels, bool bold) {
  QFont f = arial(10, bold);
  f.setPixelSize(std::max(1, pixels));
  return f;
}

QColor white(int alpha) { return {255, 255, 255, alpha}; }

// The address in two lines, where a phone's eye splits it: the server, then
// the token.
QStringList address_lines(const QString& url) {
  // The slash goes with the token: "HOST/?t=abc" gives "HOST" and "/?t=abc". An address without
  // that mark stays whole, so callers must accept a list of one line as well as two.
  const int split = url.indexOf(QStringLiteral("/?t="));
  if (split < 0) return {url};
  return {url.left(split), url.mid(split)};
}

}  // namespace

RoomCard::RoomCard(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("room_card"));
  // Every pixel is ours: no background to clear first.
  setAttribute(Qt::WA_OpaquePaintEvent, true);
  // Gives lay_ a valid content before any view or resize arrives: with the empty view this is the
  // idle card.
  relayout();
}

// Scales a length by the height alone; the width plays no part. At 720 lines px(64) is 64 × 720 /
// 1080 = 42.67, rounded to 43. A height of zero counts as one line.
int RoomCard::px(double at_1080) const {
  return int(std::lround(at_1080 * std::max(1, height()) / DESIGN_H));
}

void RoomCard::set_view(const RoomCardView& view) {
  if (view == view_) return;
  // The old view with the new countdown put in: if that equals the new view, nothing else has
  // changed. A next singer is required too, because without one no pill is drawn and the short
  // path would have nothing to do.
  RoomCardView only_count = view_;
  only_count.countdown_s = view.countdown_s;
  const bool count_alone = only_count == view && view.next.has_value();
  view_ = view;
  if (count_alone) {
    // A tick: the figure's pill alone, old and new.
    const QRect before = lay_.countdown;
    // The pill's width follows its figure, so going from "10 s" to "9 s" shrinks it. The old
    // rectangle must be repainted with the new one, or the left end of the old pill would stay on
    // screen. When the countdown goes away, the new rectangle is empty and the old one alone is
    // repainted.
    layout_countdown(lay_);
    update(before | lay_.countdown);
    return;
  }
  relayout();
  update();
}

void RoomCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // No update() here: Qt sends a paint event of its own after a resize.
  relayout();
}

void RoomCard::make_fonts() {
  // The fonts depend on the height alone, but the bands need the width too, hence the test on the
  // whole size. The fonts are assigned in place, so the pointers held by the texts of lay_ stay
  // valid.
  if (made_for_ == size()) return;
  made_for_ = size();
  heading_ = pixel_font(px(46), true);
  singer_ = pixel_font(px(132), true);
  title_ = pixel_font(px(64), true);
  artist_ = pixel_font(px(46), false);
  later_ = pixel_font(px(46), true);
  url_ = pixel_font(px(34), true);
  message_ = pixel_font(px(48), true);
  count_ = pixel_font(px(72), true);
  brand_ = pixel_font(px(30), true);
  idle_ = pixel_font(px(150), true);
  const int w = std::max(1, width()), h = std::max(1, height());
  bands_.clear();
  // A QRect made from two points includes both, so x1 and y1 are taken as the last column and row
  // of the band.
  for (const GradientBand& b : gradient_bands(w, h, BG, FEATURED_BG))
    bands_.push_back({QRect(QPoint(b.x0, b.y0), QPoint(b.x1, b.y1)), QColor(b.color)});
}

// Keeps the address of `f`, not a copy: pass one of the font members, never a temporary, since
// painting happens long after this returns. A rectangle of negative width, on a very small widget,
// is elided as if it were zero wide.
RoomCard::Text RoomCard::text(const QRect& r, const QString& s, const QFont& f, const QColor& c,
                              int flags) const {
  return {.rect = r,
          .text = QFontMetrics(f).elidedText(s, Qt::ElideRight, std::max(0, r.width())),
          .font = &f,
          .color = c,
          .flags = flags | Qt::TextSingleLine};
}

// Works on a local Layout and moves it into lay_ at the end, so nothing of the previous card is
// left over. The message comes before the card because its band decides how far down the card may
// go. The countdown comes last, as its pill hangs from the finished panel.
void RoomCard::relayout() {
  make_fonts();
  Layout l;
  const int w = width(), h = height();
  const int margin = px(64);
  // The program's name along the top, small.
  l.texts.push_back(text(QRect(margin, px(30), w - 2 * margin, px(44)), QStringLiteral("🎤  VOXARIA"), brand_,
                         QColor(TXT_DIM), Qt::AlignLeft | Qt::AlignVCenter));
  // The lowest line the card may use. At 1080 lines it is 1080 - 64 = 1016; with a message the
  // band starts at 1080 - 40 - 104 = 936 and the card must end at 936 - 28 = 908.
  int bottom = h - margin;
  const QString message = plain_line(view_.message);
  if (!message.isEmpty()) {
    l.message = QRect(margin, h - px(40) - px(104), w - 2 * margin, px(104));
    // The extra 12 on the left keeps the words clear of the accent strip that paintEvent() draws
    // over the band's left end.
    const int inset = px(40);
    l.texts.push_back(text(l.message.adjusted(inset + px(12), 0, -inset, 0), message, message_, QColor(TXT),
                           Qt::AlignLeft | Qt::AlignVCenter));
    bottom = l.message.top() - px(28);
  }
  // A next singer wins even when there is an address: layout_next() then puts a smaller code
  // beside the singer. The large code is for an empty queue, and the idle card for when there is
  // neither.
  if (view_.next)
    layout_next(l, bottom);
  else if (!view_.guests_url.isEmpty())
    layout_empty_guests(l, bottom);
  else
    layout_idle(l, bottom);
  // The gradient runs between the panel's own corners in widget coordinates, so it has to be made
  // again whenever the panel moves. With the large code there is no panel and the brush stays
  // empty.
  if (!l.panel.isEmpty()) {
    QLinearGradient g(l.panel.topLeft(), l.panel.bottomRight());
    g.setColorAt(0, QColor(FEATURED_TOP));
    g.setColorAt(1, QColor(FEATURED_BOTTOM));
    l.panel_brush = QBrush(g);
  }
  lay_ = std::move(l);
  layout_countdown(lay_);
}

// Layouts also run for changes that leave the code alone, such as a new message of the same
// height, and the image is then reused. A module size of 0 gives a null image, which the callers
// measure as a side of 0.
void RoomCard::make_qr(int module_px) {
  if (qr_url_ == view_.guests_url && qr_module_px_ == module_px) return;
  qr_url_ = view_.guests_url;
  qr_module_px_ = module_px;
  qr_ = module_px > 0 ? QrCode::image(qr_url_, module_px) : QImage();
}

// Places the code's panel first, if there is an address, because the singer's panel takes the
// width that remains. Inside the singer's panel the lines go down from the top while the chips are
// placed up from the bottom.
void RoomCard::layout_next(Layout& l, int bottom) {
  const int w = width();
  const int margin = px(64), top = px(110), gap = px(40), pad = px(56);
  int right = w - margin;
  if (!view_.guests_url.isEmpty()) {
    // The code on the right, as large as the height allows under its two
    // lines, within a third of the width.
    const int modules = QrCode::side_modules(view_.guests_url);
    const int qpad = px(28);
    // Height kept for the words under the code: the heading, two address lines and a small gap, 52
    // + 80 + 12 = 144 at 1080 lines.
    const int words = px(52) + 2 * px(40) + px(12);
    // At 1920×1080 without a message, the height leaves 1016 - 110 - 56 - 144 = 706 and the width
    // 652 - 56 = 596, so 596 is the limit. For a code of 33 modules, 596 / 33 gives modules of 18
    // whole pixels.
    const int side_room = std::min(bottom - top - 2 * qpad - words, int(w * 0.34) - 2 * qpad);
    const int module_px = modules > 0 ? std::max(1, side_room / modules) : 0;
    make_qr(module_px);
    const int side = qr_.isNull() ? 0 : qr_.width();
    const QString choose = QStringLiteral("Choisissez vos chansons");
    // The panel widens to the heading when the code is narrower, so that the heading is not
    // elided.
    const int panel_w =
        std::max(side + 2 * qpad, QFontMetrics(heading_).horizontalAdvance(choose) + 2 * px(24));
    l.qr_panel = QRect(w - margin - panel_w, top, panel_w, bottom - top);
    // What is centred is the code with its words: 12 more than `words` makes the gap of 24 under
    // the code. An address of one line still has the room of two.
    const int block = side + px(12) + words;
    const int y0 = l.qr_panel.top() + (l.qr_panel.height() - block) / 2;
    l.qr_at = QPoint(l.qr_panel.left() + (panel_w - side) / 2, y0);
    int y = y0 + side + px(24);
    const QRect line(l.qr_panel.left() + px(12), y, panel_w - px(24), px(52));
    l.texts.push_back(text(line, choose, heading_, QColor(GOLD), Qt::AlignHCenter | Qt::AlignVCenter));
    y += px(52);
    for (const QString& part : address_lines(view_.guests_url)) {
      l.texts.push_back(text(QRect(line.left(), y, line.width(), px(40)), part, url_, QColor(TXT),
                             Qt::AlignHCenter | Qt::AlignVCenter));
      y += px(40);
    }
    right = l.qr_panel.left() - gap;
  }
  l.panel = QRect(margin, top, right - margin, bottom - top);
  const RoomCardView::Singer& next = *view_.next;
  const int x = l.panel.left() + pad, inner = l.panel.width() - 2 * pad;
  int y = l.panel.top() + pad - px(8);
  // The heading leaves room on its right for the countdown.
  l.texts.push_back(text(QRect(x, y, inner - px(260), px(60)), QStringLiteral("À suivre"), heading_,
                         QColor(GOLD), Qt::AlignLeft | Qt::AlignVCenter));
  y += px(64);
  l.texts.push_back(text(QRect(x, y, inner, px(160)), next.singer, singer_, QColor(WHITE),
                         Qt::AlignLeft | Qt::AlignVCenter));
  y += px(164);
  l.texts.push_back(
      text(QRect(x, y, inner, px(80)), next.title, title_, QColor(WHITE), Qt::AlignLeft | Qt::AlignVCenter));
  y += px(80);
  l.texts.push_back(
      text(QRect(x, y, inner, px(60)), next.artist, artist_, white(0xcc), Qt::AlignLeft | Qt::AlignVCenter));

  // The singers after that, each on a chip of its own along the bottom.
  const int shown = std::min(LATER_SHOWN, int(view_.later.size()));
  // Nobody after the next singer: leave before the "Ensuite" heading, which would stand over
  // nothing.
  if (shown == 0) return;
  const int chip_h = px(84), chip_gap = px(20);
  const int chip_y = l.panel.bottom() - pad + px(8) - chip_h;
  l.texts.push_back(text(QRect(x, chip_y - px(58), inner, px(50)), QStringLiteral("Ensuite"), heading_,
                         white(0xcc), Qt::AlignLeft | Qt::AlignVCenter));
  // Divided by LATER_SHOWN and not by `shown`, so a lone chip keeps the width it has among three.
  // With an inner width of 1680 and gaps of 20, each is (1680 - 40) / 3 = 546 wide.
  const int chip_w = (inner - (LATER_SHOWN - 1) * chip_gap) / LATER_SHOWN;
  for (int i = 0; i < shown; ++i) {
    const QRect chip(x + i * (chip_w + chip_gap), chip_y, chip_w, chip_h);
    l.chips.push_back(chip);
    const int number_w = px(64);
    // The next singer counts as number 1, so the first chip reads 2.
    l.texts.push_back(text(QRect(chip.left() + px(14), chip.top(), number_w, chip_h), QString::number(i + 2),
                           later_, QColor(GOLD), Qt::AlignHCenter | Qt::AlignVCenter));
    l.texts.push_back(text(chip.adjusted(px(14) + number_w + px(10), 0, -px(20), 0), view_.later[i], later_,
                           QColor(WHITE), Qt::AlignLeft | Qt::AlignVCenter));
  }
}

// Leaves the gradient panel empty, which also keeps layout_countdown() from placing a pill. The
// address lines are chosen before the code's size, because a second line takes its height from the
// code.
void RoomCard::layout_empty_guests(Layout& l, int bottom) {
  const int w = width();
  const int margin = px(64), top = px(84);
  const int head_h = px(88), line_h = px(46), qpad = px(24), gap = px(16);
  // The address on one line when it fits, else in two.
  QStringList lines{view_.guests_url};
  if (QFontMetrics(url_).horizontalAdvance(view_.guests_url) > w - 2 * margin)
    lines = address_lines(view_.guests_url);
  const int url_h = int(lines.size()) * line_h;
  const int modules = QrCode::side_modules(view_.guests_url);
  // At 1920×1080, with the address on one line and no message: 1016 - 84 - 88 - 46 - 48 - 16 = 734
  // for the code, far less than the 1792 of width.
  const int side_room = std::min(bottom - top - head_h - url_h - 2 * qpad - gap, w - 2 * margin);
  make_qr(modules > 0 ? std::max(1, side_room / modules) : 0);
  const int side = qr_.isNull() ? 0 : qr_.width();
  const int block = head_h + side + 2 * qpad + gap + url_h;
  int y = top + (bottom - top - block) / 2;
  l.texts.push_back(text(QRect(margin, y, w - 2 * margin, head_h),
                         QStringLiteral("Scannez pour choisir votre chanson"), title_, QColor(TXT),
                         Qt::AlignHCenter | Qt::AlignVCenter));
  y += head_h;
  l.qr_panel = QRect((w - side) / 2 - qpad, y, side + 2 * qpad, side + 2 * qpad);
  l.qr_at = QPoint(l.qr_panel.left() + qpad, y + qpad);
  // QRect::bottom() is the last row inside the rectangle, hence the + 1 before the gap.
  y = l.qr_panel.bottom() + 1 + gap;
  for (const QString& part : lines) {
    l.texts.push_back(text(QRect(margin, y, w - 2 * margin, line_h), part, url_, white(0xcc),
                           Qt::AlignHCenter | Qt::AlignVCenter));
    y += line_h;
  }
}

void RoomCard::layout_idle(Layout& l, int bottom) const {
  const int w = width();
  const int margin = px(64), top = px(110);
  l.panel = QRect(margin, top, w - 2 * margin, bottom - top);
  // The lines are placed from the panel's middle, from 260 above it to 240 below, so they move up
  // together when a message shortens the panel.
  const int mid = l.panel.center().y();
  l.texts.push_back(text(QRect(margin, mid - px(260), w - 2 * margin, px(150)), QStringLiteral("🎤"), idle_,
                         QColor(WHITE), Qt::AlignHCenter | Qt::AlignVCenter));
  l.texts.push_back(text(QRect(margin, mid - px(100), w - 2 * margin, px(180)), QStringLiteral("VOXARIA"),
                         idle_, QColor(WHITE), Qt::AlignHCenter | Qt::AlignVCenter));
  l.texts.push_back(text(QRect(margin, mid + px(90), w - 2 * margin, px(80)),
                         QStringLiteral("La soirée karaoké va commencer"), title_, white(0xdd),
                         Qt::AlignHCenter | Qt::AlignVCenter));
  l.texts.push_back(text(QRect(margin, mid + px(180), w - 2 * margin, px(60)),
                         QStringLiteral("Choisissez une chanson, le micro vous attend"), artist_, white(0x99),
                         Qt::AlignHCenter | Qt::AlignVCenter));
}

// Called after a full layout and alone on a tick. It clears the old pill first, so a countdown
// that has ended leaves an empty rectangle and a null font, which paintEvent() takes as nothing to
// draw. The pill is held by its right edge and grows to the left.
void RoomCard::layout_countdown(Layout& l) const {
  l.countdown = {};
  l.countdown_text = {};
  if (!view_.next || !view_.countdown_s || l.panel.isEmpty()) return;
  const QString figure = QStringLiteral("%1 s").arg(*view_.countdown_s);
  const int pill_h = px(100);
  const int pill_w = QFontMetrics(count_).horizontalAdvance(figure) + 2 * px(36);
  const int pad = px(40);
  l.countdown = QRect(l.panel.right() - pad - pill_w, l.panel.top() + pad, pill_w, pill_h);
  l.countdown_text = {.rect = l.countdown,
                      .text = figure,
                      .font = &count_,
                      .color = QColor(WHITE),
                      .flags = Qt::AlignCenter | Qt::TextSingleLine};
}

// Goes through the whole layout each time and lets the clip keep a tick's repaint to the pill's
// area. The order matters: bands, panels, chips and pill, then the code, then the words on top.
void RoomCard::paintEvent(QPaintEvent* event) {
  QPainter p(this);
  p.setClipRegion(event->region());
  for (const Band& b : bands_) p.fillRect(b.rect, b.color);
  // The top's strip, as on the program's dialogs.
  p.fillRect(QRect(0, 0, width(), std::max(2, px(6))), QColor(PURPLE));
  p.setRenderHint(QPainter::Antialiasing, true);
  p.setPen(Qt::NoPen);
  const qreal radius = px(36);
  if (!lay_.panel.isEmpty()) {
    p.setBrush(lay_.panel_brush);
    p.drawRoundedRect(lay_.panel, radius, radius);
    // A soft disc against the right edge, as on the home page's featured
    // panel; it meets the edge well clear of the rounded corners.
    p.save();
    // Intersected with the clip set above: replacing it would let the disc be drawn again outside
    // the area being repainted, and its translucent white would build up there.
    p.setClipRect(lay_.panel, Qt::IntersectClip);
    p.setBrush(white(0x12));
    const int r = lay_.panel.height() * 42 / 100;
    p.drawEllipse(QPoint(lay_.panel.right(), lay_.panel.center().y()), r, r);
    p.restore();
  }
  p.setBrush(white(0x1c));
  for (const QRect& chip : lay_.chips) p.drawRoundedRect(chip, px(20), px(20));
  if (!lay_.qr_panel.isEmpty()) {
    p.setBrush(QColor(BG_CARD));
    p.drawRoundedRect(lay_.qr_panel, radius, radius);
  }
  if (!lay_.message.isEmpty()) {
    p.setBrush(QColor(BG_PANEL));
    p.drawRoundedRect(lay_.message, px(24), px(24));
    p.setBrush(QColor(ACCENT));
    p.drawRoundedRect(QRect(lay_.message.left(), lay_.message.top(), px(14), lay_.message.height()), px(7),
                      px(7));
  }
  if (!lay_.countdown.isEmpty()) {
    p.setBrush(QColor(ACCENT));
    p.drawRoundedRect(lay_.countdown, lay_.countdown.height() / 2.0, lay_.countdown.height() / 2.0);
  }
  p.setRenderHint(QPainter::Antialiasing, false);
  // Both tests are needed: the idle layout does not touch the image, so qr_ may still hold the
  // code of an earlier card while qr_panel is empty.
  if (!qr_.isNull() && !lay_.qr_panel.isEmpty()) {
    // Whole pixels, never smoothed: the modules stay sharp squares.
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.drawImage(lay_.qr_at, qr_);
  }
  for (const Text* t : {&lay_.countdown_text}) {
    if (!t->font) continue;
    p.setFont(*t->font);
    p.setPen(t->color);
    p.drawText(t->rect, t->flags, t->text);
  }
  for (const Text& t : lay_.texts) {
    p.setFont(*t.font);
    p.setPen(t.color);
    p.drawText(t.rect, t.flags, t.text);
  }
}
