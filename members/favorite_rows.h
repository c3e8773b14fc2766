#pragma once
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/version.h"

// The rows of the favourites list, painted by one widget: a member may hold
// the whole catalogue as favourites, and a row of widgets each would make
// every showing of the page slow. Only the rows in view are painted; each
// row reads, left to right: star, title, performer, then "✕", "➕ File"
// and the four version buttons, placed from the right edge leftwards in
// ALL_VERSIONS order (the original voice with lyrics right-most).
class FavoriteRows : public QWidget {
 public:
  // One thing drawn in a row. Buttons have a background and act on a click.
  struct Cell {
    enum Kind { Star, Title, Artist, Remove, Queue, Play };
    Kind kind;
    int version = -1;  // Play: the version's index()
    QString text;
    QRect rect;
    QFont font;
    QColor fg;
    std::optional<QColor> bg;
  };

  // Alternate row backgrounds, the first row taking `first`.
  FavoriteRows(QWidget* parent, QColor first, QColor second, QColor star, QColor title, QColor artist,
               QColor remove);

  void set_songs(std::vector<Song> songs);
  const std::vector<Song>& songs() const { return songs_; }

  int row_pitch() const { return row_height_ + 2; }  // 1 px of space above and below each row
  QRect row_rect(int row) const;
  QColor row_color(int row) const { return row % 2 == 0 ? first_ : second_; }
  // The cells of a row, left to right.
  std::vector<Cell> cells(int row) const;
  // The button under `pos`: its row and cell, if any.
  std::optional<std::pair<int, Cell>> button_at(QPoint pos) const;

  std::function<void(const Song&)> on_remove;
  std::function<void(const Song&, Version)> on_play;
  std::function<void(const Song&)> on_queue;

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  void update_cursor(QPoint pos);

  std::vector<Song> songs_;
  QColor first_, second_, star_, title_, artist_, remove_;
  QFont star_font_, title_font_, artist_font_, version_font_, remove_font_;
  int row_height_ = 0;
  int remove_w_ = 0, remove_h_ = 0;
  int queue_w_ = 0;
  int version_w_[4] = {}, version_h_ = 0;
  int star_w_ = 0;
  std::optional<std::pair<int, int>> pressed_;  // row, cell index
  bool hand_ = false;
};
