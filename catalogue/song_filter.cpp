/*
 * Holds the songs page's search, sort and column-width rules, free of any widget. SongFilter
 * prepares the comparison forms of each song once; filter() then tests those keys and returns
 * pointers into the caller's song vector, and sort() reorders such pointers. Keys are found by a
 * song's position in that vector, so it must outlive the filter and must not change or move its
 * elements.
 */
#include "catalogue/song_filter.h"

#include <algorithm>

std::optional<SortField> sort_field_for(const QString& heading) {
  // Same order as SONG_HEADINGS: the index of the matching heading picks the field.
  static constexpr SortField fields[] = {SortField::Title, SortField::Artist, SortField::Album,
                                         SortField::Piste};
  for (size_t i = 0; i < SONG_HEADINGS.size(); ++i)
    if (heading == SONG_HEADINGS[i]) return fields[i];
  return std::nullopt;
}

bool apply_sort_click(std::optional<QString>& sort_col, bool& sort_rev, const QString& heading) {
  if (!sort_field_for(heading)) return false;
  // The direction is worked out before sort_col is overwritten, since it depends on the previous
  // heading. Clicking "Titre", "Titre", "Album" gives false, true, false.
  sort_rev = sort_col == heading ? !sort_rev : false;
  sort_col = heading;
  return true;
}

std::array<int, 4> song_column_widths(int available) {
  std::array<int, 4> widths = SONG_COLUMN_WIDTHS;
  int base = 0;
  for (int w : widths) base += w;
  const int spare = available - base;
  if (spare <= 0) return widths;
  // The base widths add up to 850. For 1000 pixels the spare is 150 and each share 37; the 2 left
  // over go to the last column, giving 337, 237, 337 and 89.
  const int share = spare / int(widths.size());
  for (int& w : widths) w += share;
  widths.back() += spare - share * int(widths.size());
  return widths;
}

QString search_fold(const QString& text) {
  // Compatibility decomposition splits é into e and its accent, and the
  // ligature ﬁ into f and i; the marks are then dropped.
  const QString d = text.normalized(QString::NormalizationForm_KD);
  QString out;
  out.reserve(d.size());
  // A space is only noted here and written before the next kept character, so none leads, trails
  // or doubles. "  L'Été  à " becomes "lete a": the apostrophe vanishes without splitting the
  // word.
  bool gap = false;
  for (qsizetype i = 0; i < d.size(); ++i) {
    char32_t c = d[i].unicode();
    // A surrogate pair is joined first, so that the tests below see the whole character and not
    // its halves.
    if (QChar::isHighSurrogate(c) && i + 1 < d.size() && d[i + 1].isLowSurrogate()) {
      c = QChar::surrogateToUcs4(d[i].unicode(), d[i + 1].unicode());
      ++i;
    }
    if (QChar::isSpace(c)) {
      gap = !out.isEmpty();
      continue;
    }
    if (!QChar::isLetterOrNumber(c)) continue;  // accents, punctuation, symbols
    if (gap) out += QLatin1Char(' ');
    gap = false;
    // Case is folded before the switch, so Œ and Æ reach the lower-case entries. Decomposition
    // leaves these letters whole, which is why they are spelt out here.
    c = QChar::toCaseFolded(c);
    switch (c) {
      case U'\u0153':  // œ
        out += QLatin1String("oe");
        break;
      case U'\u00E6':  // æ
        out += QLatin1String("ae");
        break;
      case U'\u00DF':  // ß
        out += QLatin1String("ss");
        break;
      default:
        if (QChar::requiresSurrogates(c)) {
          out += QChar(QChar::highSurrogate(c));
          out += QChar(QChar::lowSurrogate(c));
        } else {
          out += QChar(char16_t(c));
        }
    }
  }
  return out;
}

SongFilter::SongFilter(const std::vector<Song>& songs) : songs_(songs) {
  keys_.reserve(songs.size());
  for (const Song& s : songs) {
    // Folded text contains no newline, so the separators cannot be part of a match.
    QString folded = search_fold(s.title) + QLatin1Char('\n') + search_fold(s.artist) + QLatin1Char('\n');
    const qsizetype album_at = folded.size();
    folded += search_fold(s.album);
    keys_.push_back({s.title.toLower(), s.artist.toLower(), std::move(folded), album_at,
                     s.title.toStdU32String(), s.artist.toStdU32String(), s.album.toStdU32String()});
  }
}

// Pointer subtraction gives the index, so `s` must point into songs_ itself and not at a copy of a
// song.
const SongFilter::Keys& SongFilter::keys_of(const Song* s) const { return keys_[size_t(s - songs_.data())]; }

std::vector<const Song*> SongFilter::filter(const SongQuery& q) const {
  const QString needle = q.search.toLower();
  const QString folded = search_fold(q.search);
  const QList<QStringView> words = QStringView(folded).split(QLatin1Char(' '), Qt::SkipEmptyParts);
  auto words_found = [&](const Keys& k) {
    // A search of punctuation alone folds to no words; without this test the loop below would
    // accept every song.
    if (words.isEmpty()) return false;
    const QStringView hay =
        q.words_in_album ? QStringView(k.folded) : QStringView(k.folded).left(k.folded_album_at);
    // Words match as substrings, in any order, and may be spread over title and performer.
    for (QStringView w : words)
      if (!hay.contains(w)) return false;
    return true;
  };
  const bool any_album = q.album.isEmpty() || q.album == ALL_ALBUMS;
  const bool any_artist = q.artist.isEmpty() || q.artist == ALL_ARTISTS;
  std::vector<const Song*> out;
  out.reserve(songs_.size());
  for (size_t i = 0; i < songs_.size(); ++i) {
    const Song& s = songs_[i];
    if (!any_album && s.album != q.album) continue;
    if (!any_artist && s.artist != q.artist) continue;
    if (!needle.isEmpty() && !keys_[i].title_lower.contains(needle) &&
        !keys_[i].artist_lower.contains(needle) && !words_found(keys_[i]))
      continue;
    out.push_back(&s);
  }
  return out;
}

void SongFilter::sort(std::vector<const Song*>& rows, SortField field, bool descending) const {
  // The u32string keys compare by code point. QString would compare UTF-16 units and put surrogate
  // pairs before characters from U+E000 to U+FFFF.
  auto less = [&](const Song* a, const Song* b) {
    switch (field) {
      case SortField::Title:
        return keys_of(a).title < keys_of(b).title;
      case SortField::Artist:
        return keys_of(a).artist < keys_of(b).artist;
      case SortField::Album:
        return keys_of(a).album < keys_of(b).album;
      case SortField::Piste:
        return a->piste < b->piste;
    }
    return false;
  };
  // Descending compares the other way round rather than reversing, so
  // equal keys stay in their incoming order.
  if (descending)
    std::stable_sort(rows.begin(), rows.end(), [&](const Song* a, const Song* b) { return less(b, a); });
  else
    std::stable_sort(rows.begin(), rows.end(), less);
}
