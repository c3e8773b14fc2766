/*
 * Serves borrowed song pointers to Qt views: fill() swaps the list and works out its stars between
 * the two reset signals, and data() answers from those arrays without running the favourite test
 * again. The songs must outlive the rows.
 */
#include "catalogue/song_table_model.h"

#include <QBrush>
#include <QColor>
#include <QSize>

#include "app/palette.h"
#include "catalogue/song_filter.h"

using namespace pal;

SongTableModel::SongTableModel(QObject* parent) : QAbstractTableModel(parent) {}

void SongTableModel::fill(std::vector<const Song*> rows, const FavTest& is_fav) {
  beginResetModel();
  rows_ = std::move(rows);
  fav_.assign(rows_.size(), 0);
  // An empty test leaves the stars off.
  if (is_fav)
    for (size_t i = 0; i < rows_.size(); ++i) fav_[i] = is_fav(rows_[i]->sid) ? 1 : 0;
  endResetModel();
}

// Null for a row outside the list, such as the -1 of an invalid index; data() relies on this
// before it reads fav_.
const Song* SongTableModel::song_at(int row) const {
  return row >= 0 && size_t(row) < rows_.size() ? rows_[size_t(row)] : nullptr;
}

int SongTableModel::rowCount(const QModelIndex& parent) const {
  // The table is flat: a valid parent is a cell, and cells have no children.
  return parent.isValid() ? 0 : int(rows_.size());
}

int SongTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : int(SONG_HEADINGS.size());
}

QVariant SongTableModel::data(const QModelIndex& index, int role) const {
  const Song* s = song_at(index.row());
  if (!s || index.column() < 0 || index.column() >= columnCount()) return {};
  switch (role) {
    case Qt::DisplayRole:
      switch (index.column()) {
        case 0:
          return fav_[size_t(index.row())] ? QStringLiteral("★ ") + s->title : s->title;
        case 1:
          return s->artist;
        case 2:
          return s->album;
        // Column 3: the range check above leaves no other.
        default:
          return QString::number(s->piste);
      }
    case Qt::TextAlignmentRole:
      return index.column() == 3 ? int(Qt::AlignCenter) : int(Qt::AlignLeft | Qt::AlignVCenter);
    case Qt::BackgroundRole: {
      static const QBrush even{QColor(BG)}, odd{QColor(BG_CARD)};
      return index.row() % 2 ? odd : even;
    }
    case Qt::SizeHintRole:
      return QSize(0, ROW_HEIGHT);
    // Callers find the song by this id, whatever the row's position.
    case RowIdRole:
      return QString::number(s->sid);
    default:
      return {};
  }
}

QVariant SongTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  if (orientation != Qt::Horizontal || section < 0 || section >= columnCount()) return {};
  if (role == Qt::DisplayRole) return SONG_HEADINGS[size_t(section)];
  return {};
}
