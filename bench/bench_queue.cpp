#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <filesystem>
#include <memory>

#include "party/queue.h"

namespace fs = std::filesystem;

namespace {

constexpr int PER_SINGER = 4;

// A full night: 200 songs for 60 singers (so up to 4 each), in rotation,
// saved the ordinary way once so the load reads a real file.
struct FullQueue {
  QTemporaryDir dir;
  fs::path file = fs::path(dir.path().toStdString()) / "queue.json";
  std::unique_ptr<SingerQueue> queue;
  FullQueue() {
    queue = std::make_unique<SingerQueue>(file, PER_SINGER);
    queue->set_order(SingerQueue::Order::rotation);
    // With 200 entries and 60 singers, numbers 0 to 19 get 4 songs and the others 3, which
    // PER_SINGER must allow.
    for (int i = 0; i < SingerQueue::MAX_ENTRIES; ++i) {
      const auto r =
          queue->add(QStringLiteral("Chanteuse n°%1 🎶").arg(i % 60), i % 826 + 1, ALL_VERSIONS[i % 4],
                     i % 3 ? SingerQueue::Source::host : SingerQueue::Source::guest,
                     QStringLiteral("tel-%1").arg(i % 17));
      if (!r.ok() || r.save_error) std::abort();
    }
  }
};

FullQueue& full_queue() {
  static FullQueue q;
  return q;
}

void BM_QueueEntriesRotation(benchmark::State& state) {
  const SingerQueue& q = *full_queue().queue;
  for (auto _ : state) benchmark::DoNotOptimize(q.entries());
}
BENCHMARK(BM_QueueEntriesRotation)->Unit(benchmark::kMicrosecond);

// The same night with 30 of its songs' singers stepped out (the first three
// singers, four songs each, and six of three) and a full store of remembered keys: the play order
// (each row with its absence and key) and the head a launch takes, past the
// absent ones at its front.
void BM_QueueOrderWithAbsent(benchmark::State& state) {
  static FullQueue night;
  static const bool ready = [] {
    SingerQueue& q = *night.queue;
    for (int s : {0, 1, 2, 20, 21, 22, 23, 24, 25})
      q.set_absent(QStringLiteral("Chanteuse n°%1 🎶").arg(s), true);
    for (int k = 0; k < SingerQueue::MAX_KEYS; ++k)
      q.remember_key(QStringLiteral("Chanteuse n°%1 🎶").arg(k % 60), k % 826 + 1, 1 + k % 6);
    return true;
  }();
  const SingerQueue& q = *night.queue;
  int absent = 0;
  for (const auto& e : q.entries()) absent += e.absent ? 1 : 0;
  if (!ready || absent != 30 || q.next_waiting()->absent) std::abort();
  for (auto _ : state) {
    benchmark::DoNotOptimize(q.entries());
    benchmark::DoNotOptimize(q.next_waiting());
  }
}
BENCHMARK(BM_QueueOrderWithAbsent)->Unit(benchmark::kMicrosecond);

void BM_QueueLoad(benchmark::State& state) {
  const fs::path& file = full_queue().file;
  for (auto _ : state) {
    SingerQueue q(file, PER_SINGER);
    if (q.size() != SingerQueue::MAX_ENTRIES) std::abort();
  }
}
BENCHMARK(BM_QueueLoad)->Unit(benchmark::kMicrosecond);

}  // namespace
