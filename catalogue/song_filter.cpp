#include "catalogue/song_filter.h"

#include <algorithm>

std::optional<SortField> sort_field_for(const QString& heading) {
  static constexpr SortField fields[] = {SortField::Title, SortField::Artist, SortField::Album,
                                         SortField::Piste};
  for (size_t i = 0; i < SONG_HEADINGS.size(); ++i)
    if (heading == SONG_HEADINGS[i]) return fields[i];
  return std::nullopt;
}

bool apply_sort_click(std::optional<QString>& sort_col, bool& sort_rev, const QString& heading) {
  if (!sort_field_for(heading)) return false;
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
  const int share = spare / int(widths.size());
  for (int& w : widths) w += share;
  widths.back() += spare - share * int(widths.size());
  return widths;
}

SongFilter::SongFilter(const std::vector<Song>& songs) : songs_(songs) {
  keys_.reserve(songs.size());
  for (const Song& s : songs) {
    keys_.push_back({s.title.toLower(), s.artist.toLower(), s.title.toStdU32String(),
                     s.artist.toStdU32String(), s.album.toStdU32String()});
  }
}

const SongFilter::Keys& SongFilter::keys_of(const Song* s) const { return keys_[size_t(s - songs_.data())]; }

std::vector<const Song*> SongFilter::filter(const SongQuery& q) const {
  const QString needle = q.search.toLower();
  const bool any_album = q.album.isEmpty() || q.album == ALL_ALBUMS;
  const bool any_artist = q.artist.isEmpty() || q.artist == ALL_ARTISTS;
  std::vector<const Song*> out;
  out.reserve(songs_.size());
  for (size_t i = 0; i < songs_.size(); ++i) {
    const Song& s = songs_[i];
    if (!any_album && s.album != q.album) continue;
    if (!any_artist && s.artist != q.artist) continue;
    if (!needle.isEmpty() && !keys_[i].title_lower.contains(needle) &&
        !keys_[i].artist_lower.contains(needle))
      continue;
    out.push_back(&s);
  }
  return out;
}

void SongFilter::sort(std::vector<const Song*>& rows, SortField field, bool descending) const {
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
