/*
 * Paints a list of songs as rows and turns clicks on them into calls of on_remove, on_queue and
 * on_play. The constructor measures the fonts once; set_songs() takes the list and sets the
 * widget's height from it. cells() works out the layout of one row afresh on each call, and
 * painting, the pointer shape and clicks all go through it, so what is drawn and what reacts
 * cannot drift apart. A press stores its row and cell index in pressed_, which darkens the button
 * and lets the release decide whether it was a click.
 */
#include "members/favorite_rows.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

#include "app/palette.h"
#include "app/version_look.h"
#include "app/widgets.h"

using namespace pal;

namespace {

constexpr int ROW_PAD_Y = 8;
constexpr int TITLE_PAD_X = 8;
constexpr int VERSION_GAP = 2;
constexpr int REMOVE_GAP = 3;
// Inner space of a button around its text.
constexpr int BTN_PAD_X = 8;
constexpr int BTN_PAD_Y = 3;

const QString STAR = QStringLiteral("  ★");
const QString REMOVE = QStringLiteral("✕");
const QString QUEUE = QStringLiteral("➕ File");

}  // namespace

FavoriteRows::FavoriteRows(QWidget* parent, QColor first, QColor second, QColor star, QColor title,
                           QColor artist, QColor remove)
    : QWidget(parent),
      first_(first),
      second_(second),
      star_(star),
      title_(title),
      artist_(artist),
      remove_(remove),
      star_font_(arial(14)),
      title_font_(arial(11, true)),
      artist_font_(arial(10)),
      version_font_(arial(8)),
      remove_font_(arial(9)) {
  setMouseTracking(true);
  // Qt then leaves the background alone, so paintEvent() has to fill every pixel of the area it is
  // asked for.
  setAttribute(Qt::WA_OpaquePaintEvent);
  const QFontMetrics star_fm(star_font_), title_fm(title_font_), artist_fm(artist_font_),
      version_fm(version_font_), remove_fm(remove_font_);
  star_w_ = star_fm.horizontalAdvance(STAR);
  remove_w_ = remove_fm.horizontalAdvance(REMOVE) + 2 * BTN_PAD_X;
  remove_h_ = remove_fm.height() + 2 * BTN_PAD_Y;
  queue_w_ = version_fm.horizontalAdvance(QUEUE) + 2 * BTN_PAD_X;
  version_h_ = version_fm.height() + 2 * BTN_PAD_Y;
  for (const Version v : ALL_VERSIONS)
    version_w_[v.index()] =
        version_fm.horizontalAdvance(QString::fromUtf8(version_look(VersionPlace::favorites, v).text)) +
        2 * BTN_PAD_X;
  // The tallest item sets one height for all rows, so that row positions follow from plain
  // multiplication and division. With 24 px as the tallest, a row is 24 + 2 * 8 = 40 px and
  // row_pitch() is 42.
  row_height_ = std::max({star_fm.height(), title_fm.height(), artist_fm.height(), remove_h_, version_h_}) +
                2 * ROW_PAD_Y;
  setFixedHeight(0);
}

void FavoriteRows::set_songs(std::vector<Song> songs) {
  songs_ = std::move(songs);
  // A press kept from the old list would point at a row that now holds another song or none.
  pressed_.reset();
  setFixedHeight(int(songs_.size()) * row_pitch());
  update();
}

QRect FavoriteRows::row_rect(int row) const { return {0, row * row_pitch() + 1, width(), row_height_}; }

// A row outside the list gives no cells, and button_at() and mouseReleaseEvent() rely on that.
// pressed_ keeps an index into this vector, so the order of the cells must stay the same from
// press to release.
std::vector<FavoriteRows::Cell> FavoriteRows::cells(int row) const {
  std::vector<Cell> out;
  if (row < 0 || row >= int(songs_.size())) return out;
  const Song& s = songs_[row];
  const QRect r = row_rect(row);
  const int cy = r.center().y();

  // From the left: star, title, performer.
  int x = 0;
  out.push_back({Cell::Star, -1, STAR, QRect(x, r.top(), star_w_, r.height()), star_font_, star_, {}});
  x += star_w_ + TITLE_PAD_X;
  const int title_w = QFontMetrics(title_font_).horizontalAdvance(s.title);
  out.push_back({Cell::Title, -1, s.title, QRect(x, r.top(), title_w, r.height()), title_font_, title_, {}});
  x += title_w + TITLE_PAD_X;
  const int artist_w = QFontMetrics(artist_font_).horizontalAdvance(s.artist);
  out.push_back(
      {Cell::Artist, -1, s.artist, QRect(x, r.top(), artist_w, r.height()), artist_font_, artist_, {}});

  // From the right edge leftwards: the four versions, "➕ File", then "✕".
  std::vector<Cell> right;
  int rx = r.right() + 1;
  // Each version button has VERSION_GAP on both sides, so neighbours stand 4 px apart. In a 600 px
  // row with 50 px buttons, the first starts at 600 - 52 = 548 and the next at 546 - 52 = 494.
  for (const Version v : ALL_VERSIONS) {
    const int i = v.index();
    const VersionLook look = version_look(VersionPlace::favorites, v);
    rx -= VERSION_GAP + version_w_[i];
    right.push_back({Cell::Play, i, QString::fromUtf8(look.text),
                     QRect(rx, cy - version_h_ / 2, version_w_[i], version_h_), version_font_, QColor(WHITE),
                     QColor(look.color)});
    rx -= VERSION_GAP;
  }
  rx -= queue_w_;
  right.push_back({Cell::Queue, -1, QUEUE, QRect(rx, cy - version_h_ / 2, queue_w_, version_h_),
                   version_font_, QColor(WHITE), QColor(PURPLE)});
  rx -= VERSION_GAP;
  rx -= REMOVE_GAP + remove_w_;
  right.push_back({Cell::Remove, -1, REMOVE, QRect(rx, cy - remove_h_ / 2, remove_w_, remove_h_),
                   remove_font_, QColor(WHITE), remove_});
  // The buttons were collected from right to left, so they are reversed here.
  out.insert(out.end(), right.rbegin(), right.rend());
  return out;
}

std::optional<std::pair<int, FavoriteRows::Cell>> FavoriteRows::button_at(QPoint pos) const {
  if (songs_.empty() || pos.y() < 0) return std::nullopt;
  // A point below the last row gives a number past the end, for which cells() is empty. A point in
  // the gap between two rows gets a row too, but lies in none of its button rectangles.
  const int row = pos.y() / row_pitch();
  for (Cell& c : cells(row))
    if (c.bg && c.rect.contains(pos)) return std::pair{row, std::move(c)};
  return std::nullopt;
}

void FavoriteRows::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  const QRect area = e->rect();
  p.fillRect(area, QColor(BG));
  if (songs_.empty()) return;
  // From pixels to rows: with a pitch of 42, an area from y = 50 to 130 needs rows 1 to 3.
  const int first = std::max(0, area.top() / row_pitch());
  const int last = std::min(int(songs_.size()) - 1, area.bottom() / row_pitch());
  for (int row = first; row <= last; ++row) {
    p.fillRect(row_rect(row), row_color(row));
    const std::vector<Cell> cs = cells(row);
    // The texts on the left stop short of the buttons on a narrow window.
    int text_limit = width();
    for (const Cell& c : cs)
      if (c.kind == Cell::Remove) text_limit = c.rect.left() - REMOVE_GAP;
    for (int i = 0; i < int(cs.size()); ++i) {
      const Cell& c = cs[i];
      if (c.bg) {
        const bool down = pressed_ && pressed_->first == row && pressed_->second == i;
        p.setClipping(false);
        p.fillRect(c.rect, down ? c.bg->darker(125) : *c.bg);
      } else {
        // A long title is cut at text_limit instead of showing between the buttons. The max()
        // covers a window so narrow that the limit turns negative.
        p.setClipRect(QRect(0, c.rect.top(), std::max(0, text_limit), c.rect.height()));
      }
      p.setPen(c.fg);
      p.setFont(c.font);
      p.drawText(c.rect, (c.bg ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter) | Qt::TextSingleLine,
                 c.text);
    }
    p.setClipping(false);
  }
}

void FavoriteRows::update_cursor(QPoint pos) {
  const bool over = button_at(pos).has_value();
  if (over == hand_) return;
  hand_ = over;
  if (over)
    setCursor(Qt::PointingHandCursor);
  else
    unsetCursor();
}

void FavoriteRows::mouseMoveEvent(QMouseEvent* e) { update_cursor(e->position().toPoint()); }

void FavoriteRows::leaveEvent(QEvent*) {
  // Left at true, update_cursor() would see no change when the pointer comes back onto a button,
  // and the hand would not return.
  hand_ = false;
  unsetCursor();
}

void FavoriteRows::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  const QPoint pos = e->position().toPoint();
  const auto hit = button_at(pos);
  if (!hit) return;
  const std::vector<Cell> cs = cells(hit->first);
  for (int i = 0; i < int(cs.size()); ++i)
    if (cs[i].bg && cs[i].rect.contains(pos)) pressed_ = std::pair{hit->first, i};
  update(row_rect(hit->first));
}

void FavoriteRows::mouseReleaseEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !pressed_) return;
  const auto [row, index] = *pressed_;
  pressed_.reset();
  update(row_rect(row));
  // A click is a press and a release on the same button.
  const std::vector<Cell> cs = cells(row);
  if (index >= int(cs.size()) || !cs[index].rect.contains(e->position().toPoint())) return;
  // A copy of the song: the handler may rebuild the list and this widget with it.
  const Song song = songs_[row];
  const Cell& cell = cs[index];
  if (cell.kind == Cell::Remove) {
    if (on_remove) on_remove(song);
  } else if (cell.kind == Cell::Queue) {
    if (on_queue) on_queue(song);
  } else if (on_play) {
    // cell.version is an index(), so this needs ALL_VERSIONS to list the versions in index()
    // order.
    on_play(song, ALL_VERSIONS[cell.version]);
  }
}
