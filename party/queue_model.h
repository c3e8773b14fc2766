#pragma once
#include <QAbstractTableModel>
#include <vector>

#include "party/queue.h"

class Catalogue;

// The queue as a table for the Soirée page: one row per waiting song in play
// order. Texts are plain: a guest's name is never read as markup. The last
// column holds the row's ↑ ↓ "Passer" "Absent" ✕, drawn by the page. A row
// of an absent singer is dimmed and says "absent"; a remembered key other
// than 0 shows beside the version ("+2").
class QueueTableModel : public QAbstractTableModel {
 public:
  enum Column { Position, Singer, Title, Artist, VersionCol, Source, Actions, COLUMN_COUNT };
  static constexpr int ROW_HEIGHT = 34;
  // The entry's id, for the row's buttons.
  static constexpr int EntryIdRole = Qt::UserRole + 1;
  // Whether the row's singer is absent (its button says "De retour").
  static constexpr int AbsentRole = Qt::UserRole + 2;

  explicit QueueTableModel(const Catalogue& cat, QObject* parent = nullptr);

  // Replaces the rows (one reset: the view lays out only what it shows).
  void set_entries(std::vector<SingerQueue::Entry> entries);
  const std::vector<SingerQueue::Entry>& entries() const { return entries_; }

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  const Catalogue& cat_;
  std::vector<SingerQueue::Entry> entries_;
};
