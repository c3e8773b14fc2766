#include <benchmark/benchmark.h>

#include <QImage>
#include <QRegion>

#include "room/room_card.h"

namespace {

// The card's layouts: 0 the next singer with the guests' code, 1 the queue
// empty with the code alone, 2 the idle card, 3 the next singer without guests.
RoomCardView room_view(int layout) {
  RoomCardView v{.next = RoomCardView::Singer{"Julie", "Les Champs-Élysées", "Joe Dassin"},
                 .countdown_s = 10,
                 .later = {"Marc", "Sophie", "Léa"},
                 .guests_url = "http://192.168.1.42:8080/?t=Xq7pL2vR9sKd",
                 .message = "Bon anniversaire Camille !"};
  if (layout == 1 || layout == 2) {
    v.next.reset();
    v.countdown_s.reset();
    v.later.clear();
  }
  if (layout >= 2) v.guests_url.clear();
  return v;
}

// One whole repaint of the card at 1920 × 1080.
void BM_RoomCardRepaint(benchmark::State& state) {
  RoomCard card;
  card.resize(1920, 1080);
  card.set_view(room_view(int(state.range(0))));
  QImage img(card.size(), QImage::Format_RGB32);
  card.render(&img);
  for (auto _ : state) {
    card.render(&img);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RoomCardRepaint)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// A countdown's tick: the new view given, then what it asks to repaint.
void BM_RoomCardTick(benchmark::State& state) {
  RoomCard card;
  card.resize(1920, 1080);
  RoomCardView v = room_view(0);
  card.set_view(v);
  QImage img(card.size(), QImage::Format_RGB32);
  card.render(&img);
  int n = 0;
  for (auto _ : state) {
    const QRect before = card.countdown_rect();
    v.countdown_s = 10 - n++ % 10;
    card.set_view(v);
    const QRect dirty = before | card.countdown_rect();
    card.render(&img, dirty.topLeft(), QRegion(dirty));
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_RoomCardTick)->Unit(benchmark::kMicrosecond);

}  // namespace
