// The host's side of the guests' phones: the switch on the Soirée page, the
// address and its QR code (decoded back by zbarimg), a guest's song reaching
// the page, a flood that leaves the window alone, and the Wifi dialog.
#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <nlohmann/json.hpp>
#include <thread>

#include "app/party.h"
#include "catalogue/catalogue.h"
#include "party/guest_server.h"
#include "party/qr_code.h"
#include "party/qr_view.h"
#include "party/queue.h"
#include "party/queue_model.h"
#include "party/soiree_page.h"
#include "party/wifi_dialog.h"
#include "tests/party/loopback_phone.h"
#include "tests/party/soiree_fixture.h"

using Json = nlohmann::json;

namespace {

constexpr const char* PHONE = "0123456789abcdef0123456789abcdef";

struct Guests : SoireeFixture {
  QPushButton* toggle() { return w<QPushButton>("soiree_guests"); }
  httplib::Client phone() {
    httplib::Client c("127.0.0.1", tc->party().guests().port());
    c.set_read_timeout(10, 0);
    return c;
  }
  std::string api(const std::string& path, const std::string& more = {}) {
    return path + "?t=" + tc->party().guests().token() + more;
  }

  // What a phone's camera reads in the code on screen.
  QString decoded_qr(QrView* view = nullptr) {
    if (!view) view = w<QrView>("soiree_qr");
    for (int i = 0; i < 200 && view->module_px() == 0; ++i) QTest::qWait(10);  // laid out
    EXPECT_GT(view->module_px(), 0);
    const QPixmap shown = view->grab();
    const QString file = QString::fromStdString(tc.dir.path().toStdString()) + "/qr.png";
    EXPECT_TRUE(shown.save(file));
    QProcess zbar;
    zbar.start("zbarimg", {"--raw", "-q", file});
    EXPECT_TRUE(zbar.waitForFinished(20'000)) << "zbarimg did not run";
    EXPECT_EQ(zbar.exitCode(), 0) << zbar.readAllStandardError().toStdString();
    return QString::fromUtf8(zbar.readAllStandardOutput()).trimmed();
  }
};

TEST_F(Guests, SwitchingOnShowsTheAddressAndACodeThatReadsBackToIt) {
  EXPECT_EQ(toggle()->text(), "Invités : activer");
  EXPECT_FALSE(w<QWidget>("soiree_qr")->isVisible());
  EXPECT_FALSE(tc->party().guests().running());  // off at every start

  QTest::mouseClick(toggle(), Qt::LeftButton);
  ASSERT_TRUE(tc->party().guests().running());
  EXPECT_EQ(toggle()->text(), "Invités : désactiver");
  const QString url = tc->party().guests().url();
  EXPECT_EQ(url, QStringLiteral("http://127.0.0.1:%1/?t=%2")
                     .arg(tc->party().guests().port())
                     .arg(QString::fromStdString(tc->party().guests().token())));
  EXPECT_EQ(w<QLabel>("soiree_guest_url")->text().remove('\n'), url);
  EXPECT_TRUE(w<QWidget>("soiree_qr")->isVisible());
  EXPECT_EQ(decoded_qr(), url);

  // Crisp: whole-pixel modules, four of them white all round.
  const QImage code = w<QrView>("soiree_qr")->image();
  const int modules = QrCode::side_modules(url);
  ASSERT_GT(modules, 0);
  EXPECT_EQ(code.width() % modules, 0);
  const int px = code.width() / modules;
  EXPECT_GE(px, 3);  // readable from close by; "Afficher le code en grand" serves the room
  for (int i = 0; i < code.width(); ++i)
    for (int edge : {0, 4 * px - 1, code.width() - 4 * px, code.width() - 1}) {
      ASSERT_EQ(code.pixel(i, edge), qRgb(255, 255, 255)) << i << "," << edge;
      ASSERT_EQ(code.pixel(edge, i), qRgb(255, 255, 255)) << edge << "," << i;
    }

  // Off: the socket closes. On again: a new token and a new code.
  const int port = tc->party().guests().port();
  QTest::mouseClick(toggle(), Qt::LeftButton);
  EXPECT_FALSE(tc->party().guests().running());
  EXPECT_EQ(toggle()->text(), "Invités : activer");
  EXPECT_FALSE(w<QWidget>("soiree_qr")->isVisible());
  EXPECT_FALSE(httplib::Client("127.0.0.1", port).Get("/app.js"));
  QTest::mouseClick(toggle(), Qt::LeftButton);
  ASSERT_TRUE(tc->party().guests().running());
  EXPECT_NE(tc->party().guests().url(), url);
  EXPECT_EQ(decoded_qr(), tc->party().guests().url());
}

TEST_F(Guests, TheCodeShownLargeForTheRoom) {
  ASSERT_TRUE(tc->party().set_guests(true));
  QTest::mouseClick(w<QPushButton>("soiree_qr_big"), Qt::LeftButton);
  auto* dlg = tc.window.findChild<QDialog*>("dlg_guest_code");
  ASSERT_NE(dlg, nullptr);
  QPointer<QDialog> alive(dlg);
  QTRY_VERIFY(dlg->isVisible());
  auto* big = dlg->findChild<QrView*>("guest_code_big");
  ASSERT_NE(big, nullptr);
  // Most of a 900-pixel window: about 60 cm of a living-room screen.
  EXPECT_GE(big->module_px(), 14);
  EXPECT_EQ(decoded_qr(big), tc->party().guests().url());
  // Guests off: a code that opens nothing is not left on screen.
  tc->party().set_guests(false);
  QTRY_VERIFY(alive.isNull());
}

TEST_F(Guests, AGuestsSongReachesThePageAndTheHostRemovesIt) {
  ASSERT_TRUE(tc->party().set_guests(true));
  const int sid = tc->catalogue().songs()[5].sid;
  const std::string name = "<img src=x onerror=alert(1)>";
  int status = 0;
  std::thread guest([&] {
    auto r = phone().Post(api("/api/add"),
                          Json{{"song", sid}, {"version", 1}, {"singer", name}, {"phone", PHONE}}.dump(),
                          "application/json");
    status = r ? r->status : -1;
  });
  guest.join();
  EXPECT_EQ(status, 200);
  QTRY_COMPARE(table()->model()->rowCount(), 1);
  const auto cell = [&](int column) { return table()->model()->index(0, column).data().toString(); };
  EXPECT_EQ(cell(QueueTableModel::Singer).toStdString(), name);  // as typed: the table shows text only
  EXPECT_EQ(cell(QueueTableModel::Source), "📱");
  EXPECT_EQ(cell(QueueTableModel::Title), tc->catalogue().songs()[5].title);

  click_row(0, SoireePage::RowAction::remove);
  EXPECT_EQ(tc->party().queue().size(), 0);
  auto seen = phone().Get(api("/api/queue", std::string("&p=") + PHONE));
  ASSERT_TRUE(seen);
  EXPECT_TRUE(Json::parse(seen->body)["entries"].empty());
}

TEST_F(Guests, AFloodNeitherReachesNorHoldsTheWindow) {
  ASSERT_TRUE(tc->party().set_guests(true));
  int changes = 0;
  QObject::connect(&tc.ctx->party(), &Party::queue_changed, [&] { ++changes; });
  std::atomic<bool> over{false};
  std::atomic<int> refused{0};
  std::thread flood([&] {
    httplib::Client c = phone();
    c.set_keep_alive(true);
    for (int i = 0; i < 2000; ++i) {
      auto r = c.Get(api("/api/search", "&q=a"));
      if (r && r->status == 429) ++refused;
    }
    over = true;
  });
  // The window's loop keeps turning while the server answers.
  QElapsedTimer gap;
  gap.start();
  qint64 longest = 0;
  int ticks = 0;
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] {
    longest = std::max(longest, gap.restart());
    ++ticks;
  });
  tick.start(5);
  while (!over) QTest::qWait(5);
  flood.join();
  EXPECT_GT(refused.load(), 0);
  EXPECT_GT(ticks, 0);
  EXPECT_LT(longest, 1000) << "the window stood still";
  EXPECT_EQ(changes, 0);
}

TEST_F(Guests, TheWifiDialogSaysHowPhonesGetIn) {
  auto* dlg = new WifiDialog(WifiDialog::Services::of(*tc), &tc.window);
  dlg->show();
  QPointer<WifiDialog> alive(dlg);
  auto text = [&](const char* name) { return dlg->findChild<QLabel*>(name)->text(); };
  EXPECT_EQ(text("wifi_state"), "désactivés");
  EXPECT_EQ(text("wifi_port"), QStringLiteral("%1 (ou le suivant libre), à l'activation")
                                   .arg(tc->party().guests().options().first_port));
  EXPECT_FALSE(text("wifi_addresses").isEmpty());

  QTest::mouseClick(dlg->findChild<QPushButton*>("wifi_toggle"), Qt::LeftButton);
  ASSERT_TRUE(tc->party().guests().running());
  EXPECT_EQ(text("wifi_state"), "activés");
  EXPECT_EQ(text("wifi_port"), QString::number(tc->party().guests().port()));
  EXPECT_EQ(text("wifi_phones"), "0 dans la dernière minute");
  // The page follows a switch made elsewhere.
  EXPECT_EQ(toggle()->text(), "Invités : désactiver");

  // Phones are counted by address: the ids they give themselves do not count.
  for (const char* id : {"aaaaaaaaaaaaaaaaaaaaaaaa", "bbbbbbbbbbbbbbbbbbbbbbbb"})
    ASSERT_EQ(
        exchange(tc->party().guests().port(), 1, "GET", api("/api/queue", std::string("&p=") + id)).status,
        200);
  ASSERT_EQ(exchange(tc->party().guests().port(), 2, "GET", api("/api/queue")).status, 200);
  QTRY_COMPARE(text("wifi_phones"), QString("2 dans la dernière minute"));
  QTest::mouseClick(dlg->findChild<QPushButton*>("wifi_close"), Qt::LeftButton);
  QTRY_VERIFY(alive.isNull());
}

}  // namespace
