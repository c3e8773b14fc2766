/*
 * Builds the catalogue from two tab-separated tables and answers look-ups on it. builtin() calls
 * parse(), which has read_tsv cut each table into rows, checks the songs, then derives the sorted
 * album and performer lists. The first error ends the parse, so no partial catalogue comes out.
 * The song look-ups are linear scans that hand out pointers or references into songs_, valid while
 * the catalogue lives.
 */
#include "catalogue/catalogue.h"

#include <QFile>
#include <QSet>
#include <algorithm>

namespace {

// Splits UTF-8 tab-separated text into rows of fields, skipping the header.
std::optional<std::vector<QStringList>> read_tsv(const QByteArray& bytes, int columns, QString* error,
                                                 const QString& name) {
  const QString text = QString::fromUtf8(bytes);
  // Invalid bytes decode to a replacement character, so encoding the text again gives different
  // bytes and exposes them.
  if (text.toUtf8() != bytes) {
    if (error) *error = name + QStringLiteral(" : encodage UTF-8 invalide");
    return std::nullopt;
  }
  QStringList lines = text.split(u'\n');
  // The newline that ends the file leaves one empty piece after the split. Just that one is
  // dropped: a blank line elsewhere fails the column count below.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  if (lines.isEmpty()) {
    if (error) *error = name + QStringLiteral(" : fichier vide");
    return std::nullopt;
  }
  std::vector<QStringList> rows;
  for (int i = 1; i < lines.size(); ++i) {
    QString line = lines[i];
    if (line.endsWith(u'\r')) line.chop(1);
    QStringList fields = line.split(u'\t');
    if (fields.size() != columns) {
      if (error) *error = QStringLiteral("%1 : ligne %2 mal formée").arg(name).arg(i + 1);
      return std::nullopt;
    }
    rows.push_back(std::move(fields));
  }
  return rows;
}

}  // namespace

std::optional<Catalogue> Catalogue::parse(const QByteArray& songs_tsv, const QByteArray& folders_tsv,
                                          QString* error) {
  const auto song_rows = read_tsv(songs_tsv, 5, error, QStringLiteral("songs.tsv"));
  if (!song_rows) return std::nullopt;
  const auto folder_rows = read_tsv(folders_tsv, 2, error, QStringLiteral("album_folders.tsv"));
  if (!folder_rows) return std::nullopt;

  Catalogue c;
  c.songs_.reserve(song_rows->size());
  for (std::size_t i = 0; i < song_rows->size(); ++i) {
    const QStringList& f = (*song_rows)[i];
    bool ok_sid = false, ok_piste = false;
    Song s{f[0].toInt(&ok_sid), f[1], f[2], f[3], f[4].toInt(&ok_piste)};
    // The sid must equal the row's position counted from 1, which rules out gaps and duplicates.
    if (!ok_sid || !ok_piste || s.sid != int(i) + 1 || s.piste < 1 || s.title.isEmpty() ||
        s.artist.isEmpty() || s.album.isEmpty()) {
      // Row 0 is the second line of the file, after the header, hence i + 2.
      if (error) *error = QStringLiteral("songs.tsv : ligne %1 invalide").arg(i + 2);
      return std::nullopt;
    }
    c.songs_.push_back(std::move(s));
  }
  // A table with a header and no rows passes read_tsv and is stopped here.
  if (c.songs_.empty()) {
    if (error) *error = QStringLiteral("songs.tsv : aucune chanson");
    return std::nullopt;
  }
  for (const QStringList& f : *folder_rows) c.folders_.emplace_back(f[0], f[1]);

  // The sets remove repeated names but have no useful order, so the lists are sorted afterwards.
  QSet<QString> albums, artists;
  for (const Song& s : c.songs_) {
    albums.insert(s.album);
    artists.insert(s.artist);
  }
  c.albums_ = QStringList(albums.begin(), albums.end());
  c.artists_ = QStringList(artists.begin(), artists.end());
  // QString's operator< compares UTF-16 code units: character-code order
  // for every text of the catalogue.
  std::sort(c.albums_.begin(), c.albums_.end());
  std::sort(c.artists_.begin(), c.artists_.end());
  return c;
}

const Catalogue& Catalogue::builtin() {
  // Parsed on the first call; later calls return the same object, so pointers into it stay good
  // until the program ends.
  static const Catalogue instance = [] {
    QFile songs(QStringLiteral(":/data/songs.tsv"));
    QFile folders(QStringLiteral(":/data/album_folders.tsv"));
    songs.open(QIODevice::ReadOnly);
    folders.open(QIODevice::ReadOnly);
    QString error;
    auto c = parse(songs.readAll(), folders.readAll(), &error);
    // The data set is compiled in and checked by the tests: it cannot be
    // missing at run time.
    Q_ASSERT_X(c.has_value(), "Catalogue::builtin", qPrintable(error));
    return c ? std::move(*c) : Catalogue();
  }();
  return instance;
}

const Song* Catalogue::by_id(int sid) const {
  for (const Song& s : songs_)
    if (s.sid == sid) return &s;
  return nullptr;
}

const Song* Catalogue::by_album_piste(const QString& album, int piste) const {
  for (const Song& s : songs_)
    if (s.album == album && s.piste == piste) return &s;
  return nullptr;
}

const Song& Catalogue::next(const Song& s) const {
  for (std::size_t i = 0; i < songs_.size(); ++i) {
    // The modulo wraps the end round to the start: with 3 songs, the one at index 2 gives (2 + 1)
    // % 3 = 0.
    if (songs_[i].sid == s.sid) return songs_[(i + 1) % songs_.size()];
  }
  return songs_.front();
}

std::vector<Song> Catalogue::random_sample(std::mt19937& rng, int count) const {
  // A negative count would otherwise reach reserve() as a huge size.
  const int n = std::clamp(count, 0, size());
  std::vector<int> idx(songs_.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = int(i);
  // Partial Fisher-Yates: the first n drawn, in the order drawn.
  std::vector<Song> out;
  out.reserve(n);
  for (int i = 0; i < n; ++i) {
    // Drawing from i upwards leaves out the songs already placed before i, so none comes twice.
    // With 5 songs and a count of 12, n is 5 and the result is a full shuffle.
    std::uniform_int_distribution<int> pick(i, int(idx.size()) - 1);
    std::swap(idx[i], idx[pick(rng)]);
    out.push_back(songs_[idx[i]]);
  }
  return out;
}

std::optional<QString> Catalogue::folder_for(const QString& album) const {
  // The rows are not checked for repeated albums; the first match wins.
  for (const auto& [a, f] : folders_)
    if (a == album) return f;
  return std::nullopt;
}
