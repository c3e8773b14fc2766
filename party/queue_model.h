#pragma once
#include <QAbstractTableModel>
#include <cstdint>
#include <optional>
#include <vector>

#include "party/queue.h"

class Catalogue;
struct Song;

// The queue as a table for the Soirée page: one row per waiting song in play
// order. Texts are plain: a guest's name is never read as markup. The last
// column holds the row's ↑ ↓ "Passer" "Absent" ✕, drawn by the page. A row
// of an absent singer is dimmed and says "absent"; a remembered key other
// than 0 shows beside the version ("+2"). "Attente": when the row's song
// should start ("~12 min"), blank for the rows that play at no known time.
// The title's tooltip names the artist too.
class QueueTableModel : public QAbstractTableModel {
 public:
  enum Column { Position, Wait, Singer, Title, Artist, VersionCol, Source, Actions, COLUMN_COUNT };
  static constexpr int ROW_HEIGHT = 34;
  // The entry's id, for the row's buttons.
  static constexpr int EntryIdRole = Qt::UserRole + 1;
  // Whether the row's singer is absent (its button says "De retour").
  static constexpr int AbsentRole = Qt::UserRole + 2;

  explicit QueueTableModel(const Catalogue& cat, QObject* parent = nullptr);

  // Replaces the rows (one reset: the view lays out only what it shows),
  // with their waiting times (SingerQueue::entries_with_waits).
  void set_entries(SingerQueue::Timed timed);
  const std::vector<SingerQueue::Entry>& entries() const { return entries_; }
  // The same rows' waiting times, as time goes by: only that column is
  // repainted. False (nothing changed) when `timed` has other rows.
  bool set_waits(const SingerQueue::Timed& timed);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  // What row `row` shows in `column`; `song` is its song, when the
  // catalogue has it.
  QString text(int row, int column, const Song* song) const;

  const Catalogue& cat_;
  std::vector<SingerQueue::Entry> entries_;
  std::vector<std::optional<std::int64_t>> waits_;  // one per row
};
