/*
 * Pins down the song table built into the program, the lookups over it and the parser that reads
 * it. The data and folder tests walk the loaded rows and check ids, album blocks, texts and folder
 * names; the lookup tests then use known rows of that table, so an edit of the data can change
 * their expected numbers too. Two orders of the same album names run through the tests:
 * block_order() gives the table's order, albums() the character-code order. The parse tests leave
 * the built-in set aside and hand small byte strings to Catalogue::parse.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <algorithm>
#include <map>
#include <random>
#include <string>

#include "catalogue/catalogue.h"
#include "tests/support/test_env.h"

// The data test checks the data set as the program loads it, so any edit of
// data/ (or of scripts/make-catalogue-data) that breaks a property fails here.

namespace {

// Returns a reference because some tests compare addresses of rows, such as by_id(826) with
// &songs().back(); that holds only if each call reaches the same object.
const Catalogue& cat() { return Catalogue::builtin(); }

// Album names in table (block) order.
QStringList block_order() {
  // Compares with the last name only, so rows of A, A, B, A give A, B, A: an album split in two
  // shows up twice rather than being merged.
  QStringList names;
  for (const Song& s : cat().songs())
    if (names.isEmpty() || names.last() != s.album) names << s.album;
  return names;
}

// Covers the three accented capitals that the character set of the table allows; a lower-case
// accent is not noticed.
bool has_accent(const QString& s) { return s.contains(u'À') || s.contains(u'È') || s.contains(u'É'); }

// Character-code comparison independent of QString's operator<.
bool code_less(const QString& a, const QString& b) { return a.toStdU32String() < b.toStdU32String(); }

// Sorts a folder name by how it departs from the album's name; the first match wins. HOME KARAOKE
// VOLUME 10 with "home karaoké volume 10" is "karaoké", but VOLUME 01 with "home karaoké volume 1"
// is "other", because the zero is gone as well.
QString folder_kind(const QString& album, const QString& folder) {
  const QString low = album.toLower();
  if (folder == album) return "unchanged";
  if (folder == low) return "lower";
  // replace() changes the string it is called on, hence the copy of low.
  if (low.contains("karaoke") && folder == QString(low).replace("karaoke", "karaoké")) return "karaoké";
  return "other";
}

// The series the table keeps in volume order although their names sort otherwise.
const QRegularExpression SERIES[] = {
    QRegularExpression("^KARAOKE ACADEMY VOLUME (\\d+)$"),
    QRegularExpression("^LE MEILLEUR DES TUBES VOLUME (\\d+)$"),
    QRegularExpression("^LES TUBES DU KARAOKE ANNEES? 80 VOLUME (\\d+)$"),
};

// Puts the header row before the given rows, so a case spells out only its data.
QByteArray songs_tsv(const QByteArray& rows) { return "sid\ttitle\tartist\talbum\tpiste\n" + rows; }
// A well-formed folder table for the cases that damage the songs, so that the song rows are the
// only thing wrong.
const QByteArray FOLDERS = "album\tfolder\nA\ta\n";

}  // namespace

TEST(CatalogueData, CompiledInDataSetParses) {
  // Reads the compiled-in resources and parses them directly, so that a failure prints the
  // parser's own message.
  QFile songs(":/data/songs.tsv"), folders(":/data/album_folders.tsv");
  ASSERT_TRUE(songs.open(QIODevice::ReadOnly));
  ASSERT_TRUE(folders.open(QIODevice::ReadOnly));
  QString error;
  EXPECT_TRUE(Catalogue::parse(songs.readAll(), folders.readAll(), &error).has_value())
      << error.toStdString();
}

TEST(CatalogueData, IdsRunFromOneWithoutGaps) {
  ASSERT_EQ(cat().size(), 826);
  // Stops at the first mismatch, since one gap would shift every row after it.
  for (int i = 0; i < cat().size(); ++i) ASSERT_EQ(cat().songs()[i].sid, i + 1);
}

TEST(CatalogueData, AlbumsAreContiguousBlocksNumberedFromOne) {
  QHash<QString, int> size;
  QString prev;
  int expected_piste = 0;
  for (const Song& s : cat().songs()) {
    if (s.album != prev) {
      // The name is added to the map only further down, so finding it here means that the album
      // ended earlier and has started again.
      ASSERT_FALSE(size.contains(s.album)) << "album split in two blocks: " << s.album.toStdString();
      prev = s.album;
      expected_piste = 1;
    }
    ASSERT_EQ(s.piste, expected_piste++) << s.sid;
    // Overwritten at each row. As tracks run from 1 without gaps, the last one written is the
    // album's number of songs.
    size[s.album] = s.piste;
  }
  ASSERT_EQ(size.size(), 80);
  // Turns album sizes into a count of albums per size. The expected map adds up both ways:
  // 1+1+2+67+6+1+1+1 is 80 albums, and 5+6+18+670+66+16+20+25 is 826 songs.
  std::map<int, int> albums_of_size;
  for (int n : size) ++albums_of_size[n];
  EXPECT_EQ(albums_of_size,
            (std::map<int, int>{{5, 1}, {6, 1}, {9, 2}, {10, 67}, {11, 6}, {16, 1}, {20, 1}, {25, 1}}));
  EXPECT_EQ(size.value("KARAOKE COLLECTION VOLUME 14"), 25);
  EXPECT_EQ(size.value("BEST OF INTERNATIONAL KARAOKE PARTY"), 20);
  EXPECT_EQ(size.value("LES TUBES DU KARAOKE ANNEE 80 VOLUME 2"), 6);
  EXPECT_EQ(size.value("HOME KARAOKE VOLUME 05"), 9);
}

TEST(CatalogueData, BlocksFollowNameOrderExceptThreeVolumeSeries) {
  const QStringList blocks = block_order();
  const QStringList& plain = cat().albums();
  // Must hold before the loops below use the same index in both lists. An album split in two would
  // make blocks the longer one.
  ASSERT_EQ(blocks.size(), plain.size());
  QSet<QString> in_series;
  // The third pattern accepts ANNEE as well as ANNEES, because its volumes are spelled
  // differently. A space sorts before S, so by name "ANNEE 80 VOLUME 2" comes ahead of "ANNEES 80
  // VOLUME 1".
  for (const auto& rx : SERIES) {
    QStringList members;
    QList<int> volumes, block_rows, plain_rows;
    for (int i = 0; i < blocks.size(); ++i) {
      if (auto m = rx.match(blocks[i]); m.hasMatch()) {
        members << blocks[i];
        // Kept as numbers: as text, "10" would sort before "2".
        volumes << m.captured(1).toInt();
        block_rows << i;
        plain_rows << plain.indexOf(blocks[i]);
      }
    }
    SCOPED_TRACE(rx.pattern().toStdString());
    ASSERT_GE(members.size(), 2);
    EXPECT_TRUE(std::is_sorted(volumes.begin(), volumes.end()));
    // The rows were collected in volume order, so they need sorting before the comparison;
    // block_rows already ascends.
    std::sort(plain_rows.begin(), plain_rows.end());
    EXPECT_EQ(block_rows, plain_rows);  // same rows, only their order differs
    // The members as albums() lists them, to be set against their order in the table.
    QStringList plain_members;
    for (int r : plain_rows) plain_members << plain[r];
    EXPECT_NE(plain_members, members);  // name order and volume order really differ
    for (const QString& m : members) in_series.insert(m);
  }
  // Outside the three series both lists must agree row by row. Where they differ, both names must
  // belong to a series, so no other album can be out of place.
  for (int i = 0; i < blocks.size(); ++i)
    EXPECT_TRUE(blocks[i] == plain[i] || (in_series.contains(blocks[i]) && in_series.contains(plain[i])))
        << blocks[i].toStdString() << " at block " << i;

  QStringList academy;
  for (const QString& b : blocks)
    if (b.startsWith("KARAOKE ACADEMY VOLUME ")) academy << b.section(' ', -1);
  // Volumes 4, 7, 8 and 9 are not in the table; 10 after 6 shows that the order is by number.
  EXPECT_EQ(academy, QStringList({"1", "2", "3", "5", "6", "10", "11", "12"}));
  EXPECT_LT(blocks.indexOf("LES TUBES DU KARAOKE ANNEES 80 VOLUME 1"),
            blocks.indexOf("LES TUBES DU KARAOKE ANNEE 80 VOLUME 2"));
}

TEST(CatalogueData, TextsUseTheCapitalCharacterSet) {
  // The + also refuses an empty text, and the absence of lower-case letters keeps the table in
  // capitals.
  static const QRegularExpression allowed("^[A-Z0-9 '!%(),\\-.?ÀÈÉ]+$");
  // Same order as texts[] below: title, performer, album.
  int longest[3] = {0, 0, 0};
  QSet<QString> accented_titles, accented_artists;
  int accented_title_rows = 0;
  for (const Song& s : cat().songs()) {
    const QString texts[3] = {s.title, s.artist, s.album};
    for (int k = 0; k < 3; ++k) {
      const QString& t = texts[k];
      EXPECT_TRUE(allowed.match(t).hasMatch()) << s.sid << ": " << t.toStdString();
      EXPECT_TRUE(t == t.trimmed() && !t.contains("  ")) << s.sid << ": " << t.toStdString();
      longest[k] = std::max<int>(longest[k], t.size());
    }
    // Accents are found in titles and performers but not in album names; folder names carry them
    // instead.
    EXPECT_FALSE(has_accent(s.album)) << s.album.toStdString();
    if (has_accent(s.title)) {
      ++accented_title_rows;
      accented_titles.insert(s.title);
    }
    if (has_accent(s.artist)) accented_artists.insert(s.artist);
  }
  EXPECT_EQ(longest[0], 42);
  EXPECT_EQ(longest[1], 23);
  EXPECT_EQ(longest[2], 53);
  EXPECT_EQ(accented_title_rows, 12);
  // Equal to the count of rows above, so no accented title occurs twice.
  EXPECT_EQ(accented_titles.size(), 12);
  // The performer order test looks for the first accented name and relies on there being just this
  // one.
  EXPECT_EQ(accented_artists.size(), 1);
  EXPECT_TRUE(cat().albums().contains("HOME KARAOKE VOLUME 01"));  // leading zero kept
}

TEST(CatalogueData, RepeatedSongs) {
  // A tab separates the columns in the file, so it cannot occur inside a title or a performer, and
  // two different pairs cannot give the same key.
  QHash<QString, QList<const Song*>> by_pair;
  for (const Song& s : cat().songs()) by_pair[s.title + '\t' + s.artist] << &s;
  int pairs = 0, rows = 0, smallest = 99, largest = 0;
  for (const auto& group : by_pair) {
    QSet<QString> albums;
    for (const Song* s : group) albums.insert(s->album);
    // A set of albums as large as the group means that each copy comes from a different album.
    EXPECT_EQ(albums.size(), group.size()) << "twice in one album: " << group[0]->title.toStdString();
    if (group.size() < 2) continue;
    ++pairs;
    rows += group.size();
    smallest = std::min<int>(smallest, group.size());
    largest = std::max<int>(largest, group.size());
  }
  // 96 songs fill 207 rows, so 111 rows are repeats and the 826 rows hold 715 different songs.
  EXPECT_EQ(pairs, 96);
  EXPECT_EQ(rows, 207);
  EXPECT_EQ(smallest, 2);
  EXPECT_EQ(largest, 5);
}

TEST(CatalogueData, Performers) {
  QHash<QString, int> songs_of;
  for (const Song& s : cat().songs()) ++songs_of[s.artist];
  EXPECT_EQ(songs_of.size(), 334);
  QList<int> counts = songs_of.values();
  // Sorting through reverse iterators puts the largest count first.
  std::sort(counts.rbegin(), counts.rend());
  EXPECT_EQ(counts[0], 59);
  // Strictly less: a single performer holds the top count.
  EXPECT_LT(counts[1], 59);
  EXPECT_EQ(songs_of.value("DIVERS"), 10);
}

TEST(CatalogueData, AlbumsNamedElsewhereExist) {
  // Names that other tests use as lookup keys, among others; a renamed album is reported here by
  // name instead of as a puzzling failed lookup.
  const QStringList named = {"KARAOKE COLLECTION VOLUME 14",
                             "BEST OF INTERNATIONAL KARAOKE PARTY",
                             "LES TUBES DU KARAOKE ANNEE 80 VOLUME 2",
                             "LES TUBES DU KARAOKE ANNEES 80 VOLUME 1",
                             "HOME KARAOKE VOLUME 05",
                             "HOME KARAOKE VOLUME 01",
                             "KARAOCLIPS 2004 VOLUME 2",
                             "LE MEILLEUR DES TUBES CHANSONS D'AMOUR VOLUME 2",
                             "LE MEILLEUR DES TUBES VOLUME 11",
                             "KARAOKE MANIA 01 LES INOUBLIABLES",
                             "MES SOIREES KARAOKE ANNEES 70'S VOLUME 2",
                             "LE MEILLEUR DES TUBES DES ANNEES 90",
                             "INTERNATIONAL KARAOKE PARTY SPECIAL DANCE",
                             "KARAOKE ATTITUDE 80",
                             "CHANSONS FRANCAISES LES PLUS BELLES VOIX",
                             "LES TUBES DU KARAOKE - DVD DUO"};
  for (const QString& a : named) EXPECT_TRUE(cat().albums().contains(a)) << a.toStdString();
  for (int v : {1, 2, 3, 5, 6, 10, 11, 12})
    EXPECT_TRUE(cat().albums().contains(QString("KARAOKE ACADEMY VOLUME %1").arg(v))) << v;
  for (int v = 4; v <= 8; ++v)
    EXPECT_TRUE(cat().albums().contains(QString("100 % KARAOKE VOLUME %1").arg(v)));
  for (int v = 1; v <= 5; ++v)
    EXPECT_TRUE(cat().albums().contains(QString("50 TUBES EN KARAOKE 2000 VOLUME %1").arg(v)));
}

TEST(AlbumFolders, RowsFollowCatalogueOrderThenComediesMusicales) {
  const auto& rows = cat().album_folders();
  // The 80 albums of the table plus one folder row that has no songs.
  ASSERT_EQ(rows.size(), 81u);
  const QStringList blocks = block_order();
  for (int i = 0; i < 80; ++i) EXPECT_EQ(rows[i].first, blocks[i]) << i;
  EXPECT_EQ(rows[80].first, "COMEDIES MUSICALES");
  EXPECT_EQ(rows[80].second, "comédies musicales");
  EXPECT_FALSE(cat().albums().contains("COMEDIES MUSICALES"));
}

TEST(AlbumFolders, HowFolderNamesDiffer) {
  QHash<QString, int> kinds;
  // The four counts add up to 81, one for each folder row; COMEDIES MUSICALES is among the
  // "other", as its accent is not in "karaoke".
  for (const auto& [album, folder] : cat().album_folders()) ++kinds[folder_kind(album, folder)];
  EXPECT_EQ(kinds.value("unchanged"), 2);
  EXPECT_EQ(kinds.value("lower"), 9);
  EXPECT_EQ(kinds.value("karaoké"), 20);
  EXPECT_EQ(kinds.value("other"), 50);

  // One example for each way of naming: same text, lower case, accent added, leading zero dropped,
  // words shortened, moved or replaced.
  struct Row {
    const char* album;
    const char* folder;
  } telling[] = {
      {"KARAOCLIPS 2004 VOLUME 2", "KARAOCLIPS 2004 VOLUME 2"},
      {"LE MEILLEUR DES TUBES CHANSONS D'AMOUR VOLUME 2", "LE MEILLEUR DES TUBES CHANSONS D'AMOUR VOLUME 2"},
      {"LE MEILLEUR DES TUBES VOLUME 11", "le meilleur des tubes volume 11"},
      {"KARAOKE ACADEMY VOLUME 10", "karaoké academy volume 10"},
      {"KARAOKE MANIA 01 LES INOUBLIABLES", "karaoké mania 01 les inoubliables"},
      {"HOME KARAOKE VOLUME 01", "home karaoké volume 1"},
      {"100 % KARAOKE VOLUME 4", "100% volume 4"},
      {"50 TUBES EN KARAOKE 2000 VOLUME 1", "karaotubes 2000 disque 1"},
      {"MES SOIREES KARAOKE ANNEES 70'S VOLUME 2", "mes soirées karaoké 70 volume 2"},
      {"LE MEILLEUR DES TUBES DES ANNEES 90", "le meilleur des tubes années 90"},
      {"LES TUBES DU KARAOKE ANNEE 80 VOLUME 2", "Les tubes du karaoké années 80 volume 2"},
      {"INTERNATIONAL KARAOKE PARTY SPECIAL DANCE", "Spécial dance international karaoké party"},
      {"KARAOKE ATTITUDE 80", "karaoké attitude années 80 volume 1"},
      {"KARAOKE COLLECTION VOLUME 14", "the best karaoké collection volume 14"},
      {"CHANSONS FRANCAISES LES PLUS BELLES VOIX", "les tubes du karaoké les plus belles voix"},
      {"LES TUBES DU KARAOKE - DVD DUO", "les tubes du karaoké duos"},
      {"COMEDIES MUSICALES", "comédies musicales"},
  };
  for (const Row& r : telling) EXPECT_EQ(cat().folder_for(r.album), QString(r.folder)) << r.album;

  // Whole series named alike.
  static const QRegularExpression series(
      "^(KARAOKE ACADEMY|HOME KARAOKE|100 % KARAOKE|50 TUBES EN KARAOKE 2000) "
      "VOLUME (\\d+)$");
  int seen = 0;
  for (const auto& [album, folder] : cat().album_folders()) {
    const auto m = series.match(album);
    if (!m.hasMatch()) continue;
    ++seen;
    const QString name = m.captured(1), vol = m.captured(2);
    // Only HOME KARAOKE goes through toInt(), which drops the leading zero: "01" becomes 1 while
    // "10" stays 10. The other series keep their digits as written.
    const QString want = name == "KARAOKE ACADEMY" ? "karaoké academy volume " + vol
                         : name == "HOME KARAOKE"  ? QString("home karaoké volume %1").arg(vol.toInt())
                         : name == "100 % KARAOKE" ? "100% volume " + vol
                                                   : "karaotubes 2000 disque " + vol;
    EXPECT_EQ(folder, want) << album.toStdString();
  }
  // At least 8 volumes of KARAOKE ACADEMY, 5 of each of the two numbered sets and 10 of HOME
  // KARAOKE. A pattern that matched nothing would otherwise let the loop pass unnoticed.
  EXPECT_GE(seen, 8 + 5 + 5 + 10);
  EXPECT_TRUE(cat().folder_for("HOME KARAOKE VOLUME 10").has_value());  // 10 and above keep their number
  EXPECT_FALSE(cat().folder_for("NO SUCH ALBUM").has_value());
}

TEST(AlbumFolders, OneFolderEndsInChante) {
  QList<QString> albums;
  for (const auto& [album, folder] : cat().album_folders())
    if (folder.endsWith(" chanté")) albums << album;
  // Stops here unless exactly one was found, because albums[0] is read next.
  ASSERT_EQ(albums.size(), 1);
  // The third volume of a single-performer series.
  EXPECT_TRUE(albums[0].endsWith("VOLUME 3"));
  QSet<QString> performers;
  for (const Song& s : cat().songs())
    if (s.album == albums[0]) performers.insert(s.artist);
  EXPECT_EQ(performers.size(), 1);
}

TEST(AlbumFolders, AccentsArePrecomposed) {
  int with_e_acute = 0;
  for (const auto& [album, folder] : cat().album_folders()) {
    // An é can be one character or an e followed by a combining accent. They look alike but do not
    // compare equal, so a folder name in the second form would not match its expected text.
    EXPECT_EQ(folder, folder.normalized(QString::NormalizationForm_C)) << folder.toStdString();
    // Stricter than the line above: normalization leaves a mark in place when no combined
    // character exists for it.
    for (QChar c : folder) EXPECT_FALSE(c.isMark()) << folder.toStdString();
    if (folder.contains(QChar(0x00E9))) ++with_e_acute;
  }
  // The 20 folders of kind "karaoké" already contain one, and others such as "comédies musicales"
  // add to them.
  EXPECT_GT(with_e_acute, 20);
}

TEST(CatalogueLookup, ById) {
  // Both ends of the valid range, 1 and 826, and the ids just outside them.
  struct Case {
    int sid;
    bool found;
  } cases[] = {{0, false}, {-1, false}, {827, false}, {1, true}, {413, true}, {826, true}};
  for (const Case& c : cases) {
    const Song* s = cat().by_id(c.sid);
    ASSERT_EQ(s != nullptr, c.found) << c.sid;
    if (s) {
      EXPECT_EQ(s->sid, c.sid);
    }
  }
  // Same address: the lookup hands out the table's own row and not a copy.
  EXPECT_EQ(cat().by_id(826), &cat().songs().back());
}

TEST(CatalogueLookup, ByAlbumAndTrack) {
  // Volume 05 has 9 tracks and volume 14 has 25, so 10 and 26 are the first ones missing. Names
  // must match exactly, "VOLUME 5" is not "VOLUME 05", and COMEDIES MUSICALES exists only as a
  // folder row.
  struct Case {
    const char* album;
    int piste;
    bool found;
  } cases[] = {
      {"HOME KARAOKE VOLUME 05", 1, true},        {"HOME KARAOKE VOLUME 05", 9, true},
      {"HOME KARAOKE VOLUME 05", 10, false},      {"HOME KARAOKE VOLUME 05", 0, false},
      {"KARAOKE COLLECTION VOLUME 14", 25, true}, {"KARAOKE COLLECTION VOLUME 14", 26, false},
      {"HOME KARAOKE VOLUME 5", 1, false},        {"COMEDIES MUSICALES", 1, false},
  };
  for (const Case& c : cases) {
    const Song* s = cat().by_album_piste(c.album, c.piste);
    ASSERT_EQ(s != nullptr, c.found) << c.album << " " << c.piste;
    if (s) {
      EXPECT_EQ(s->album, QString(c.album));
      EXPECT_EQ(s->piste, c.piste);
    }
  }
}

TEST(CatalogueLookup, NextSong) {
  const auto& songs = cat().songs();
  // After the last song it starts again from the first.
  EXPECT_EQ(cat().next(songs.back()).sid, 1);
  EXPECT_EQ(cat().next(songs.front()).sid, 2);
  // Index 499 holds sid 500, so the next one is 501.
  EXPECT_EQ(cat().next(songs[499]).sid, 501);
  // A copy is found by its id, whatever else it holds.
  Song copy = songs[9];
  copy.title = "AUTRE";
  EXPECT_EQ(cat().next(copy).sid, 11);
  // An id that is not in the table, below or above the range, leads to the first song.
  EXPECT_EQ(cat().next(Song{0, "X", "Y", "Z", 1}).sid, 1);
  EXPECT_EQ(cat().next(Song{900, "X", "Y", "Z", 1}).sid, 1);
}

TEST(CatalogueLookup, SameSongInTwoAlbumsIsTwoSongs) {
  const Song* first = nullptr;
  const Song* second = nullptr;
  for (const Song& a : cat().songs()) {
    // a.sid < b.sid keeps a row from pairing with itself. The break leaves only the inner loop,
    // hence the test of first after it.
    for (const Song& b : cat().songs())
      if (a.sid < b.sid && a.title == b.title && a.artist == b.artist) {
        first = &a;
        second = &b;
        break;
      }
    if (first) break;
  }
  ASSERT_TRUE(first && second);
  // Equality must tell the two rows apart although title and performer agree.
  EXPECT_FALSE(*first == *second);
  EXPECT_NE(first->album, second->album);
  EXPECT_EQ(cat().by_album_piste(first->album, first->piste), first);
  EXPECT_EQ(cat().by_album_piste(second->album, second->piste), second);
}

TEST(CatalogueLookup, AlbumsInCharacterCodeOrder) {
  const QStringList& albums = cat().albums();
  ASSERT_EQ(albums.size(), 80);
  // Strictly less, so this also shows that no name occurs twice.
  for (int i = 1; i < albums.size(); ++i) EXPECT_TRUE(code_less(albums[i - 1], albums[i])) << i;
  // Character by character, "10", "11" and "12" come before "2", since 1 is less than 2 at the
  // first digit.
  const int v2 = albums.indexOf("KARAOKE ACADEMY VOLUME 2");
  for (const char* v :
       {"KARAOKE ACADEMY VOLUME 10", "KARAOKE ACADEMY VOLUME 11", "KARAOKE ACADEMY VOLUME 12"})
    EXPECT_LT(albums.indexOf(v), v2) << v;
  // ...while the table keeps volume order.
  const QStringList blocks = block_order();
  EXPECT_LT(blocks.indexOf("KARAOKE ACADEMY VOLUME 2"), blocks.indexOf("KARAOKE ACADEMY VOLUME 10"));
}

TEST(CatalogueLookup, PerformersInCharacterCodeOrder) {
  const QStringList& artists = cat().artists();
  ASSERT_EQ(artists.size(), 334);
  for (int i = 1; i < artists.size(); ++i) EXPECT_TRUE(code_less(artists[i - 1], artists[i])) << i;
  // The accented capital sorts after Z: the performer with É follows every
  // text that agrees with it up to there and has a plain letter there.
  const auto accented = std::find_if(artists.begin(), artists.end(), has_accent);
  // Must stop the test here if nothing was found, because the iterator is dereferenced below.
  ASSERT_NE(accented, artists.end());
  const int at = int(accented - artists.begin());
  // The position of the accented letter in the name. For CÉLINE DION it is 1, the prefix is "C",
  // and CYNDI LAUPER is one of the names that must come before it.
  const int pos =
      int(std::find_if(accented->begin(), accented->end(), [](QChar c) { return has_accent(QString(c)); }) -
          accented->begin());
  const QString prefix = accented->left(pos);
  int plain_followers = 0;
  for (int i = 0; i < artists.size(); ++i) {
    const QString& a = artists[i];
    // The length is tested first, so that a[pos] is never read past the end of a shorter name.
    if (a.size() > pos && a.startsWith(prefix) && a[pos] >= u'A' && a[pos] <= u'Z') {
      EXPECT_LT(i, at) << a.toStdString();
      ++plain_followers;
    }
  }
  // Without at least one such name the loop would have compared nothing and passed.
  EXPECT_GT(plain_followers, 0);
  EXPECT_LT(artists.indexOf("CYNDI LAUPER"), artists.indexOf("CÉLINE DION"));
  EXPECT_LT(artists.indexOf("CÉLINE DION"), artists.indexOf("DALIDA"));
}

TEST(CatalogueLookup, RandomSampleDrawsDistinctSongs) {
  // Fixed seeds make a failure repeatable, and the seed is printed with it.
  for (unsigned seed : {1u, 2u, 42u, 2024u}) {
    std::mt19937 rng(seed);
    const auto sample = cat().random_sample(rng);
    ASSERT_EQ(sample.size(), 12u);
    QSet<int> ids;
    for (const Song& s : sample) {
      ids.insert(s.sid);
      // Each song drawn must be a row of the table, with the title that belongs to its id.
      const Song* row = cat().by_id(s.sid);
      ASSERT_TRUE(row);
      EXPECT_EQ(row->title, s.title);
    }
    EXPECT_EQ(ids.size(), 12) << seed;
  }
  // Generators with equal seeds must give the same songs in the same order; the draws are compared
  // with each other, so no particular song is expected.
  std::mt19937 a(7), b(7), c(8);
  const auto sa = cat().random_sample(a), sb = cat().random_sample(b), sc = cat().random_sample(c);
  EXPECT_TRUE(std::equal(sa.begin(), sa.end(), sb.begin(), sb.end()));  // the order drawn, reproducibly
  EXPECT_FALSE(std::equal(sa.begin(), sa.end(), sc.begin(), sc.end()));
}

TEST(CatalogueParse, ReadsAWellFormedSet) {
  QString error;
  // The three rows end with CR LF, with LF and with nothing, and all are accepted. Album Z comes
  // first in the rows, yet albums() gives Y first.
  const auto c = Catalogue::parse(songs_tsv("1\tLA BOHÈME\tB\tZ\t1\r\n2\tT2\tA\tZ\t2\r\n3\tT3\tA\tY\t1"),
                                  "album\tfolder\nZ\tzé\nY\ty\n", &error);
  ASSERT_TRUE(c.has_value()) << error.toStdString();
  ASSERT_EQ(c->size(), 3);
  EXPECT_EQ(c->songs()[0].title, "LA BOHÈME");
  EXPECT_EQ(c->songs()[2].piste, 1);
  EXPECT_EQ(c->albums(), QStringList({"Y", "Z"}));
  EXPECT_EQ(c->artists(), QStringList({"A", "B"}));
  EXPECT_EQ(c->folder_for("Z"), QString("zé"));
  std::mt19937 rng(3);
  const auto sample = c->random_sample(rng);  // min(12, size)
  EXPECT_EQ(sample.size(), 3u);
  QSet<int> ids;
  for (const Song& s : sample) ids.insert(s.sid);
  // With fewer than 12 songs the sample holds all of them, each once.
  EXPECT_EQ(ids, (QSet<int>{1, 2, 3}));
  EXPECT_EQ(c->random_sample(rng, 2).size(), 2u);
  EXPECT_TRUE(c->random_sample(rng, 0).empty());
  // A negative count gives an empty sample, like zero.
  EXPECT_TRUE(c->random_sample(rng, -1).empty());
}

TEST(CatalogueParse, RefusesDamagedData) {
  // Sound songs for the cases that damage the folder table, so that the error can only name the
  // other file.
  const QByteArray good = songs_tsv("1\tT\tA\tZ\t1\n2\tT2\tA\tZ\t2\n");
  // Each case carries one kind of damage and the file that the message must name. The last two
  // song cases differ: "no songs" still has its header row, the other has no bytes at all.
  struct Case {
    const char* what;
    QByteArray songs;
    QByteArray folders;
    const char* file;
  } cases[] = {
      {"bad UTF-8 in songs", songs_tsv("1\tCAF\xC3\tA\tZ\t1\n"), FOLDERS, "songs.tsv"},
      {"overlong UTF-8", songs_tsv("1\tT\xC0\xAF\tA\tZ\t1\n"), FOLDERS, "songs.tsv"},
      {"bad UTF-8 in folders", good, "album\tfolder\nZ\tz\xE9\n", "album_folders.tsv"},
      {"four columns", songs_tsv("1\tT\tA\t1\n"), FOLDERS, "songs.tsv"},
      {"six columns", songs_tsv("1\tT\tA\tZ\t1\tX\n"), FOLDERS, "songs.tsv"},
      {"blank line inside", songs_tsv("1\tT\tA\tZ\t1\n\n2\tT2\tA\tZ\t2\n"), FOLDERS, "songs.tsv"},
      {"sid gap", songs_tsv("1\tT\tA\tZ\t1\n3\tT2\tA\tZ\t2\n"), FOLDERS, "songs.tsv"},
      {"sid from zero", songs_tsv("0\tT\tA\tZ\t1\n"), FOLDERS, "songs.tsv"},
      {"sid not a number", songs_tsv("x\tT\tA\tZ\t1\n"), FOLDERS, "songs.tsv"},
      {"track zero", songs_tsv("1\tT\tA\tZ\t0\n"), FOLDERS, "songs.tsv"},
      {"track not a number", songs_tsv("1\tT\tA\tZ\tun\n"), FOLDERS, "songs.tsv"},
      {"empty title", songs_tsv("1\t\tA\tZ\t1\n"), FOLDERS, "songs.tsv"},
      {"empty performer", songs_tsv("1\tT\t\tZ\t1\n"), FOLDERS, "songs.tsv"},
      {"no songs", songs_tsv(""), FOLDERS, "songs.tsv"},
      {"empty songs file", "", FOLDERS, "songs.tsv"},
      {"folder row with one column", good, "album\tfolder\nZ\n", "album_folders.tsv"},
  };
  for (const Case& c : cases) {
    // New for each case, so that a message left from the one before cannot satisfy the check.
    QString error;
    EXPECT_FALSE(Catalogue::parse(c.songs, c.folders, &error).has_value()) << c.what;
    EXPECT_TRUE(error.contains(c.file)) << c.what << ": " << error.toStdString();
  }
}
