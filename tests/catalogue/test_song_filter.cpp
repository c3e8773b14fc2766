/*
 * Checks the catalogue logic that needs no window: searching, exact album and performer choices,
 * text folding, sorting, heading clicks and column widths. The table-driven tests build a
 * SongFilter over the small SONGS list, take the matching songs from filter(), reorder that result
 * in place with sort() and compare the ids with a hand-written order. One test runs the same
 * filter on the built-in catalogue. The expected ids depend on the order and wording of SONGS, so
 * a song added or changed there means going through both tables again.
 */
#include <gtest/gtest.h>

#include <vector>

#include "catalogue/song_filter.h"
#include "tests/support/test_env.h"

namespace {

// A small catalogue with the traps: accents, duplicates of keys, a track
// 10 after a track 2, albums that are prefixes of one another, and titles
// whose UTF-16 order differs from their code-point order.
const std::vector<Song> SONGS = {
    {1, "L'ÉTÉ INDIEN", "JOE DASSIN", "ALBUM A", 1},
    {2, "ETE", "LOUANE", "ALBUM A", 2},
    {3, "ZOMBIE", "THE CRANBERRIES", "ALBUM A", 10},
    {4, "ALLUMER LE FEU", "JOHNNY HALLYDAY", "ALBUM A 2", 1},
    {5, "ZOMBIE", "LOU BEGA", "ALBUM A 2", 2},
    {6, "LA BOHEME", "CHARLES AZNAVOUR", "ALBUM B", 3},
    {7, "ALLUMER LE FEU", "JOHNNY HALLYDAY", "ALBUM B", 1},
    {8, "\U0001D11E MUSIQUE", "DIVERS", "ALBUM B", 2},  // U+1D11E: a surrogate pair in UTF-16
    {9, "\uFF3A LARGE", "DIVERS", "ALBUM LOU", 2},      // U+FF3A: one UTF-16 unit, above the surrogates
};

// Reduces rows to their ids in row order, so one comparison checks both which songs are present
// and how they are ordered.
std::vector<int> ids(const std::vector<const Song*>& rows) {
  std::vector<int> out;
  for (const Song* s : rows) out.push_back(s->sid);
  return out;
}

// One row of the filter table. The name becomes part of the test's name, so it must be unique and
// made of letters, digits and underscores.
struct FilterCase {
  const char* name;
  // Filled in the order search text, album, performer; an optional fourth value set to true makes
  // the search look at the album as well.
  SongQuery query;
  std::vector<int> expected;
};

// Needs no state of its own: the test builds a fresh SongFilter for each case.
class SongFilterCases : public ::testing::TestWithParam<FilterCase> {};

TEST_P(SongFilterCases, KeepsTheRightSongsInCatalogueOrder) {
  const SongFilter f(SONGS);
  EXPECT_EQ(ids(f.filter(GetParam().query)), GetParam().expected);
}

// Words match as parts of words: " le" finds 1 ("lete indien" once folded), 4 and 7 ("le feu") and
// 6 through "charles". An empty search keeps everything, while one made of spaces finds nothing.
// With the album included, "album lou" gives 2 and 5 by performer and 9 by its album, since
// "album" stands in every album name here.
INSTANTIATE_TEST_SUITE_P(
    Table, SongFilterCases,
    ::testing::Values(
        FilterCase{"everything", {"", ALL_ALBUMS, ALL_ARTISTS}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        FilterCase{"empty_choices_mean_any", {"", "", ""}, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
        FilterCase{"case_ignored", {"ZoMb", ALL_ALBUMS, ALL_ARTISTS}, {3, 5}},
        // Accents count for nothing, typed or in the catalogue.
        FilterCase{"accented_lower_finds_capital", {"été", ALL_ALBUMS, ALL_ARTISTS}, {1, 2}},
        FilterCase{"accented_capital_typed", {"ÉTÉ", ALL_ALBUMS, ALL_ARTISTS}, {1, 2}},
        FilterCase{"unaccented_finds_accented", {"ete", ALL_ALBUMS, ALL_ARTISTS}, {1, 2}},
        FilterCase{"performer_searched", {"lou", ALL_ALBUMS, ALL_ARTISTS}, {2, 5}},  // not album "ALBUM LOU"
        FilterCase{"album_not_searched", {"album", ALL_ALBUMS, ALL_ARTISTS}, {}},
        // Spaces only separate words: they no longer narrow a search.
        FilterCase{"trailing_space", {"lou ", ALL_ALBUMS, ALL_ARTISTS}, {2, 5}},
        FilterCase{"leading_space", {" le", ALL_ALBUMS, ALL_ARTISTS}, {1, 4, 6, 7}},
        FilterCase{"only_spaces", {"  ", ALL_ALBUMS, ALL_ARTISTS}, {}},
        FilterCase{"nothing_matches", {"xyz", ALL_ALBUMS, ALL_ARTISTS}, {}},
        // Each word on its own, in any order, in the title or the performer.
        FilterCase{"words_in_any_order", {"feu allumer", ALL_ALBUMS, ALL_ARTISTS}, {4, 7}},
        FilterCase{"word_of_title_and_word_of_performer", {"zombie bega", ALL_ALBUMS, ALL_ARTISTS}, {5}},
        FilterCase{"every_word_needed", {"zombie dassin", ALL_ALBUMS, ALL_ARTISTS}, {}},
        FilterCase{"punctuation_ignored", {"l'été, indien !", ALL_ALBUMS, ALL_ARTISTS}, {1}},
        FilterCase{"apostrophe_left_out", {"lete", ALL_ALBUMS, ALL_ARTISTS}, {1}},
        FilterCase{"a_word_never_spans_two_fields", {"feujohnny", ALL_ALBUMS, ALL_ARTISTS}, {}},
        FilterCase{"a_symbol_still_found_as_typed", {"\U0001D11E", ALL_ALBUMS, ALL_ARTISTS}, {8}},
        FilterCase{"wide_letter_folded", {"z large", ALL_ALBUMS, ALL_ARTISTS}, {9}},
        // Phones: the album too.
        FilterCase{"album_words_for_phones", {"album lou", "", "", true}, {2, 5, 9}},
        FilterCase{"album_words_not_on_the_page", {"album lou", "", ""}, {}},
        FilterCase{"album_exact_not_prefix", {"", "ALBUM A", ALL_ARTISTS}, {1, 2, 3}},
        FilterCase{"album_case_exact", {"", "album a", ALL_ARTISTS}, {}},
        FilterCase{"performer_exact", {"", ALL_ALBUMS, "JOHNNY HALLYDAY"}, {4, 7}},
        FilterCase{"album_and_performer_combine", {"", "ALBUM B", "JOHNNY HALLYDAY"}, {7}},
        FilterCase{"all_three_combine", {"feu", "ALBUM A 2", "JOHNNY HALLYDAY"}, {4}},
        FilterCase{"search_and_album_disjoint", {"zombie", "ALBUM B", ALL_ARTISTS}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// One row of the sort table: the heading as the user sees it, the direction, and the ids after
// sorting the whole of SONGS.
struct SortCase {
  const char* heading;
  bool descending;
  std::vector<int> expected;
};

class SongSortCases : public ::testing::TestWithParam<SortCase> {};

TEST_P(SongSortCases, StableByCodePointOrNumber) {
  const SongFilter f(SONGS);
  // A default query filters nothing out, so sorting starts from the full list in catalogue order.
  auto rows = f.filter({});
  // The heading goes through the same lookup a click uses; the assertion below stops the test
  // before an empty result is dereferenced.
  const auto field = sort_field_for(GetParam().heading);
  ASSERT_TRUE(field);
  f.sort(rows, *field, GetParam().descending);
  EXPECT_EQ(ids(rows), GetParam().expected);
}

// Descending is not the ascending list reversed: ties keep their order. By track, descending gives
// 3 (10), 6 (3), then 2, 5, 8, 9 (all 2) and 1, 4, 7 (all 1); a plain reversal would put 9 before
// 2 and 7 before 1.
INSTANTIATE_TEST_SUITE_P(Table, SongSortCases,
                         ::testing::Values(
                             // Equal titles (4/7, 3/5) keep catalogue order both ways; "L'É" after
                             // "LA"; U+FF3A before U+1D11E although its UTF-16 unit is larger.
                             SortCase{"Titre", false, {4, 7, 2, 1, 6, 3, 5, 9, 8}},
                             SortCase{"Titre", true, {8, 9, 3, 5, 6, 1, 2, 4, 7}},
                             SortCase{"Artiste", false, {6, 8, 9, 1, 4, 7, 5, 2, 3}},
                             SortCase{"Artiste", true, {3, 2, 5, 4, 7, 1, 8, 9, 6}},
                             SortCase{"Album", false, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
                             SortCase{"Album", true, {9, 6, 7, 8, 4, 5, 1, 2, 3}},
                             // 2 before 10; equal track numbers in catalogue order both ways.
                             SortCase{"N°", false, {1, 4, 7, 2, 5, 8, 9, 6, 3}},
                             SortCase{"N°", true, {3, 6, 2, 5, 8, 9, 1, 4, 7}}));

TEST(SearchFold, AsPeopleType) {
  // Punctuation vanishes without leaving a gap, so "AC/DC" becomes "acdc", whereas runs of white
  // space shrink to one space and are trimmed at the ends. A symbol alone folds to an empty text,
  // yet the filter table above still finds it as typed.
  const std::pair<const char*, const char*> cases[] = {
      {"Céline Dion", "celine dion"},
      {"  PAROLES,   paroles  ", "paroles paroles"},
      {"J'AI DEMANDÉ À LA LUNE", "jai demande a la lune"},
      {"CŒUR DE PIRATE", "coeur de pirate"},
      {"Ça plane pour moi", "ca plane pour moi"},
      {"Lætitia", "laetitia"},
      {"\uFB01n", "fin"},          // ligature ﬁ
      {"Ame\u0301lie", "amelie"},  // é written as e and its accent
      {"AC/DC — Back in Black!", "acdc back in black"},
      {"\U0001D11E", ""},
      {"\t 99 Luftballons\n", "99 luftballons"},
  };
  for (const auto& [in, out] : cases)
    EXPECT_EQ(search_fold(QString::fromUtf8(in)), QString::fromUtf8(out)) << in;
}

// The texts a French host types, on the real catalogue.
TEST(SongFilterCatalogue, FindsWhatPeopleType) {
  // Real titles are expected below, so these checks also depend on the content of the built-in
  // catalogue.
  const Catalogue& cat = Catalogue::builtin();
  const SongFilter f(cat.songs());
  // Joins title and performer into one string, so a failure shows which song came back and songs
  // sharing a title stay distinct.
  auto titles = [&](const char* q) {
    QStringList out;
    for (const Song* s : f.filter({QString::fromUtf8(q), ALL_ALBUMS, ALL_ARTISTS}))
      out << s->title + " / " + s->artist;
    return out;
  };
  EXPECT_TRUE(titles("celine dion").contains("POUR QUE TU M'AIMES ENCORE / CÉLINE DION"));
  // This loop would pass on an empty result; the check before it guarantees at least one song.
  for (const QString& t : titles("celine dion")) EXPECT_TRUE(t.endsWith("CÉLINE DION")) << t.toStdString();
  EXPECT_EQ(titles("paroles paroles"), QStringList{"PAROLES, PAROLES / DALIDA ET ALAIN DELON"});
  // Listed twice because the catalogue holds this song in two entries; the filter returns both and
  // does not merge them.
  EXPECT_EQ(titles("besoin de rien envie de toi"),
            (QStringList{"BESOIN DE RIEN, ENVIE DE TOI / PETER ET SLOANE",
                         "BESOIN DE RIEN, ENVIE DE TOI / PETER ET SLOANE"}));
  // Both words come from the performer's name, with other words between them.
  EXPECT_EQ(titles("dalida delon"), QStringList{"PAROLES, PAROLES / DALIDA ET ALAIN DELON"});
}

// Songs 8 and 9 both have track number 2, so neither direction may swap them.
TEST(SongSort, SortsAFilteredListAndKeepsItsOrderForTies) {
  const SongFilter f(SONGS);
  auto rows = f.filter({"", ALL_ALBUMS, "DIVERS"});
  f.sort(rows, SortField::Piste, true);
  EXPECT_EQ(ids(rows), (std::vector<int>{8, 9}));
  f.sort(rows, SortField::Piste, false);
  EXPECT_EQ(ids(rows), (std::vector<int>{8, 9}));
}

TEST(SortClicks, SameHeadingFlipsOtherHeadingStartsAscending) {
  // Both variables are passed to apply_sort_click and carried from step to step, so the order of
  // the steps matters.
  std::optional<QString> col;
  bool rev = false;
  // A heading to click, whether the click is accepted, and the column and direction expected
  // afterwards.
  struct Step {
    const char* heading;
    bool accepted;
    const char* col;
    bool rev;
  };
  // A refused heading must leave the state alone: after "Durée" the sort is still "N°" descending,
  // which is why the next "N°" flips to ascending. "titre" is refused because headings are
  // compared with their case.
  const Step steps[] = {
      {"Titre", true, "Titre", false},     {"Titre", true, "Titre", true}, {"Titre", true, "Titre", false},
      {"Album", true, "Album", false},     {"N°", true, "N°", false},      {"N°", true, "N°", true},
      {"Durée", false, "N°", true},        {"N°", true, "N°", false},      {"titre", false, "N°", false},
      {"Artiste", true, "Artiste", false},
  };
  for (const Step& s : steps) {
    EXPECT_EQ(apply_sort_click(col, rev, s.heading), s.accepted) << s.heading;
    // Stops here if no column is set, since the next line dereferences it.
    ASSERT_TRUE(col);
    EXPECT_EQ(*col, s.col) << s.heading;
    EXPECT_EQ(rev, s.rev) << s.heading;
  }
}

TEST(SortClicks, HeadingsMapToTheirFields) {
  EXPECT_EQ(sort_field_for("Titre"), SortField::Title);
  EXPECT_EQ(sort_field_for("Artiste"), SortField::Artist);
  EXPECT_EQ(sort_field_for("Album"), SortField::Album);
  EXPECT_EQ(sort_field_for("N°"), SortField::Piste);
  // An unknown heading gives an empty optional; the beginning of a valid one is not enough.
  EXPECT_FALSE(sort_field_for(""));
  EXPECT_FALSE(sort_field_for("N"));
}

// The base widths add up to 850, and a narrower table does not shrink them. At 1250 the spare 400
// gives 100 to each column; at 1253 the spare 403 gives 100 each and the remaining 3 go to the
// last column.
TEST(ColumnWidths, BaseWidthsThenSpareSharedEvenly) {
  using W = std::array<int, 4>;
  EXPECT_EQ(song_column_widths(0), (W{300, 200, 300, 50}));
  EXPECT_EQ(song_column_widths(849), (W{300, 200, 300, 50}));
  EXPECT_EQ(song_column_widths(850), (W{300, 200, 300, 50}));
  EXPECT_EQ(song_column_widths(1250), (W{400, 300, 400, 150}));
  EXPECT_EQ(song_column_widths(1253), (W{400, 300, 400, 153}));
}

}  // namespace
