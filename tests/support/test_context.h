#pragma once
// A context for testing one page on its own: a member file in a temporary
// folder (optionally with a logged-in member), scripted dialogs, no sound
// effects or covers unless asked, a fixed seed. The program-wide operations
// the page asks for are recorded instead of reaching a shell.
#include <unistd.h>

#include <QTemporaryDir>
#include <QWidget>
#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "app/context.h"
#include "app/party.h"
#include "app/shell.h"
#include "catalogue/catalogue.h"
#include "catalogue/version.h"
#include "members/data_mgr.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_env.h"

struct TestContext {
  struct Member {
    std::string name = "ana";
    std::vector<int> favs;
  };

  ScriptedDialogs dialogs;
  QWidget window;  // the parent of message boxes and of the page under test
  QTemporaryDir dir{test_home() + "/ctx-XXXXXX"};
  std::filesystem::path data_file = std::filesystem::path(dir.path().toStdString()) / "voxaria_data.json";
  std::filesystem::path queue_file = std::filesystem::path(dir.path().toStdString()) / "queue.json";
  std::unique_ptr<AppContext> ctx;

  // What the page asked of the program.
  QStringList pages;   // show_page
  QStringList toasts;  // notify
  std::vector<std::pair<Song, Version>> launches;
  int member_dialogs = 0;
  std::vector<Song> enqueued;  // _enqueue: the songs a page asked to queue

  // `adjust` may change the options before the context is made.
  explicit TestContext(std::optional<Member> member = std::nullopt,
                       const std::function<void(AppOptions&)>& adjust = {}) {
    if (member) {
      DataMgr seed(data_file, 1);
      const QString name = QString::fromStdString(member->name);
      seed.create(name, "pw");
      seed.login(name, "pw");
      for (int sid : member->favs) seed.fav_toggle(sid);
    }
    AppOptions o;
    o.dialogs = &dialogs;
    o.data_file = data_file;
    o.queue_file = queue_file;
    o.settings_file = std::filesystem::path(dir.path().toStdString()) / "settings.ini";
    o.pw_iterations = 1;
    o.seed = 11;
    o.sound_ok = false;
    o.images_ok = false;
    o.guest_host = "127.0.0.1";  // the guests' server never faces the network in tests
    // A first port of its own for each test process: tests run side by
    // side, and one that switches guests off and on expects its port back.
    o.guest_port = 18900 + int(::getpid() % 40) * 25;
    if (adjust) adjust(o);
    window.resize(1440, 900);
    ctx = std::make_unique<AppContext>(&window, std::move(o));
    QObject::connect(&ctx->shell(), &Shell::page_requested, [this](const QString& k) { pages << k; });
    QObject::connect(&ctx->shell(), &Shell::notify_requested, [this](const QString& m) { toasts << m; });
    QObject::connect(&ctx->shell(), &Shell::login_requested, [this] { ++member_dialogs; });
    QObject::connect(&ctx->shell(), &Shell::singer_requested,
                     [this](const Song& s) { enqueued.push_back(s); });
    ctx->party().set_player(
        {.find = [](const Song&, Version) { return std::optional<QString>(QStringLiteral("/v.mp4")); },
         .play =
             [this](const Song& s, Version v, const std::optional<QString>&, bool) {
               launches.emplace_back(s, v);
               return true;
             }});
  }

  AppContext& operator*() { return *ctx; }
  AppContext* operator->() { return ctx.get(); }
};
