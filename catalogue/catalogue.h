#pragma once
#include <QString>
#include <QStringList>
#include <optional>
#include <random>
#include <utility>
#include <vector>

// One karaoke song of the built-in catalogue.
struct Song {
  int sid = 0;
  QString title;
  QString artist;
  QString album;
  int piste = 0;

  bool operator==(const Song& o) const { return sid == o.sid; }
};

// The fixed song table and the album-folder table, loaded once at start.
class Catalogue {
 public:
  // Parses the two tab-separated tables (UTF-8, header line first).
  // Returns nothing and fills `error` when the data are damaged.
  static std::optional<Catalogue> parse(const QByteArray& songs_tsv, const QByteArray& folders_tsv,
                                        QString* error);
  // The data set compiled into the program.
  static const Catalogue& builtin();

  const std::vector<Song>& songs() const { return songs_; }
  int size() const { return int(songs_.size()); }

  const Song* by_id(int sid) const;
  const Song* by_album_piste(const QString& album, int piste) const;
  // The song after `s` in catalogue order; the first after the last, and
  // the first when `s` is not in the catalogue.
  const Song& next(const Song& s) const;
  // min(12, size) distinct songs in the order drawn.
  std::vector<Song> random_sample(std::mt19937& rng, int count = 12) const;

  // Album names and performers, sorted by character code.
  const QStringList& albums() const { return albums_; }
  const QStringList& artists() const { return artists_; }

  // Album name to folder name, 81 rows in catalogue order.
  const std::vector<std::pair<QString, QString>>& album_folders() const { return folders_; }
  // The folder of an album; nothing when the album has no row.
  std::optional<QString> folder_for(const QString& album) const;

 private:
  std::vector<Song> songs_;
  QStringList albums_;
  QStringList artists_;
  std::vector<std::pair<QString, QString>> folders_;
};
