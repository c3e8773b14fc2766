// The guests' phones: search requests from 20 phones at once, and from 60
// phones holding streams or polling, and from one phone while 200 addresses
// hold 8 unfinished requests each; a guest's song reaching the host's Soirée
// page, a host change reaching 10 polling phones and 60 phones on streams;
// memory and threads with 500 idle streams; the program's CPU with 10 phones
// idle on the page; a phone's poll answer, with its waits, over a full
// queue. The load table against a Flask server is
// bench/guests_load.sh.
//
// Phones on a LAN each have their own address; here each one connects from
// its own loopback address (127.0.0.2, 127.0.0.3, …) so that the per-address
// limits see them as the server would at a party.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QApplication>
#include <QEventLoop>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QUrl>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/party.h"
#include "app/shell.h"
#include "catalogue/catalogue.h"
#include "party/guest_server.h"
#include "party/queue.h"
#include "tests/party/loopback_phone.h"

namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::json;

// One HTTP exchange from the loopback address 127.0.0.<host_byte>; the body
// of the answer, or nothing.
std::string http(int host_byte, int port, const std::string& method, const std::string& target,
                 const std::string& body = {}) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in from{};
  from.sin_family = AF_INET;
  from.sin_addr.s_addr = htonl((127u << 24) | unsigned(host_byte));
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(std::uint16_t(port));
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0 &&
      ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0) {
    const std::string request = method + " " + target +
                                " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" +
                                (body.empty() ? "" : "Content-Type: application/json\r\n") +
                                "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buf[8192];
    ssize_t n = 0;
    while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) answer.append(buf, std::size_t(n));
  }
  ::close(fd);
  const std::size_t split = answer.find("\r\n\r\n");
  return split == std::string::npos ? std::string() : answer.substr(split + 4);
}

std::string phone_id(int i) {
  std::string id = "benchphone" + std::to_string(i);
  id.resize(24, '0');
  return id;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, std::size_t(p * double(v.size())))];
}

// 20 phones searching at once, each from its own address: the time of each
// request as its phone sees it (an upper bound of the server's).
void BM_GuestSearch20Phones(benchmark::State& state) {
  QTemporaryDir dir;
  SingerQueue queue((dir.path() + "/queue.json").toStdString());
  GuestServer::Options o;
  o.host = "127.0.0.1";
  o.first_port = 18700;
  GuestServer server(queue, Catalogue::builtin(), o);
  if (!server.start()) state.SkipWithError("no port");
  const std::string token = server.token();
  const char* queries[] = {"amour", "a", "je", "la vie", "céline", "z", "e", "piaf", "", "nuit"};
  std::vector<double> ms;
  for (auto _ : state) {
    std::vector<std::vector<double>> per(20);
    std::vector<std::thread> phones;
    phones.reserve(20);
    for (int p = 0; p < 20; ++p)
      phones.emplace_back([&, p] {
        // Within the burst a phone would allow itself: a few keystrokes each.
        for (int i = 0; i < 10; ++i) {
          const auto began = Clock::now();
          const std::string body = http(p + 2, server.port(), "GET",
                                        "/api/search?t=" + token + "&q=" +
                                            QUrl::toPercentEncoding(queries[(p + i) % 10]).toStdString());
          per[std::size_t(p)].push_back(
              std::chrono::duration<double, std::milli>(Clock::now() - began).count());
          if (body.find("\"total\"") == std::string::npos) std::abort();
        }
      });
    for (auto& t : phones) t.join();
    for (const auto& v : per) ms.insert(ms.end(), v.begin(), v.end());
  }
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_GuestSearch20Phones)->Unit(benchmark::kMillisecond)->Iterations(5);

// A guests' server alone on 127.0.0.1, as the program runs it.
struct Server {
  QTemporaryDir dir;
  SingerQueue queue{(dir.path() + "/queue.json").toStdString()};
  std::unique_ptr<GuestServer> server;
  std::string token;
  int port = 0;
  explicit Server(int first_port) {
    GuestServer::Options o;
    o.host = "127.0.0.1";
    o.first_port = first_port;
    server = std::make_unique<GuestServer>(queue, Catalogue::builtin(), o);
    server->start();
    token = server->token();
    port = server->port();
  }
  std::string stream_request(int phone) const {
    return "GET /api/events?t=" + token + "&p=" + phone_id(phone) + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  }
};

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

// One search from `phone`, its time in ms; aborts on a wrong answer.
double timed_search(const Server& s, int phone, const char* q) {
  const auto began = Clock::now();
  const Exchange e = exchange(s.port, phone, "GET",
                              "/api/search?t=" + s.token + "&q=" + QUrl::toPercentEncoding(q).toStdString());
  if (e.status != 200) std::abort();
  return ms_since(began);
}

long status_field(const char* name) {
  FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return 0;
  char line[256];
  long value = 0;
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, name, std::strlen(name)) == 0) value = std::atol(line + std::strlen(name));
  std::fclose(f);
  return value;
}

// 60 phones, each from its own address: 30 hold the queue's stream, 30 poll
// it every 500 ms; all 60 search (10 searches each) meanwhile.
void BM_GuestSearch60Phones(benchmark::State& state) {
  Server s(18710);
  std::vector<double> ms;
  for (auto _ : state) {
    std::vector<std::unique_ptr<LoopbackPhone>> streams;
    for (int p = 1; p <= 30; ++p) {
      streams.push_back(std::make_unique<LoopbackPhone>(s.port, p));
      streams.back()->send(s.stream_request(p));
    }
    std::atomic<bool> stop{false};
    std::vector<std::thread> pollers;
    for (int p = 31; p <= 60; ++p)
      pollers.emplace_back([&, p] {
        while (!stop) {
          exchange(s.port, p, "GET", "/api/queue?t=" + s.token + "&p=" + phone_id(p));
          std::this_thread::sleep_for(std::chrono::milliseconds(GuestApi::POLL_MS));
        }
      });
    std::vector<std::vector<double>> per(60);
    std::vector<std::thread> searchers;
    const char* queries[] = {"amour", "a", "je", "la vie", "céline", "z", "e", "piaf", "", "nuit"};
    for (int p = 1; p <= 60; ++p)
      searchers.emplace_back([&, p] {
        for (int i = 0; i < 10; ++i)
          per[std::size_t(p - 1)].push_back(timed_search(s, p, queries[(p + i) % 10]));
      });
    for (auto& t : searchers) t.join();
    stop = true;
    for (auto& t : pollers) t.join();
    for (const auto& v : per) ms.insert(ms.end(), v.begin(), v.end());
  }
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_GuestSearch60Phones)->Unit(benchmark::kMillisecond)->Iterations(3);

// One phone searching while 200 addresses hold 8 unfinished requests each
// (1 600 connections, three times the server's total), sending a byte a
// second and reconnecting when cut.
// A phone's poll answer over a full queue: 200 entries from 50 singers,
// half of the songs of a known length, 30 of absent singers, a song being
// sung, the waits counted for each. /0: a change since the last answer (the
// view is made again); /1: none (the shared view, the phone's own part
// only). Over HTTP from one phone's address, the answer read whole.
void BM_GuestPollWithWaits200(benchmark::State& state) {
  QTemporaryDir dir;
  SingerQueue queue(std::filesystem::path(dir.path().toStdString()) / "queue.json", SingerQueue::MAX_ENTRIES);
  queue.set_max_per_phone(SingerQueue::MAX_ENTRIES);
  const auto& songs = Catalogue::builtin().songs();
  for (int i = 0; i < SingerQueue::MAX_ENTRIES; ++i) {
    const int sid = songs[std::size_t(i) % songs.size()].sid;
    if (i % 2 == 0) queue.set_duration(sid, Version{}, 150'000 + i * 1000);
    if (!queue
             .add(QStringLiteral("Chanteuse %1").arg(i % 50), sid, Version{}, SingerQueue::Source::guest,
                  QString::fromStdString(phone_id(i % 50)), QStringLiteral("127.0.0.%1").arg(2 + i % 50))
             .ok())
      std::abort();
  }
  for (int s = 0; s < 8; ++s) queue.set_absent(QStringLiteral("Chanteuse %1").arg(s * 6), true);
  queue.start(queue.next_waiting()->id);
  queue.add(QStringLiteral("Chanteuse 1"), songs[7].sid, Version{});  // 200 waiting again
  GuestServer server(queue, Catalogue::builtin(), [] {
    GuestServer::Options o;
    o.host = "127.0.0.1";
    o.first_port = 19500;
    o.requests_per_minute = 1'000'000;
    o.request_burst = 1'000'000;
    return o;
  }());
  if (!server.start()) std::abort();
  const bool changed = state.range(0) == 0;
  // The phone whose song is next: its answer says so too.
  const SingerQueue::Entry next = *queue.next_waiting();
  const std::string target = "/api/queue?t=" + server.token() + "&p=" + next.guest.toStdString() +
                             "&s=" + QUrl::toPercentEncoding(next.singer).toStdString();
  std::size_t bytes = 0;
  int waits = 0;
  int flip = 0;
  for (auto _ : state) {
    if (changed) {
      state.PauseTiming();
      queue.set_max_per_phone(3 + (++flip % 2));  // a change: the next answer makes the view anew
      state.ResumeTiming();
    }
    const std::string body = http(9, server.port(), "GET", target);
    bytes = body.size();
    benchmark::DoNotOptimize(body);
    if (waits == 0) {
      const Json q = Json::parse(body);
      for (const Json& e : q["entries"]) waits += e.contains("wait") ? 1 : 0;
      if (q["entries"].size() != 200 || !q.contains("turn") || !q.contains("left")) std::abort();
    }
  }
  state.counters["bytes"] = double(bytes);
  state.counters["entries_with_a_wait"] = waits;
}
BENCHMARK(BM_GuestPollWithWaits200)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_GuestSearchUnderSlowCrowd(benchmark::State& state) {
  Server s(18720);
  std::atomic<bool> stop{false};
  std::thread crowd([&] {
    std::vector<std::unique_ptr<LoopbackPhone>> slow(1600);
    while (!stop) {
      for (std::size_t i = 0; i < slow.size() && !stop; ++i) {
        // A send fails once the server has cut the connection.
        if (!slow[i] || !slow[i]->send("a")) {
          slow[i] = std::make_unique<LoopbackPhone>(s.port, 100 + int(i / 8));
          slow[i]->send("GET /api/search?q=");
        }
      }
      for (int k = 0; k < 10 && !stop; ++k) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  });
  std::this_thread::sleep_for(std::chrono::seconds(2));
  std::vector<double> ms;
  for (auto _ : state)
    for (int i = 0; i < 100; ++i) ms.push_back(timed_search(s, 1, "amour"));
  stop = true;
  crowd.join();
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["p99_ms"] = percentile(ms, 0.99);
}
BENCHMARK(BM_GuestSearchUnderSlowCrowd)->Unit(benchmark::kMillisecond)->Iterations(1);

// A host change until every one of 60 phones holding the stream has it.
void BM_HostChangeTo60PhonesOnStreams(benchmark::State& state) {
  Server s(18730);
  std::vector<std::unique_ptr<LoopbackPhone>> phones;
  for (int p = 1; p <= 60; ++p) {
    phones.push_back(std::make_unique<LoopbackPhone>(s.port, p));
    phones.back()->send(s.stream_request(p));
  }
  for (auto& p : phones) p->read_until("event: queue", std::chrono::seconds(10));
  const int sid = Catalogue::builtin().songs()[4].sid;
  std::vector<double> ms;
  for (auto _ : state) {
    for (auto& p : phones) p->forget();
    const auto began = Clock::now();
    s.queue.add(QStringLiteral("Hôte"), sid, Version{});
    const std::string wanted = "id: " + std::to_string(s.queue.revision()) + "\n";
    for (auto& p : phones)
      if (!p->read_until(wanted, std::chrono::seconds(10))) std::abort();
    ms.push_back(ms_since(began));
    s.queue.clear();
    for (auto& p : phones) p->read_until("\"entries\":[]", std::chrono::seconds(10));
  }
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["max_ms"] = percentile(ms, 1.0);
}
BENCHMARK(BM_HostChangeTo60PhonesOnStreams)->Unit(benchmark::kMillisecond)->Iterations(20);

// Memory and threads of the server with 500 phones idle on their streams.
void BM_Guests500IdleStreams(benchmark::State& state) {
  for (auto _ : state) {
    const long rss_before = status_field("VmRSS:");
    const long threads_before = status_field("Threads:");
    Server s(18740);
    std::vector<std::unique_ptr<LoopbackPhone>> phones;
    for (int p = 1; p <= 500; ++p) {
      phones.push_back(std::make_unique<LoopbackPhone>(s.port, p));
      phones.back()->send(s.stream_request(p));
    }
    int open = 0;
    for (auto& p : phones) open += p->read_until("event: queue", std::chrono::seconds(10));
    std::this_thread::sleep_for(std::chrono::seconds(1));
    state.counters["streams"] = open;
    state.counters["rss_growth_mb"] = double(status_field("VmRSS:") - rss_before) / 1024.0;
    state.counters["threads_added"] = double(status_field("Threads:") - threads_before);
  }
}
BENCHMARK(BM_Guests500IdleStreams)->Unit(benchmark::kMillisecond)->Iterations(1);

// A program with guests on, on the Soirée page.
struct Party {
  QTemporaryDir home;
  QWidget root;
  std::unique_ptr<App> app;
  QTableView* table = nullptr;
  std::string token;
  int port = 0;

  Party() {
    AppOptions o;
    o.data_file = (home.path() + "/voxaria_data.json").toStdString();
    o.queue_file = (home.path() + "/queue.json").toStdString();
    o.guest_host = "127.0.0.1";
    o.guest_port = 18750;
    o.sound_ok = false;
    o.images_ok = false;
    app = std::make_unique<App>(&root, o);
    root.resize(1440, 900);
    root.show();
    app->ctx().shell().show_page(QStringLiteral("soiree"));
    app->ctx().party().set_guests(true);
    QApplication::processEvents();
    table = root.findChild<QTableView*>(QStringLiteral("soiree_table"));
    token = app->ctx().party().guests().token();
    port = app->ctx().party().guests().port();
  }
};

// A guest's "Ajouter" until its row is on the host's Soirée page.
void BM_GuestAddToSoireeRow(benchmark::State& state) {
  Party party;
  const int sid = Catalogue::builtin().songs()[3].sid;
  std::vector<double> ms;
  for (auto _ : state) {
    party.app->ctx().party().queue().clear();
    QApplication::processEvents();
    const auto began = Clock::now();
    std::thread guest([&] {
      http(2, party.port, "POST", "/api/add?t=" + party.token,
           Json{{"song", sid}, {"version", 0}, {"singer", "Zoé"}, {"phone", phone_id(1)}}.dump());
    });
    while (party.table->model()->rowCount() == 0) QApplication::processEvents(QEventLoop::AllEvents, 1);
    ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - began).count());
    guest.join();
  }
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["max_ms"] = percentile(ms, 1.0);
}
BENCHMARK(BM_GuestAddToSoireeRow)->Unit(benchmark::kMillisecond)->Iterations(20);

// A host change until every one of 10 phones, polling as the page does, has
// seen it.
void BM_HostChangeToPhones(benchmark::State& state) {
  Party party;
  const int sid = Catalogue::builtin().songs()[4].sid;
  std::vector<double> ms;
  for (auto _ : state) {
    std::atomic<std::uint64_t> wanted{0};
    std::atomic<bool> stop{false};
    std::vector<Clock::time_point> seen_at(10);
    std::vector<std::thread> phones;
    phones.reserve(10);
    for (int p = 0; p < 10; ++p)
      phones.emplace_back([&, p] {
        std::string v;
        while (!stop) {
          const std::string body =
              http(p + 2, party.port, "GET", "/api/queue?t=" + party.token + "&p=" + phone_id(p) + "&v=" + v);
          const Json doc = Json::parse(body, nullptr, false);
          if (doc.is_object() && doc.contains("v")) {
            v = std::to_string(doc["v"].get<std::uint64_t>());
            if (wanted != 0 && doc["v"].get<std::uint64_t>() >= wanted &&
                seen_at[std::size_t(p)] == Clock::time_point())
              seen_at[std::size_t(p)] = Clock::now();
          }
          std::this_thread::sleep_for(std::chrono::milliseconds(GuestApi::POLL_MS));
        }
      });
    // Let the phones settle at random points of their polling.
    for (int i = 0; i < 80; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10), QThread::msleep(10);
    const auto began = Clock::now();
    party.app->ctx().party().queue().add(QStringLiteral("Hôte"), sid, Version{});
    wanted = party.app->ctx().party().queue().revision();
    while (std::any_of(seen_at.begin(), seen_at.end(), [](auto t) { return t == Clock::time_point(); }))
      QApplication::processEvents(QEventLoop::AllEvents, 5);
    stop = true;
    for (auto& t : phones) t.join();
    const auto last = *std::max_element(seen_at.begin(), seen_at.end());
    ms.push_back(std::chrono::duration<double, std::milli>(last - began).count());
    party.app->ctx().party().queue().clear();
  }
  state.counters["p50_ms"] = percentile(ms, 0.50);
  state.counters["max_ms"] = percentile(ms, 1.0);
}
BENCHMARK(BM_HostChangeToPhones)->Unit(benchmark::kMillisecond)->Iterations(5);

// The program's CPU over 30 s with guests on and 10 phones idle on the page
// (polling as the page does, from another process so that their own CPU does
// not count).
void BM_GuestsIdleCpu(benchmark::State& state) {
  Party party;
  const int seconds = 30;
  const QString phones = QStringLiteral(R"(
import http.client, json, sys, threading, time
port, token, seconds = int(sys.argv[1]), sys.argv[2], float(sys.argv[3])
def phone(i):
    end = time.time() + seconds
    v = ''
    c = None
    while time.time() < end:
        if c is None:
            c = http.client.HTTPConnection('127.0.0.1', port, source_address=('127.0.0.%d' % (i + 2), 0))
        try:
            c.request('GET', '/api/queue?t=%s&p=benchidlephone%010d&v=%s' % (token, i, v))
            r = c.getresponse()
            d = json.loads(r.read())
            v = str(d.get('v', ''))
            if r.getheader('Connection') == 'close':
                c.close(); c = None
        except Exception:
            c = None
        time.sleep(0.5)
threads = [threading.Thread(target=phone, args=(i,)) for i in range(10)]
[t.start() for t in threads]
[t.join() for t in threads]
)");
  for (auto _ : state) {
    QProcess script;
    script.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"), phones, QString::number(party.port),
                  QString::fromStdString(party.token), QString::number(seconds)});
    if (!script.waitForStarted()) state.SkipWithError("python3");
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);
    const auto began = Clock::now();
    // The window's own loop, idle as at a party: nothing here spins.
    QEventLoop loop;
    QObject::connect(&script, &QProcess::finished, &loop, &QEventLoop::quit);
    if (script.state() != QProcess::NotRunning) loop.exec();
    rusage after{};
    ::getrusage(RUSAGE_SELF, &after);
    const auto cpu_us = [](const rusage& r) {
      return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) * 1e6 +
             double(r.ru_utime.tv_usec + r.ru_stime.tv_usec);
    };
    const double wall_us = std::chrono::duration<double, std::micro>(Clock::now() - began).count();
    state.counters["cpu_pct"] = 100.0 * (cpu_us(after) - cpu_us(before)) / wall_us;
    state.counters["phones_seen"] = party.app->ctx().party().guests().api().phones_seen();
  }
}
BENCHMARK(BM_GuestsIdleCpu)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace
