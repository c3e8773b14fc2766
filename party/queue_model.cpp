/*
 * Turns a snapshot of the singers' queue into table cells. Entries and waiting times sit in two
 * parallel vectors, replaced together through a model reset or, when the rows are still the same,
 * with the waits alone. data() answers from that snapshot, looks the song up in the catalogue at
 * the moment it is asked, and leaves the displayed strings to text(). Nothing here follows the
 * queue by itself: the owner pushes a new snapshot after a change.
 */
#include "party/queue_model.h"

#include <QColor>

#include "app/palette.h"
#include "app/version_look.h"
#include "catalogue/catalogue.h"
#include "catalogue/version.h"

using namespace pal;

namespace {

// The singer's key for the song, when it is not the song's own: "  +2".
QString key_text(int key) {
  if (key == 0) return {};
  // The sign is written apart from the digits, so that a negative key gets a real minus sign: -3
  // gives "  −3", not a hyphen.
  return key > 0 ? QStringLiteral("  +%1").arg(key) : QStringLiteral("  \u2212%1").arg(-key);
}

}  // namespace

QueueTableModel::QueueTableModel(const Catalogue& cat, QObject* parent)
    : QAbstractTableModel(parent), cat_(cat) {}

void QueueTableModel::set_entries(SingerQueue::Timed timed) {
  beginResetModel();
  entries_ = std::move(timed.entries);
  waits_ = std::move(timed.wait_ms);
  // Keeps one wait per row even if the two lists came in different lengths; an added slot is an
  // empty optional and shows as a blank cell.
  waits_.resize(entries_.size());
  endResetModel();
}

// The ids must match row by row, so a queue of the same size in another order is refused too,
// before anything is written.
bool QueueTableModel::set_waits(const SingerQueue::Timed& timed) {
  if (timed.entries.size() != entries_.size() || timed.wait_ms.size() != entries_.size()) return false;
  for (std::size_t i = 0; i < entries_.size(); ++i)
    if (timed.entries[i].id != entries_[i].id) return false;
  waits_ = timed.wait_ms;
  // Without rows there is no valid index to bound the changed range, so no signal is sent.
  if (!entries_.empty())
    emit dataChanged(index(0, Wait), index(int(entries_.size()) - 1, Wait), {Qt::DisplayRole});
  return true;
}

int QueueTableModel::rowCount(const QModelIndex& parent) const {
  // The cells have no children: a flat table answers 0 for any valid parent.
  return parent.isValid() ? 0 : int(entries_.size());
}

int QueueTableModel::columnCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : COLUMN_COUNT;
}

QString QueueTableModel::text(int row, int column, const Song* song) const {
  const SingerQueue::Entry& e = entries_[std::size_t(row)];
  switch (column) {
    case Position:
      return QString::number(row + 1);
    case Wait: {
      const std::optional<std::int64_t>& wait = waits_[std::size_t(row)];
      return wait ? SingerQueue::wait_text(*wait) : QString();
    }
    case Singer:
      return e.absent ? QStringLiteral("%1  · absent").arg(e.singer) : e.singer;
    case Title:
      return song ? song->title : QStringLiteral("(chanson inconnue n° %1)").arg(e.song);
    case Artist:
      return song ? song->artist : QString();
    case VersionCol:
      // A song whose video could not be played: passed over until the
      // host picks its file (a click here) or removes it.
      if (e.state == SingerQueue::State::missing) return QStringLiteral("⚠ vidéo introuvable");
      if (e.state == SingerQueue::State::unreadable) return QStringLiteral("⚠ illisible");
      return QString::fromUtf8(version_look(VersionPlace::queue, e.version).text) + key_text(e.key);
    case Source:
      return e.source == SingerQueue::Source::guest ? QStringLiteral("📱") : QString();
    default:
      return {};
  }
}

QVariant QueueTableModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(entries_.size())) return {};
  const SingerQueue::Entry& e = entries_[size_t(index.row())];
  if (role == EntryIdRole) return QVariant::fromValue<qulonglong>(e.id);
  if (role == AbsentRole) return e.absent;
  // Null when the catalogue does not have the song; the lines below and text() allow for that.
  const Song* song = cat_.by_id(e.song);
  if (role == Qt::DisplayRole) return text(index.row(), index.column(), song);
  const bool marked = e.state == SingerQueue::State::missing || e.state == SingerQueue::State::unreadable;
  // Must come before the dimming below: the version cell of a singer who is present keeps its own
  // colour, or ACCENT when the file is marked, while the rest of a marked row goes dim. For an
  // absent singer this is passed over and the cell is dimmed like the others.
  if (role == Qt::ForegroundRole && index.column() == VersionCol && !e.absent)
    return QColor(marked ? ACCENT : version_look(VersionPlace::queue, e.version).color);
  if (role == Qt::ForegroundRole && (marked || e.absent)) return QColor(TXT_DIM);
  if (role == Qt::ToolTipRole && index.column() == VersionCol && marked)
    return QStringLiteral("%1 — cliquez pour choisir le fichier")
        .arg(QString::fromUtf8(version_look(VersionPlace::queue, e.version).text));
  // The whole title, and its artist when a narrow window hides that column.
  if (role == Qt::ToolTipRole && index.column() == Title && song)
    return song->artist.isEmpty() ? song->title : QStringLiteral("%1 — %2").arg(song->title, song->artist);
  if (role == Qt::TextAlignmentRole &&
      (index.column() == Position || index.column() == Wait || index.column() == Source))
    return int(Qt::AlignCenter);
  if (role == Qt::ToolTipRole && index.column() == Source && e.source == SingerQueue::Source::guest)
    return QStringLiteral("Demandé depuis un téléphone : un clic pour le bloquer");
  return {};
}

QVariant QueueTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
  // Tested first, because the next check turns away all roles but the display one.
  if (orientation == Qt::Horizontal && role == Qt::ToolTipRole && section == Wait)
    return QStringLiteral(
        "Temps estimé avant le passage : les chansons d'avant et le compte à rebours "
        "entre chanteurs");
  if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
  switch (section) {
    case Position:
      return QStringLiteral("N°");
    case Wait:
      return QStringLiteral("Attente");
    case Singer:
      return QStringLiteral("Chanteur");
    case Title:
      return QStringLiteral("Titre");
    case Artist:
      return QStringLiteral("Interprète");
    case VersionCol:
      return QStringLiteral("Version");
    default:
      return QString();
  }
}
