#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWidget>

#include "app/app.h"
#include "catalogue/catalogue.h"
#include "catalogue/song_filter.h"
#include "members/data_mgr.h"

// One keystroke in the songs page's search field, from the key to the
// refilled table model, over the whole catalogue. A member with 50
// favourites is logged in, so every row costs one real favourite test.
// Keystrokes alternate between typing "e" (most of the catalogue) and
// erasing it (all of it).
namespace {
// What a key press does to a focused field (the bench has no QtTest).
void key(QWidget* w, int k, const QString& text) {
  QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
  QApplication::sendEvent(w, &press);
  QKeyEvent release(QEvent::KeyRelease, k, Qt::NoModifier, text);
  QApplication::sendEvent(w, &release);
}

// Alternately types "e" into `field` and erases it, one keystroke per
// iteration; `rows` reads the refilled list, which must end as it began
// (whole, from an empty field).
template <typename Rows>
void keystrokes(benchmark::State& state, App& app, QLineEdit* field, Rows rows) {
  bool typed = false;
  field->setFocus();
  const int before = field->text().isEmpty() ? app.ctx().catalogue().size() : rows();
  for (auto _ : state) {
    if (typed)
      key(field, Qt::Key_Backspace, {});
    else
      key(field, Qt::Key_E, QStringLiteral("e"));
    typed = !typed;
    benchmark::DoNotOptimize(rows());
  }
  if (rows() != before) state.SkipWithError("the keystrokes did not filter");
}
}  // namespace

static void BM_SongsSearchKeystroke(benchmark::State& state) {
  QTemporaryDir home;
  const auto file = std::filesystem::path(home.path().toStdString()) / "voxaria_data.json";
  {
    DataMgr seed(file, 1);
    seed.create("bench", "pw");
    seed.login("bench", "pw");
    for (int sid = 7; sid <= 826; sid += 16) seed.fav_toggle(sid);
  }
  QWidget root;
  AppOptions o;
  o.data_file = file;
  o.seed = 1;
  App app(&root, o);
  root.show();
  app.show_page("songs");
  QApplication::processEvents();
  auto* field = root.findChild<QLineEdit*>(QStringLiteral("songs_search"));
  auto* table = root.findChild<QTableView*>(QStringLiteral("songs_tree"));
  if (!field || !table) {
    state.SkipWithError("no songs page");
    return;
  }
  // /1: the last letter of a title typed as words, where most songs miss
  // the text as typed and are looked at word by word.
  if (state.range(0) == 1) app.ctx().search().text.set(QStringLiteral("besoin de rien envie de to"));
  keystrokes(state, app, field, [table] { return table->model()->rowCount(); });
}
BENCHMARK(BM_SongsSearchKeystroke)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The same keystrokes in the player page's search field, from the key to
// the refilled song list, which is rebuilt whole at every change of the text.
static void BM_PlayerSearchKeystroke(benchmark::State& state) {
  QTemporaryDir home;
  QWidget root;
  AppOptions o;
  o.data_file = std::filesystem::path(home.path().toStdString()) / "voxaria_data.json";
  o.seed = 1;
  App app(&root, o);
  root.resize(1440, 900);
  root.show();
  app.show_page("player");
  QApplication::processEvents();
  auto* tree = root.findChild<QTreeWidget*>("pl_tree");
  keystrokes(state, app, root.findChild<QLineEdit*>("pl_search"), [&] { return tree->topLevelItemCount(); });
}
BENCHMARK(BM_PlayerSearchKeystroke)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(200)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true);

// The search's folded texts are made once, when a songs page or the guests'
// server starts: what that costs at start-up.
static void BM_SongFilterBuild(benchmark::State& state) {
  const Catalogue& cat = Catalogue::builtin();
  for (auto _ : state) {
    SongFilter filter(cat.songs());
    benchmark::DoNotOptimize(filter);
  }
}
BENCHMARK(BM_SongFilterBuild)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
