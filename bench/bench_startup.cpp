#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include "app/app.h"
#include "app/shell.h"
#include "party/queue.h"

namespace {

// App construction through the first shown window, with every page built,
// on the member file and queue file of `home`.
void run_startup(benchmark::State& state, const QTemporaryDir& home) {
  const Catalogue& cat = Catalogue::builtin();  // read before the window, as at start
  for (auto _ : state) {
    QWidget root;
    AppOptions o;
    o.catalogue = &cat;
    o.data_file = (home.path() + "/voxaria_data.json").toStdString();
    o.queue_file = (home.path() + "/queue.json").toStdString();
    App app(&root, o);
    root.show();
    QApplication::processEvents();
    benchmark::DoNotOptimize(app.ctx().shell().current_page());
    state.PauseTiming();
    root.hide();
    state.ResumeTiming();
  }
}

void BM_AppStartup(benchmark::State& state) {
  QTemporaryDir home;
  run_startup(state, home);
}
BENCHMARK(BM_AppStartup)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// The same with a full night's queue on disk: 200 songs, 4 a singer.
void BM_AppStartupFullQueue(benchmark::State& state) {
  QTemporaryDir home;
  {
    SingerQueue q((home.path() + "/queue.json").toStdString(), 4);
    for (int i = 0; i < SingerQueue::MAX_ENTRIES; ++i)
      if (!q.add(QStringLiteral("Chanteur %1").arg(i % 50), i % 826 + 1, ALL_VERSIONS[i % 4]).ok())
        std::abort();
  }
  run_startup(state, home);
}
BENCHMARK(BM_AppStartupFullQueue)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
