#pragma once
#include <QAbstractTableModel>
#include <functional>
#include <vector>

#include "catalogue/catalogue.h"

// The songs page's table: one row per song, four columns (title with a
// star for a favourite, performer, album, track number). Each fill resets
// the whole model; the stars are those of the moment of the fill.
class SongTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // The row id: the decimal text of the song's sid.
  static constexpr int RowIdRole = Qt::UserRole;
  static constexpr int ROW_HEIGHT = 32;

  using FavTest = std::function<bool(int sid)>;

  explicit SongTableModel(QObject* parent = nullptr);

  // Replaces every row by `rows` in that order; `is_fav` is asked once per row.
  void fill(std::vector<const Song*> rows, const FavTest& is_fav);
  const Song* song_at(int row) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

 private:
  std::vector<const Song*> rows_;
  std::vector<char> fav_;  // parallel to rows_
};
