/*
 * Drives the member dialog, the account line and the history and favourites pages the way a user
 * would, then checks texts, colours, the store's state and in places the saved file. Accounts are
 * first written through a short-lived DataMgr, and only then is the TestContext or the real App
 * built on the same file. Dialog and Pages use a TestContext, which records error dialogs and
 * launches; Members runs a whole App. Widgets are found by object name, so renaming one breaks the
 * tests that look it up. Some waits run in real time, because the dialog closes itself 700 ms
 * after a login and 800 ms after an account is created.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "app/palette.h"
#include "app/shell.h"
#include "catalogue/catalogue.h"
#include "members/account_label.h"
#include "members/data_mgr.h"
#include "members/favorite_rows.h"
#include "members/favorites_page.h"
#include "members/history_page.h"
#include "members/member_dialog.h"
#include "members/member_doc.h"
#include "playback/video_library.h"
#include "tests/members/read_only_dir.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_context.h"
#include "tests/support/test_env.h"

using namespace pal;

namespace fs = std::filesystem;

namespace {

// The colour a widget draws its text in, style sheet or palette alike.
QString text_color(QWidget* w) {
  // Style sheet colours reach the palette when a widget is polished, which otherwise waits until
  // it is first shown. Without this call a widget on a hidden tab could still report the default
  // colour.
  w->ensurePolished();
  return w->palette().color(w->foregroundRole()).name();
}

// Reads the Window role whatever the widget's own background role is, so it suits widgets whose
// fill is set as a window background.
QString fill_color(QWidget* w) {
  w->ensurePolished();
  return w->palette().color(QPalette::Window).name();
}

using Accounts = std::initializer_list<std::pair<QString, QString>>;

// A test context on a member file holding `accounts`, the last one logged in
// when asked. Hashing uses a small count so the tests stay quick; accounts
// keep the count they were made with.
std::unique_ptr<TestContext> context_with(Accounts accounts, bool log_last_in) {
  // The DataMgr lives inside the lambda, so it is gone once the lambda returns and the tests work
  // with the context's own store. Creating an account does not log it in, which is why the login
  // below is a separate step.
  return std::make_unique<TestContext>(std::nullopt, [&](AppOptions& o) {
    DataMgr dm(o.data_file, 1);
    for (const auto& [user, pw] : accounts) dm.create(user, pw);
    // The size check guards std::prev, which is undefined on the end of an empty list.
    if (log_last_in && accounts.size())
      dm.login(std::prev(accounts.end())->first, std::prev(accounts.end())->second);
  });
}

// Notifications shown by the whole App, still on screen.
bool toast_shown(const QString& text) {
  // Looks at descendants of the top-level windows, then at the labels inside a matching toast. The
  // text must match in full, and a toast that exists but is hidden does not count.
  for (QWidget* window : QApplication::topLevelWidgets())
    for (QWidget* t : window->findChildren<QWidget*>("toast"))
      if (t->isVisible())
        for (QLabel* l : t->findChildren<QLabel*>())
          if (l->text() == text) return true;
  // Reached when no visible toast carries the text. No waiting is done here, so the toast must
  // already be on screen when this is called.
  return false;
}

// --- member dialog ---

struct Dialog : ::testing::Test {
  // Empty until start() runs, so a test has to call start() before dm(), current() or open().
  std::unique_ptr<TestContext> tc;
  std::unique_ptr<QSignalSpy> changed;  // member_changed
  // Turns null by itself when the dialog is destroyed. Tests rely on that to tell a dialog that is
  // gone from one that is merely hidden.
  QPointer<QDialog> dlg;

  // The spy is attached after the accounts are written and the last one is logged in, so `changed`
  // begins at 0 and counts just what the test itself causes.
  void start(Accounts accounts = {}, bool log_last_in = false) {
    tc = context_with(accounts, log_last_in);
    changed = std::make_unique<QSignalSpy>(&tc->ctx->members(), &DataMgr::member_changed);
    tc->window.show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // The order matters: the dialog works on services of the context and the spy watches its
    // store, so both go before the context does. A dialog that already closed itself has left a
    // null pointer here and is skipped.
    if (dlg) delete dlg.data();
    changed.reset();
    tc.reset();
  }
  DataMgr& dm() { return (*tc)->members(); }
  // An empty string stands for nobody logged in.
  QString current() { return dm().me(); }
  void open() {
    // Shown with show() rather than exec(), so control returns to the test while the dialog stays
    // open. The window is its parent, and the pointer kept here is replaced by a later open().
    dlg = new MemberDialog(MemberDialog::Services::of(**tc), &tc->window);
    dlg->show();
    ASSERT_TRUE(dlg);
    QApplication::processEvents();
  }
  template <typename T = QWidget>
  T* w(const char* name) {
    // Both the object name and the type must match. A miss is recorded as a failure but still
    // returns null, so a caller that dereferences the result at once will crash after the message
    // is logged.
    T* found = dlg->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  QElapsedTimer submitted;  // since the last press of a submit button
  void login(const QString& user, const QString& pw) {
    w<QLineEdit>("login_name")->setText(user);
    w<QLineEdit>("login_pw")->setText(pw);
    // Started before the click, because the close timer is set during the click. The time measured
    // from here therefore covers the timer's whole interval, and a correct close cannot look
    // early.
    submitted.start();
    w<QPushButton>("login_btn")->click();
  }
  void reg(const QString& user, const QString& pw) {
    // Fills the second tab's fields without switching to it; click() works on the button even
    // while its tab is not the current one.
    w<QLineEdit>("reg_name")->setText(user);
    w<QLineEdit>("reg_pw")->setText(pw);
    submitted.start();
    w<QPushButton>("reg_btn")->click();
  }
  // Open now, with one close timer of `ms`, and gone when it fires, not
  // before (`since`: the press that succeeded). A busy machine can only
  // make the close later.
  void expect_closes_by_timer(int ms, QElapsedTimer since) {
    // A failed ASSERT leaves this helper but not the calling test, which then goes on with its own
    // checks.
    ASSERT_TRUE(dlg && dlg->isVisible());
    // Exactly one timer may hang on the dialog. Two would mean that a second submit had set
    // another close beside the first.
    const QList<QTimer*> timers = dlg->findChildren<QTimer*>("close_timer");
    ASSERT_EQ(timers.size(), 1);
    EXPECT_TRUE(timers[0]->isActive());
    EXPECT_TRUE(timers[0]->isSingleShot());
    EXPECT_EQ(timers[0]->interval(), ms);
    // The 30000 ms is an upper limit for a slow machine, not the expected time. The wait ends as
    // soon as the dialog is hidden or destroyed, and the lower bound is checked after it: for a
    // login, at least 700 ms since the press.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg || !dlg->isVisible(); }, 30000)) << "never closed";
    EXPECT_GE(since.elapsed(), ms) << "closed too early";
  }
  void expect_closes_by_timer(int ms) { expect_closes_by_timer(ms, submitted); }
};

// Checks the fixed look first, then leaves traces in the dialog (typed text, a chosen avatar, the
// second tab), closes it and opens another, which must show none of them.
TEST_F(Dialog, LooksAndStartsFresh) {
  start();
  open();
  EXPECT_EQ(dlg->objectName(), "dlg_login");
  EXPECT_EQ(dlg->windowTitle(), "Espace Membre");
  EXPECT_EQ(dlg->minimumSize(), QSize(400, 460));
  // Minimum and maximum are equal, so the dialog has a fixed size of 400 by 460.
  EXPECT_EQ(dlg->maximumSize(), QSize(400, 460));
  EXPECT_TRUE(dlg->isModal());
  EXPECT_EQ(dlg->windowModality(), Qt::ApplicationModal);
  EXPECT_EQ(fill_color(dlg), BG);
  EXPECT_EQ(fill_color(w("dlg_strip")), PURPLE);
  EXPECT_EQ(w("dlg_strip")->height(), 4);
  EXPECT_EQ(fill_color(w("dlg_head")), BG_CARD);
  EXPECT_EQ(w<QLabel>("dlg_heading")->text(), "ESPACE  MEMBRE");
  EXPECT_EQ(text_color(w<QLabel>("dlg_heading")), GOLD);
  auto* tabs = w<QTabWidget>("login_tabs");
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), " 🔐 Connexion ");
  EXPECT_EQ(tabs->tabText(1), " ✨ Créer un compte ");
  EXPECT_EQ(w<QPushButton>("login_btn")->text(), "SE  CONNECTER");
  EXPECT_EQ(w<QPushButton>("reg_btn")->text(), "CRÉER  MON  COMPTE");
  EXPECT_EQ(text_color(w<QPushButton>("login_btn")), "#ffffff");
  EXPECT_EQ(w<QPushButton>("login_btn")->cursor().shape(), Qt::PointingHandCursor);
  // Typing goes to the name at once.
  EXPECT_EQ(dlg->focusWidget(), w("login_name"));

  // The order counts as well as the set, since other checks pick an avatar by its index: 0 is the
  // one chosen at the start and 1 is the guitar.
  const QStringList avatars = {"🎤", "🎸", "🎹", "🎺", "🥁", "🎵", "🎶", "⭐", "🌟", "🎉"};
  auto radios = dlg->findChildren<QRadioButton*>("avatar");
  ASSERT_EQ(radios.size(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(radios[i]->text(), avatars[i]);

  // Passwords show as dots; everything typed goes with the dialog.
  w<QLineEdit>("login_name")->setText("Léa");
  // displayText() gives what the field paints, one mask character for each typed one, so three
  // letters give three dots while text() would still return the letters.
  w<QLineEdit>("login_pw")->setText("abc");
  w<QLineEdit>("reg_pw")->setText("xy");
  EXPECT_EQ(w<QLineEdit>("login_pw")->displayText(), "●●●");
  EXPECT_EQ(w<QLineEdit>("reg_pw")->displayText(), "●●");
  radios[3]->setChecked(true);
  tabs->setCurrentIndex(1);
  dlg->close();
  QApplication::processEvents();
  EXPECT_FALSE(dlg);  // a closed dialog is gone
  open();
  EXPECT_EQ(w<QTabWidget>("login_tabs")->currentIndex(), 0);
  for (const char* f : {"login_name", "login_pw", "reg_name", "reg_pw"})
    EXPECT_EQ(w<QLineEdit>(f)->text(), "") << f;
  // The earlier list points at buttons of the destroyed dialog, so it has to be fetched again
  // before use.
  radios = dlg->findChildren<QRadioButton*>("avatar");
  EXPECT_TRUE(radios[0]->isChecked());
  EXPECT_EQ(w<QLabel>("login_msg")->text(), "");
  // Opening, typing and closing must not announce a member change.
  EXPECT_EQ(changed->count(), 0);
}

// Max is logged in at the start, so a refusal that logged the current member out would show up as
// well as one that logged the wrong member in.
TEST_F(Dialog, LoginRefusalsKeepTheDialogAndTheCurrentMember) {
  start({{"Léa", "pw "}, {"Max", "m"}}, true);
  ASSERT_EQ(current(), "Max");
  open();
  struct Case {
    QString user, pw, message;
  };
  const Case cases[] = {
      {"Léa", "pw", "Mot de passe incorrect"},  // the password is never trimmed
      {"léa", "pw ", "Utilisateur introuvable"},
      {"Nobody", "x", "Utilisateur introuvable"},
  };
  // The cases run one after another in the same dialog, so each refusal must also leave it usable
  // for the next attempt. Name matching is case-sensitive: \"léa\" does not find \"Léa\".
  for (const Case& c : cases) {
    login(c.user, c.pw);
    EXPECT_EQ(w<QLabel>("login_msg")->text(), c.message) << c.user.toStdString();
    EXPECT_EQ(text_color(w<QLabel>("login_msg")), ACCENT);
    EXPECT_EQ(w<QLineEdit>("login_pw")->text(), c.pw);  // kept for another try
  }
  // 900 ms is longer than both closing delays, 700 and 800, so a close timer wrongly set by a
  // refusal would have fired by now.
  QTest::qWait(900);
  ASSERT_TRUE(dlg && dlg->isVisible());
  EXPECT_EQ(current(), "Max");
  EXPECT_EQ(changed->count(), 0);  // nothing to refresh
  // No cursor override may be left behind, since it would apply to the whole application and not
  // just to the dialog.
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// The stored password ends in a space and is typed with it, while the name has spaces and a tab
// around it. Success therefore needs the name trimmed and the password left as typed.
TEST_F(Dialog, LoginTrimsTheNameReplacesTheMemberAndClosesAfter700ms) {
  start({{"Léa", "pw "}, {"Max", "m"}}, true);
  open();
  login("  Léa \t", "pw ");
  EXPECT_EQ(w<QLabel>("login_msg")->text(), "Bienvenue !");
  EXPECT_EQ(text_color(w<QLabel>("login_msg")), GREEN);
  EXPECT_EQ(current(), "Léa");
  // Replacing Max by Léa is announced once, not as a logout followed by a login.
  EXPECT_EQ(changed->count(), 1);
  EXPECT_TRUE(tc->toasts.isEmpty());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  expect_closes_by_timer(700);
  // The login stays after the close.
  EXPECT_EQ(current(), "Léa");
  EXPECT_EQ(changed->count(), 1);
}

// Push buttons in a QDialog are auto-default unless told otherwise, so Enter in a line edit would
// normally press one. The fields hold valid entries here, so an accidental submit would succeed
// and be noticed.
TEST_F(Dialog, EnterInAFieldSubmitsNothing) {
  start({{"Léa", "pw"}});
  open();
  w<QLineEdit>("login_name")->setText("Léa");
  w<QLineEdit>("login_pw")->setText("pw");
  for (auto key : {Qt::Key_Return, Qt::Key_Enter}) QTest::keyClick(w<QLineEdit>("login_pw"), key);
  w<QLineEdit>("reg_name")->setText("Neuf");
  w<QLineEdit>("reg_pw")->setText("pw");
  QTest::keyClick(w<QLineEdit>("reg_pw"), Qt::Key_Return);
  QApplication::processEvents();
  EXPECT_EQ(w<QLabel>("login_msg")->text(), "");
  EXPECT_EQ(w<QLabel>("reg_msg")->text(), "");
  EXPECT_EQ(current(), "");
  // The account has to be missing from the store itself, not just from the messages on screen.
  EXPECT_FALSE(dm().doc().json["users"].contains("Neuf"));
  EXPECT_TRUE(dlg && dlg->isVisible());
}

TEST_F(Dialog, CreateLogsInWithTheAvatarAndClosesOnceAfter800ms) {
  start({{"Max", "m"}}, true);
  open();
  dlg->findChildren<QRadioButton*>("avatar")[1]->setChecked(true);
  int closes = 0;
  // Counts close events rather than checking visibility, because closing an already closed dialog
  // a second time would not show on screen.
  struct Counter : QObject {
    int* n;
    explicit Counter(int* c) : n(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Close) ++*n;
      // Returning false passes the event on, so the dialog still closes normally.
      return false;
    }
  } counter(&closes);
  dlg->installEventFilter(&counter);

  reg(" Zoé ", " a b ");
  EXPECT_EQ(w<QLabel>("reg_msg")->text(), "Compte créé !");
  EXPECT_EQ(text_color(w<QLabel>("reg_msg")), GREEN);
  EXPECT_EQ(current(), "Zoé");
  EXPECT_EQ(changed->count(), 1);
  // The document holds UTF-8 std::string values, so the avatar is turned back into a QString
  // before comparing. Index 1 in the avatar row is the guitar.
  EXPECT_EQ(QString::fromStdString(dm().doc().json["users"]["Zoé"]["avatar"].get<std::string>()), "🎸");
  // A second press before the close: the name is taken now, and no second
  // close is set.
  const QElapsedTimer created = submitted;
  reg(" Zoé ", " a b ");
  EXPECT_EQ(w<QLabel>("reg_msg")->text(), "Nom déjà utilisé");
  EXPECT_EQ(text_color(w<QLabel>("reg_msg")), ACCENT);
  EXPECT_EQ(changed->count(), 1);
  // Measured from the first press, because reg() restarted `submitted` on the second one. With the
  // later start, a correct close 800 ms after the first press would look too early.
  expect_closes_by_timer(800, created);
  QTest::qWait(400);  // past the second press's timer
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(current(), "Zoé");

  // The password went in untrimmed, the name trimmed.
  DataMgr check(tc->data_file, 1);
  // A second store opened on the file shows that the account was saved, not just held in memory.
  // The first login needs the spaces around \"a b\"; the second, without them, must fail.
  EXPECT_EQ(check.login("Zoé", " a b ").first, true);
  EXPECT_EQ(check.login("Zoé", "a b").first, false);
}

// A taken name changes nothing: Max stays logged in, the typed password is kept and no change is
// announced. The password differs from Max's, so it is the name alone that is refused.
TEST_F(Dialog, CreateRefusalsAndTheEmptyName) {
  start({{"Max", "m"}}, true);
  open();
  reg("Max", "other");
  EXPECT_EQ(w<QLabel>("reg_msg")->text(), "Nom déjà utilisé");
  EXPECT_EQ(text_color(w<QLabel>("reg_msg")), ACCENT);
  EXPECT_EQ(current(), "Max");
  EXPECT_EQ(w<QLineEdit>("reg_pw")->text(), "other");
  EXPECT_EQ(changed->count(), 0);

  // An empty name is an account, but never a current member.
  reg("   ", "pw");
  EXPECT_EQ(w<QLabel>("reg_msg")->text(), "Compte créé !");
  // Three spaces trim to an empty name. The account is created and logged in, but an empty current
  // name means nobody, so Max has been replaced by no member and the change is announced once.
  EXPECT_EQ(current(), "");
  EXPECT_EQ(changed->count(), 1);
  expect_closes_by_timer(800);
}

// The three names fail for different reasons: a right-to-left override, a tab inside the name
// where trimming cannot reach it, and 31 characters left after trimming.
TEST_F(Dialog, CreateRefusesNamesThatWouldScrambleTheAccountLine) {
  start();
  open();
  w<QTabWidget>("login_tabs")->setCurrentIndex(1);
  const struct {
    QString name;
    QString message;
  } cases[] = {
      {QStringLiteral(u"Jean\u202eleoN"), "Caractères non autorisés dans le nom"},
      {QStringLiteral(u"Jean\tNo\u00ebl"), "Caractères non autorisés dans le nom"},
      {"  " + QString(31, 'x') + "  ", "Nom trop long (30 caractères maximum)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.toStdString());
    reg(c.name, "pw");
    QLabel* msg = w<QLabel>("reg_msg");
    EXPECT_EQ(msg->text(), c.message);
    EXPECT_EQ(text_color(msg), ACCENT);
    // The message must fit its label on one line. Both refusal texts are measured in the font in
    // use, so a longer wording or a larger font can fail here.
    EXPECT_LE(msg->fontMetrics().horizontalAdvance(msg->text()), msg->contentsRect().width());
    EXPECT_EQ(w<QLineEdit>("reg_name")->text(), c.name);  // kept for another try
    EXPECT_TRUE(dm().doc().json["users"].empty());
    // start() was given no accounts, so no data file exists yet. Its absence shows that the
    // refusal came before anything was saved.
    EXPECT_FALSE(fs::exists(tc->data_file));
    EXPECT_TRUE(dlg && dlg->isVisible());
  }
  // The limit counts the trimmed name.
  reg("  " + QString(30, 'x') + "  ", "pw");
  EXPECT_EQ(w<QLabel>("reg_msg")->text(), "Compte créé !");
  // 34 characters were typed, but the name is 30 after trimming, which is exactly the limit and is
  // accepted.
  EXPECT_EQ(current(), QString(30, 'x'));
  expect_closes_by_timer(800);
}

// The login has set a 700 ms close when the dialog is closed by hand. The wait after reopening is
// 1000 ms, long enough for that timer to have fired if it had outlived its dialog.
TEST_F(Dialog, ATimerFindingItsDialogGoneDoesNothing) {
  start({{"Léa", "pw"}});
  open();
  login("Léa", "pw");
  ASSERT_EQ(current(), "Léa");
  dlg->close();  // the window's own close control
  QApplication::processEvents();
  EXPECT_FALSE(dlg);
  // A new opening is not closed by the old timer.
  open();
  QTest::qWait(1000);
  ASSERT_TRUE(dlg);
  EXPECT_TRUE(dlg->isVisible());
  EXPECT_EQ(current(), "Léa");
}

TEST_F(Dialog, UnwritableDataFileShowsOneErrorAndKeepsTheDialogOpen) {
  start({{"Léa", "pw"}});
  // Locked after start(), so the account is already on disk and what fails is the saving that
  // follows.
  ReadOnlyDir ro(tc->data_file.parent_path());
  // Without this check the test could pass or fail for the wrong reason: a user who may write
  // anywhere, such as root, is not stopped by folder permissions.
  ASSERT_TRUE(ro.holds()) << "the folder must really be read-only";
  open();

  login("Léa", "pw");
  // One error for the whole attempt. The later check for two calls then shows that the
  // registration added exactly one more.
  ASSERT_EQ(tc->dialogs.calls.size(), 1u);
  EXPECT_EQ(tc->dialogs.calls[0].kind, "error");
  EXPECT_EQ(tc->dialogs.calls[0].title, "Erreur");
  EXPECT_EQ(w<QLabel>("login_msg")->text(), "");
  EXPECT_EQ(current(), "Léa");  // held in memory, and the pages show it
  EXPECT_EQ(changed->count(), 1);
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  reg("Neuf", "pw");
  ASSERT_EQ(tc->dialogs.calls.size(), 2u);
  EXPECT_EQ(tc->dialogs.calls[1].title, "Erreur");
  EXPECT_EQ(w<QLabel>("reg_msg")->text(), "");
  // Creating the account changed the document in memory before the save failed, and the login that
  // normally follows was not made. That is why Léa stays current and the change count stays at 1.
  EXPECT_TRUE(dm().doc().json["users"].contains("Neuf"));
  EXPECT_EQ(current(), "Léa");  // the new account was not logged in
  EXPECT_EQ(changed->count(), 1);

  // Longer than both closing delays, so a close set despite the error would have happened.
  QTest::qWait(1000);
  EXPECT_TRUE(dlg && dlg->isVisible());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// --- the dialog in the program, and the account status it refreshes ---

// A real App on a member data file of its own.
struct Members : ::testing::Test {
  // Members are built in this order, and `file` needs `dir` to exist already. The dialogs and the
  // root window are declared before the App because it is given pointers to both, and they have to
  // outlive it.
  ScriptedDialogs dialogs;
  QWidget root;
  QTemporaryDir dir{test_home() + "/members-XXXXXX"};
  fs::path file = fs::path(dir.path().toStdString()) / "voxaria_data.json";
  std::unique_ptr<App> app;

  // Accounts written before the App starts, the last one logged in when asked.
  void seed(Accounts accounts, bool log_last_in = false) {
    // Must run before start(), so that the App finds the accounts when it opens the file. This
    // store is gone when the function ends.
    DataMgr dm(file, 1);
    for (const auto& [user, pw] : accounts) dm.create(user, pw);
    if (log_last_in && accounts.size())
      dm.login(std::prev(accounts.end())->first, std::prev(accounts.end())->second);
  }
  void start() {
    AppOptions o;
    o.dialogs = &dialogs;
    o.seed = 5;
    o.data_file = file;
    o.pw_iterations = 1;
    app = std::make_unique<App>(&root, o);
    root.show();
    QApplication::processEvents();
  }
  void TearDown() override {
    // Open dialogs are children of `root`, which outlives the App, so resetting the App first
    // could leave them working on services that are gone.
    for (QDialog* d : open_dialogs()) delete d;
    app.reset();
  }
  QString current() { return app->ctx().members().me(); }
  template <typename T = QWidget>
  T* find(const char* name) {
    T* found = root.findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  AccountLabel* account() { return find<AccountLabel>("settings_user"); }
  QPushButton* logout() { return find<QPushButton>("settings_logout"); }
  static QList<QDialog*> open_dialogs() {
    QList<QDialog*> out;
    // A dialog is a window of its own even with a parent, so it is listed among the top-level
    // widgets. The cast relies on the name \"dlg_login\" being used for dialogs alone.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->objectName() == "dlg_login" && w->isVisible()) out << static_cast<QDialog*>(w);
    return out;
  }
};

TEST_F(Members, OneDialogAtATimeAndTheAccountLineFollowsItsLogin) {
  seed({{"Léa", "pw"}, {"Max", "m"}}, true);
  start();
  EXPECT_EQ(account()->text(), "Max  |  0 chansons");
  app->ctx().shell().ask_login();
  QApplication::processEvents();
  // The size is asserted before [0] is taken, as an empty list has no first element.
  ASSERT_EQ(open_dialogs().size(), 1);
  QPointer<QDialog> dlg = open_dialogs()[0];
  EXPECT_EQ(dlg->parentWidget(), &root);
  // Asked again while it is open: the same dialog, nothing typed lost.
  dlg->findChild<QLineEdit*>("login_name")->setText("Léa");
  app->ctx().shell().ask_login();
  QApplication::processEvents();
  ASSERT_EQ(open_dialogs().size(), 1);
  EXPECT_EQ(open_dialogs()[0], dlg.data());

  dlg->findChild<QLineEdit*>("login_pw")->setText("pw");
  // No events are processed between this click and the next check, so the login and the refresh of
  // the account line must both be done when click() returns.
  dlg->findChild<QPushButton*>("login_btn")->click();
  // Logging in over another member replaces them on the account line.
  EXPECT_EQ(account()->text(), "Léa  |  0 chansons");
  EXPECT_EQ(text_color(account()), TXT);
  // Waits for the dialog to be destroyed, not just hidden, so that the next request cannot be
  // answered by the old one.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !dlg; }, 30000));
  // Closed, a new request opens a new one.
  app->ctx().shell().ask_login();
  QApplication::processEvents();
  ASSERT_EQ(open_dialogs().size(), 1);
  EXPECT_EQ(open_dialogs()[0]->findChild<QLineEdit*>("login_name")->text(), "");
}

// Follows one label through login, songs sung and logout. The same widget pointer is used
// throughout, so the label has to update in place rather than be replaced.
TEST_F(Members, AccountLabelFollowsTheLoginState) {
  seed({{"Léa", "pw"}}, true);
  start();
  AccountLabel* lbl = account();
  EXPECT_EQ(lbl->text(), "Léa  |  0 chansons");
  EXPECT_EQ(text_color(lbl), TXT);
  EXPECT_FALSE(logout()->isHidden());

  // The counter follows each song sung.
  app->ctx().members().add_history(1, "T", "A", "avec paroles");
  // The word stays plural for one song too; the number is simply put in front of it.
  EXPECT_EQ(lbl->text(), "Léa  |  1 chansons");
  app->ctx().members().add_history(2, "T", "A", "avec paroles");
  EXPECT_EQ(lbl->text(), "Léa  |  2 chansons");

  logout()->click();
  EXPECT_EQ(current(), "");
  EXPECT_EQ(lbl->text(), "Non connecté");
  EXPECT_EQ(text_color(lbl), TXT_DIM);
  EXPECT_TRUE(logout()->isHidden());
  EXPECT_TRUE(toast_shown("Déconnecté"));
  // Read from the file by a new store, which shows that the logout was saved and would survive a
  // restart.
  DataMgr reread(file, 1);
  EXPECT_EQ(reread.me(), "");
}

// The tags would be drawn as bold if the label guessed its format, and a \"%1\" in the name would
// be filled in by a later arg() call if the line were built with chained ones.
TEST_F(Members, NameIsShownAsPlainText) {
  seed({{"<b>x</b> %1", "pw"}}, true);
  start();
  EXPECT_EQ(account()->text(), "<b>x</b> %1  |  0 chansons");
  EXPECT_EQ(account()->textFormat(), Qt::PlainText);
}

TEST_F(Members, LongStoredNameIsElidedAndLogoutStaysInTheSmallestWindow) {
  // Stored before names had rules: very long, with a line break and a
  // right-to-left override in it.
  fs::copy_file(fs::path(VOXARIA_FIXTURES) / "members" / "long_name.json", file);
  const QString name = DataMgr(file, 1).me();
  // The test is worth something only if the name cannot fit, so a shorter fixture must fail here
  // rather than pass unnoticed.
  ASSERT_GT(name.size(), 150);
  start();
  root.resize(1280, 780);
  app->show_page("settings");
  // Several rounds, because a layout change can post further layout events that are handled in the
  // next one.
  for (int i = 0; i < 4; ++i) QApplication::processEvents();
  // A window cannot be made smaller than its minimum size. If the label asked for room for the
  // whole name, the layout could force the window wider and this would catch it.
  ASSERT_EQ(root.size(), QSize(1280, 780));

  QPushButton* out = logout();
  ASSERT_TRUE(out->isVisible());
  // Scrolled down to the account row, the page still shows its left edge.
  auto* scroll = find<QScrollArea>("settings_scroll");
  ASSERT_NE(scroll, nullptr);
  scroll->ensureWidgetVisible(out);
  // Bringing the button into view may also scroll sideways. Going back to 0 means that a button
  // pushed past the right edge by the name fails the check below instead of being scrolled to.
  scroll->horizontalScrollBar()->setValue(0);
  QApplication::processEvents();
  const QRect in_view(out->mapTo(scroll->viewport(), QPoint()), out->size());
  EXPECT_TRUE(scroll->viewport()->rect().contains(in_view)) << in_view.x() << " " << in_view.y();
  EXPECT_TRUE(root.rect().contains(QRect(out->mapTo(&root, QPoint()), out->size())));

  // The name gives way, the counter stays; nothing breaks or turns the line.
  AccountLabel* lbl = account();
  ASSERT_NE(lbl, nullptr);
  EXPECT_EQ(lbl->text(), name + "  |  12 chansons");
  // text() keeps the stored name whole, while shown_text() is the line as drawn: shortened,
  // without the line break and the override character, and with the counter intact.
  const QString shown = lbl->shown_text();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("…  |  12 chansons"))) << shown.toStdString();
  EXPECT_FALSE(shown.contains('\n'));
  EXPECT_FALSE(shown.contains(QChar(0x202e)));
  EXPECT_LE(lbl->fontMetrics().horizontalAdvance(shown), lbl->contentsRect().width());
  EXPECT_TRUE(lbl->toolTip().endsWith("  |  12 chansons"));
  // The label's right edge must lie left of the button, both taken in root coordinates, so the two
  // do not overlap.
  EXPECT_LT(lbl->mapTo(&root, QPoint(lbl->width(), 0)).x(), out->mapTo(&root, QPoint()).x());

  QTest::mouseClick(out, Qt::LeftButton);
  EXPECT_EQ(current(), "");
  EXPECT_EQ(lbl->shown_text(), "Non connecté");
  EXPECT_EQ(lbl->toolTip(), "");
}

// Goes the whole way from a click on a favourite through the App to the store and on to the
// history page. The launch counts as a song sung although no video folder is set.
TEST_F(Members, ALaunchedFavouriteIsInTheHistoryEvenWithoutAVideoFolder) {
  seed({{"Léa", "pw"}}, true);
  start();
  const Song song = app->ctx().catalogue().songs()[7];
  app->ctx().members().fav_toggle(song.sid);
  app->show_page("favorites");
  QApplication::processEvents();
  auto* list = find<QWidget>("page_favorites")->findChild<FavoriteRows*>("fav_rows");
  ASSERT_NE(list, nullptr);
  QRect orig;
  for (const auto& c : list->cells(0))
    if (c.kind == FavoriteRows::Cell::Play && c.text == "🎵 Orig") orig = c.rect;
  // A default QRect is not valid, so this tells that the button was found before its centre is
  // clicked.
  ASSERT_TRUE(orig.isValid());
  // The rows are drawn by one widget, so the click goes to the list at the button's position and
  // not to a button widget.
  QTest::mouseClick(list, Qt::LeftButton, {}, orig.center());
  QApplication::processEvents();
  ASSERT_EQ(app->ctx().videos().folder.get(), "");
  const auto history = app->ctx().members().history();
  ASSERT_EQ(history.size(), 1u);
  EXPECT_EQ(history[0].id, song.sid);
  EXPECT_EQ(history[0].mode, "avec paroles");

  // The history page shows it at the top the next time it is shown.
  app->show_page("history");
  QApplication::processEvents();
  auto* title = find<QWidget>("page_history")->findChild<QLabel*>("hist_title");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->text(), song.title);
}

// --- history and favourites pages ---

// The two member pages on a test context, shown one at a time as the shell
// does: each showing is a new one.
struct Pages : ::testing::Test {
  std::unique_ptr<TestContext> tc;
  // Owned by the context's window through their parent, so they are valid for as long as `tc` is
  // and need no deleting here.
  QWidget* history = nullptr;
  QWidget* favorites = nullptr;

  void start(Accounts accounts = {}, bool log_last_in = false) {
    tc = context_with(accounts, log_last_in);
    auto* lay = new QVBoxLayout(&tc->window);
    lay->setContentsMargins(0, 0, 0, 0);
    history = new HistoryPage(HistoryPage::Services::of(**tc), &tc->window);
    favorites = new FavoritesPage(FavoritesPage::Services::of(**tc), &tc->window);
    // Both pages start hidden, so the first show() in a test is really their first showing.
    for (QWidget* p : {history, favorites}) {
      p->hide();
      lay->addWidget(p);
    }
    tc->window.show();
    QApplication::processEvents();
  }
  DataMgr& dm() { return (*tc)->members(); }
  const Catalogue& cat() { return (*tc)->catalogue(); }
  // Any key other than \"history\" gives the favourites page, so a mistyped key is not reported.
  QWidget* page(const char* key) { return key == QLatin1String("history") ? history : favorites; }
  QFrame* area(const char* key) {
    return page(key)->findChild<QFrame*>(key == QLatin1String("history") ? "hist_f" : "fav_f");
  }
  void show(const char* key) {
    // Hides both pages, even the one asked for. Showing the page that is already on screen is thus
    // a new showing, which the tests use to make it rebuild.
    for (QWidget* p : {history, favorites}) p->hide();
    page(key)->show();
    QApplication::processEvents();
  }
  // The one line of an empty list, or "" when the area lists rows.
  QString empty_line(const char* key) {
    // Besides returning the text, this checks that an empty area has exactly one line, in the dim
    // colour, and no scroll area left over from an earlier list.
    auto lines = area(key)->findChildren<QLabel*>("empty_line");
    if (lines.isEmpty()) return {};
    EXPECT_EQ(lines.size(), 1);
    EXPECT_EQ(text_color(lines[0]), TXT_DIM);
    EXPECT_TRUE(area(key)->findChildren<QScrollArea*>().isEmpty());
    return lines[0]->text();
  }
  QList<QFrame*> hist_rows() { return area("history")->findChildren<QFrame*>("hist_row"); }
  // Songs in the favourites list; 0 without a list.
  size_t list_size() {
    // No FavoriteRows is found while the empty line is shown, which is why null counts as 0 songs.
    auto* rows = area("favorites")->findChild<FavoriteRows*>("fav_rows");
    return rows ? rows->songs().size() : 0;
  }
  template <typename T = QLabel>
  static T* in(QWidget* w, const char* name) {
    T* found = w->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
};

// Goes through the three states in turn: nobody logged in, a member with nothing stored, and a
// member whose favourites are all unknown to the catalogue.
TEST_F(Pages, EmptyListLines) {
  start({{"Léa", "pw"}});
  show("history");
  EXPECT_EQ(empty_line("history"), "Connectez-vous pour voir votre historique");
  EXPECT_TRUE(area("history")->findChildren<QLabel*>("hist_counter").isEmpty());
  show("favorites");
  EXPECT_EQ(empty_line("favorites"), "Connectez-vous pour voir vos favoris");

  dm().login("Léa", "pw");
  show("history");
  EXPECT_EQ(empty_line("history"), "Aucune chanson jouée");
  show("favorites");
  EXPECT_EQ(empty_line("favorites"), "Aucun favori pour l'instant");

  // Only ids the catalogue does not know.
  dm().fav_toggle(100000);
  dm().fav_toggle(-3);
  show("favorites");
  // The two ids are in the store, yet nothing can be listed for them, so the page must show the
  // empty line and not a list without rows.
  EXPECT_EQ(empty_line("favorites"), "Aucun favori pour l'instant");
}

// Run with nobody logged in: titles, subtitles and colours do not depend on a member.
TEST_F(Pages, FixedParts) {
  start();
  for (auto [key, name, title, subtitle] :
       {std::tuple{"history", "page_history", "HISTORIQUE", "  ✦  Vos dernières chansons"},
        std::tuple{"favorites", "page_favorites", "FAVORIS", "  ✦  Vos chansons préférées"}}) {
    QWidget* p = page(key);
    EXPECT_EQ(p->objectName(), name);
    EXPECT_EQ(fill_color(p), BG);
    EXPECT_EQ(in(p, "page_title")->text(), title);
    EXPECT_EQ(text_color(in(p, "page_title")), TXT);
    EXPECT_EQ(in(p, "page_subtitle")->text(), subtitle);
    EXPECT_EQ(text_color(in(p, "page_subtitle")), TXT_DIM);
  }
}

TEST_F(Pages, HistoryNewestFirstWithVersionColours) {
  start({{"Léa", "pw"}}, true);
  const std::pair<const char*, const char*> entries[] = {
      {"avec paroles", GREEN},       {"sans paroles", BLUE}, {"chante avec paroles", GREEN},
      {"chante sans paroles", BLUE}, {"normal mp4", BLUE},   {"chante mp4", BLUE},
  };
  int sid = 1;
  // The ids and titles count up from 1 with the entries, so \"Titre 1\" is the oldest and \"Titre
  // 6\" the newest.
  for (const auto& [mode, color] : entries)
    dm().add_history(sid, QString("Titre %1").arg(sid), "Artiste", mode), ++sid;
  show("history");
  EXPECT_EQ(empty_line("history"), "");
  EXPECT_EQ(in(area("history"), "hist_counter")->text(), "🎤  6 chansons chantées au total");
  EXPECT_EQ(text_color(in(area("history"), "hist_counter")), GOLD);
  EXPECT_EQ(fill_color(in<QFrame>(area("history"), "hist_counter_strip")), BG_CARD);
  const auto rows = hist_rows();
  ASSERT_EQ(rows.size(), 6);
  const QString date = dm().history().at(0).date;
  for (int i = 0; i < 6; ++i) {
    // Newest first means the entries in reverse: row 0 shows entries[5], \"chante mp4\", with
    // \"Titre 6\", and row 5 shows entries[0] with \"Titre 1\".
    const auto& [mode, color] = entries[5 - i];
    EXPECT_EQ(in(rows[i], "hist_title")->text(), QString("Titre %1").arg(6 - i));
    EXPECT_EQ(in(rows[i], "hist_mode")->text(), QString("  [%1]").arg(mode));
    EXPECT_EQ(text_color(in(rows[i], "hist_mode")), color) << mode;
    EXPECT_EQ(in(rows[i], "hist_date")->text(), "  " + date);
    EXPECT_EQ(text_color(in(rows[i], "hist_artist")), ACCENT);
    EXPECT_EQ(fill_color(rows[i]), i % 2 ? BG : BG_CARD);
    // Compares positions on screen, since the order in which children are found says nothing about
    // where the layout put them.
    if (i) {
      EXPECT_GT(rows[i]->y(), rows[i - 1]->y());
    }
  }
  auto* scroll = area("history")->findChild<QScrollArea*>("list_scroll");
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

// Titles and artists come from stored data. With automatic format detection the tags would be
// rendered, and a chained arg() would replace the \"%1\".
TEST_F(Pages, HistoryShowsStoredTextsAsPlainText) {
  start({{"Léa", "pw"}}, true);
  dm().add_history(1, "<b>Titre</b> %1", "<i>A</i>", "avec paroles");
  show("history");
  for (const char* name : {"hist_title", "hist_artist"}) {
    QLabel* l = in(hist_rows().front(), name);
    EXPECT_EQ(l->textFormat(), Qt::PlainText) << name;
  }
  EXPECT_EQ(in(hist_rows().front(), "hist_title")->text(), "<b>Titre</b> %1");
}

// 55 songs are added and 50 rows remain, titles 55 down to 6, so the five oldest drop out. The
// counter still says 55 because it does not count the rows.
TEST_F(Pages, HistoryKeepsFiftyRowsWhileTheCounterGoesOn) {
  start({{"Léa", "pw"}}, true);
  for (int i = 1; i <= 55; ++i) dm().add_history(i, QString::number(i), "A", "avec paroles");
  show("history");
  const auto rows = hist_rows();
  ASSERT_EQ(rows.size(), 50);
  EXPECT_EQ(in(rows.front(), "hist_title")->text(), "55");
  EXPECT_EQ(in(rows.back(), "hist_title")->text(), "6");
  EXPECT_EQ(in(area("history"), "hist_counter")->text(), "🎤  55 chansons chantées au total");
  // The rows do not fit: the list scrolls.
  auto* scroll = area("history")->findChild<QScrollArea*>("list_scroll");
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);

  // Every showing rebuilds from the store.
  dm().add_history(99, "Nouveau", "A", "sans paroles");
  show("history");
  EXPECT_EQ(in(hist_rows().front(), "hist_title")->text(), "Nouveau");
  // The new entry takes the top row and the oldest one leaves, so the length stays at 50.
  EXPECT_EQ(hist_rows().size(), 50);
}

// Max has one favourite and one history entry, Léa has neither. Switching between them therefore
// changes both lists in a way that can be seen.
TEST_F(Pages, EveryStoreChangeRebuildsTheListOnScreenOnly) {
  start({{"Léa", "pw"}, {"Max", "m"}}, true);
  dm().fav_toggle(cat().songs()[2].sid);  // Max
  dm().add_history(1, "Titre", "A", "avec paroles");
  show("favorites");
  ASSERT_EQ(list_size(), 1u);

  // The store announces its own changes: whoever logs in, the list follows.
  dm().login("Léa", "pw");
  // There is no show() between the login and this check, so the visible page must have rebuilt
  // itself from the store's signal.
  EXPECT_EQ(empty_line("favorites"), "Aucun favori pour l'instant");

  // The history on screen follows too; the favourites out of sight wait
  // for their next showing.
  show("history");
  EXPECT_EQ(empty_line("history"), "Aucune chanson jouée");
  dm().login("Max", "m");
  EXPECT_EQ(hist_rows().size(), 1);
  // Max is logged in again and has a favourite, yet the hidden page still holds the line built for
  // Léa. This is what tells a page that waits from one that rebuilds out of sight.
  EXPECT_EQ(empty_line("favorites"), "Aucun favori pour l'instant");
  show("favorites");
  EXPECT_EQ(list_size(), 1u);
  dm().logout();
  EXPECT_EQ(empty_line("favorites"), "Connectez-vous pour voir vos favoris");
}

// --- favourites page ---

struct Favs : Pages {
  // Looked up anew on each call, as a rebuild may replace the widget and a kept pointer could then
  // dangle. Null while the empty line is shown.
  FavoriteRows* list() { return area("favorites")->findChild<FavoriteRows*>("fav_rows"); }
  std::vector<int> listed() {
    std::vector<int> ids;
    if (list())
      for (const Song& s : list()->songs()) ids.push_back(s.sid);
    return ids;
  }
  // The cell of a row's button, by its text.
  FavoriteRows::Cell button(int row, const QString& text) {
    // Only buttons have a background, so asking for one keeps a title or performer with the same
    // text from being taken for a button.
    for (const auto& c : list()->cells(row))
      if (c.bg && c.text == text) return c;
    ADD_FAILURE() << "no button " << text.toStdString();
    return {};
  }
  void click(int row, const QString& text) {
    // The row is the position in the displayed list, which is catalogue order, not the order in
    // which the favourites were added.
    QTest::mouseClick(list(), Qt::LeftButton, {}, button(row, text).rect.center());
    QApplication::processEvents();
  }
};

TEST_F(Favs, CatalogueOrderAndTheRowLook) {
  start({{"Léa", "pw"}}, true);
  const auto& songs = cat().songs();
  // Index 29 is used below, so the catalogue needs at least 30 songs.
  ASSERT_GE(songs.size(), 30u);
  const int a = songs[29].sid, b = songs[4].sid, c = songs[11].sid;
  for (int sid : {a, 100000, b, c}) dm().fav_toggle(sid);
  show("favorites");
  EXPECT_EQ(empty_line("favorites"), "");
  ASSERT_NE(list(), nullptr);
  // Toggled in the order 29, unknown, 4, 11 by catalogue index, and listed as 4, 11, 29. The
  // unknown id takes no row.
  EXPECT_EQ(listed(), (std::vector<int>{b, c, a}));
  auto* scroll = area("favorites")->findChild<QScrollArea*>("list_scroll");
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

  // One picture of the painted list, used below to check real pixels as well as the colours that
  // the cells report.
  const QImage shot = list()->grab().toImage();
  for (int i = 0; i < 3; ++i) {
    const Song* s = cat().by_id(listed()[i]);
    const auto cells = list()->cells(i);
    ASSERT_EQ(cells.size(), 9u);
    // Left to right: star, title, performer, then ✕, "➕ File" and the
    // versions with the right-most placed first.
    struct Want {
      QString text;
      QString fg;
      QString bg;  // "" for plain text
    };
    const Want want[] = {{"  ★", GOLD, ""},
                         {s->title, TXT, ""},
                         {s->artist, ACCENT, ""},
                         {"✕", "#ffffff", ACCENT},
                         {"➕ File", "#ffffff", PURPLE},
                         {"🎼 Chanté", "#ffffff", "#0d47a1"},
                         {"🎵 Chanté", "#ffffff", "#2e7d32"},
                         {"🎼 Orig", "#ffffff", "#1565c0"},
                         {"🎵 Orig", "#ffffff", GREEN}};
    // Starts at -1 so that the first cell may begin at x = 0. After that a cell must start beyond
    // the right edge of the one before it, so no two overlap.
    int last_right = -1;
    for (int k = 0; k < 9; ++k) {
      EXPECT_EQ(cells[k].text, want[k].text) << k;
      EXPECT_EQ(cells[k].fg.name(), want[k].fg) << k;
      EXPECT_EQ(cells[k].bg ? cells[k].bg->name() : QString(), want[k].bg) << k;
      EXPECT_GT(cells[k].rect.left(), last_right) << k;
      last_right = cells[k].rect.right();
      if (cells[k].bg) {
        // Sampled one pixel inside the corner, on the button's fill and away from its text.
        EXPECT_EQ(shot.pixelColor(cells[k].rect.topLeft() + QPoint(1, 1)).name(), want[k].bg) << k;
      }
    }
    EXPECT_GE(last_right, list()->width() - 10);  // the right-most sits at the row's edge
    // Rows alternate, the first BG_CARD; 1 px of space between them.
    const QRect r = list()->row_rect(i);
    EXPECT_EQ(shot.pixelColor(r.topLeft() + QPoint(1, 1)).name(), i % 2 ? BG : BG_CARD);
    // The pixel just above the row shows the page colour. This is checked for row 0 too, so there
    // is a gap above the first row as well.
    EXPECT_EQ(shot.pixelColor(r.left() + 1, r.top() - 1).name(), BG);
  }

  // A hand over the buttons only.
  QTest::mouseMove(list(), button(1, "🎼 Orig").rect.center());
  EXPECT_EQ(list()->cursor().shape(), Qt::PointingHandCursor);
  // Cell 1 is the title, plain text in the same row. Moving from a button onto it must take the
  // hand cursor away again.
  QTest::mouseMove(list(), list()->cells(1)[1].rect.center());
  EXPECT_NE(list()->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(Favs, RemoveButtonTakesTheSongOutAndRebuilds) {
  start({{"Léa", "pw"}}, true);
  const auto& songs = cat().songs();
  const int a = songs[0].sid, b = songs[1].sid;
  for (int sid : {b, 100000, a}) dm().fav_toggle(sid);
  show("favorites");
  ASSERT_EQ(listed(), (std::vector<int>{a, b}));
  // Row 0 is song a, although b was added first. Removing by position in the store would take out
  // b, so the remaining {b, unknown} shows that the row was matched to its song.
  click(0, "✕");
  ASSERT_EQ(listed(), (std::vector<int>{b}));
  EXPECT_EQ(dm().favorites(), (std::vector<int>{b, 100000}));
  DataMgr reread(tc->data_file, 1);
  EXPECT_EQ(reread.favorites(), (std::vector<int>{b, 100000}));

  click(0, "✕");
  // The unknown id is still stored, but with no song left to list the empty line comes back.
  EXPECT_EQ(empty_line("favorites"), "Aucun favori pour l'instant");
  EXPECT_TRUE(tc->launches.empty());
}

// The folder is locked after both favourites are saved and the page is shown, so the removal is
// the first save that can fail.
TEST_F(Favs, RemoveWithAnUnwritableFileShowsOneErrorAndKeepsTheList) {
  start({{"Léa", "pw"}}, true);
  const int a = cat().songs()[0].sid, b = cat().songs()[1].sid;
  for (int sid : {a, b}) dm().fav_toggle(sid);
  show("favorites");
  ReadOnlyDir ro(tc->data_file.parent_path());
  ASSERT_TRUE(ro.holds()) << "the folder must really be read-only";
  click(0, "✕");
  ASSERT_EQ(tc->dialogs.calls.size(), 1u);
  EXPECT_EQ(tc->dialogs.calls[0].kind, "error");
  EXPECT_EQ(tc->dialogs.calls[0].title, "Erreur");
  // The store holds the change in memory (it goes out with the next save
  // that succeeds), and the list shows what the store holds.
  EXPECT_EQ(listed(), (std::vector<int>{b}));
  EXPECT_EQ(dm().favorites(), (std::vector<int>{b}));
}

TEST_F(Favs, VersionButtonsLaunchAndRecordTheSongInTheHistory) {
  start({{"Léa", "pw"}}, true);
  // A copy, so its fields can be compared after the launches without depending on the list.
  const Song song = cat().songs()[7];
  dm().fav_toggle(cat().songs()[3].sid);
  dm().fav_toggle(song.sid);
  const struct {
    const char* text;
    Version version;
    const char* mode;
  } cases[] = {{"🎵 Orig", {Voice::original, Lyrics::shown}, "avec paroles"},
               {"🎼 Orig", {Voice::original, Lyrics::hidden}, "sans paroles"},
               {"🎵 Chanté", {Voice::sung, Lyrics::shown}, "chante avec paroles"},
               {"🎼 Chanté", {Voice::sung, Lyrics::hidden}, "chante sans paroles"}};
  // Counts the cases already done. Before a case's own increment the expected number of launches
  // is therefore sung + 1, and the store's counter is compared with the raised value.
  long long sung = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    show("favorites");
    ASSERT_EQ(listed().size(), 2u);
    // Row 1, because the other favourite comes earlier in the catalogue (index 3 before 7). A
    // click that launched the first row regardless would be caught.
    click(1, c.text);
    ASSERT_EQ(tc->launches.size(), size_t(sung + 1));
    EXPECT_EQ(tc->launches.back().first.sid, song.sid);
    EXPECT_EQ(tc->launches.back().second, c.version);
    const auto history = dm().history();
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history[0].id, song.sid);
    EXPECT_EQ(history[0].title, song.title);
    EXPECT_EQ(history[0].artist, song.artist);
    EXPECT_EQ(history[0].mode, c.mode);
    EXPECT_EQ(dm().songs_sung(), ++sung);
  }
  show("history");
  EXPECT_EQ(in(hist_rows().front(), "hist_title")->text(), song.title);
  // The last case run was the sung version without lyrics, so it is the one on top.
  EXPECT_EQ(in(hist_rows().front(), "hist_mode")->text(), "  [chante sans paroles]");
}

}  // namespace
