#pragma once
#include <QString>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/catalogue.h"
#include "core/shared_value.h"

// The first choice of each drop-down list: no filter on that field.
inline const QString ALL_ALBUMS = QStringLiteral("Tous les albums");
inline const QString ALL_ARTISTS = QStringLiteral("Tous les artistes");

// What the songs page filters on.
struct SongQuery {
  QString search;               // as typed: lower-cased for matching, never trimmed
  QString album;                // empty or ALL_ALBUMS: every album; otherwise an exact album name
  QString artist;               // empty or ALL_ARTISTS: every performer; otherwise an exact name
  bool words_in_album = false;  // the words of the search may also be found in the album (phones)
};

// A text as people type it when they search: lower case, no accents (é, Ç),
// œ and æ written out, punctuation gone, one space between words.
QString search_fold(const QString& text);

enum class SortField { Title, Artist, Album, Piste };

// The table's headings, left to right, and their base widths in pixels.
inline const std::array<QString, 4> SONG_HEADINGS{QStringLiteral("Titre"), QStringLiteral("Artiste"),
                                                  QStringLiteral("Album"), QStringLiteral("N°")};
inline constexpr std::array<int, 4> SONG_COLUMN_WIDTHS{300, 200, 300, 50};

// "Titre", "Artiste", "Album", "N°"; nothing for any other text.
std::optional<SortField> sort_field_for(const QString& heading);

// A click on `heading`: the same heading as last time flips the direction,
// another one starts ascending. Unknown headings change nothing and give false.
bool apply_sort_click(std::optional<QString>& sort_col, bool& sort_rev, const QString& heading);

// Column widths for a table `available` pixels wide: the base widths, with
// the spare width shared out evenly (the last column takes the remainder).
std::array<int, 4> song_column_widths(int available);

// Filter and sort over a catalogue that does not change while this lives.
// The lower-cased and code-point forms of each text are made once, so a
// keystroke costs one pass of comparisons.
class SongFilter {
 public:
  explicit SongFilter(const std::vector<Song>& songs);

  // The songs the query keeps, in catalogue order. The search finds a song
  // when the text occurs in its lower-cased title or performer, or when each
  // word of the folded text (search_fold) occurs in the folded title or
  // performer (or album, with words_in_album).
  std::vector<const Song*> filter(const SongQuery& q) const;
  // Stable in both directions: equal keys keep their order (catalogue order
  // when `rows` comes from filter()). Texts compare by code point, the track
  // number as a number.
  void sort(std::vector<const Song*>& rows, SortField field, bool descending) const;

 private:
  struct Keys {
    QString title_lower;
    QString artist_lower;
    // Folded title, performer and album, one line each: a word never spans two.
    QString folded;
    qsizetype folded_album_at = 0;  // where the album's line starts
    std::u32string title, artist, album;
  };
  const Keys& keys_of(const Song* s) const;

  const std::vector<Song>& songs_;
  std::vector<Keys> keys_;  // parallel to songs_
};

// The songs page's search as the pages share it: the text (the header's
// field writes it too), the album and the artist.
struct SongSearch {
  SharedText text;
  SharedText album{ALL_ALBUMS};
  SharedText artist{ALL_ARTISTS};
};
