#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTemporaryDir>
#include <QWidget>

#include "app/context.h"
#include "app/party.h"
#include "party/queue.h"
#include "party/soiree_page.h"

namespace {

// The Soirée page on show with a full queue (200 songs, 60 singers, in
// rotation), and one change announced. Argument 0: the page's refresh alone
// (model and labels); 1: through the event loop, which also paints what
// changed and hands the window to the display.
void BM_SoireeRefresh200(benchmark::State& state) {
  QTemporaryDir home;
  QWidget window;
  window.resize(1440, 900);
  AppOptions o;
  o.data_file = (home.path() + "/voxaria_data.json").toStdString();
  o.queue_file = (home.path() + "/queue.json").toStdString();
  o.sound_ok = false;
  o.images_ok = false;
  AppContext ctx(&window, o);
  ctx.party().queue().set_max_per_singer(4);
  ctx.party().queue().set_order(SingerQueue::Order::rotation);
  for (int i = 0; i < SingerQueue::MAX_ENTRIES; ++i)
    if (!ctx.party()
             .queue()
             .add(QStringLiteral("Chanteuse n°%1 🎶").arg(i % 60), i % 826 + 1, ALL_VERSIONS[i % 4])
             .ok())
      std::abort();
  auto* page = new SoireePage(SoireePage::Services::of(ctx), &window);
  page->resize(1440, 760);
  window.show();
  QApplication::processEvents();
  const bool painted = state.range(0) == 1;
  for (auto _ : state) {
    emit ctx.party().queue_changed();
    if (painted) QApplication::processEvents();
  }
  delete page;
}
BENCHMARK(BM_SoireeRefresh200)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
