#include <gtest/gtest.h>

#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "app/app.h"
#include "members/account_label.h"
#include "members/data_mgr.h"
#include "members/favorite_rows.h"
#include "tests/members/read_only_dir.h"
#include "tests/support/scripted_dialogs.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;

namespace {

// The colour a widget draws its text in, style sheet or palette alike.
QString text_color(QWidget* w) {
  w->ensurePolished();
  return w->palette().color(w->foregroundRole()).name();
}

QString fill_color(QWidget* w) { return w->palette().color(QPalette::Window).name(); }

// A real App on a member data file of its own. Hashing uses a small count so
// the tests stay quick; accounts keep the count they were made with.
struct Members : ::testing::Test {
  ScriptedDialogs dialogs;
  QWidget root;
  QTemporaryDir dir{test_home() + "/members-XXXXXX"};
  fs::path file = fs::path(dir.path().toStdString()) / "voxaria_data.json";
  std::unique_ptr<App> app;

  // Accounts written before the App starts, the last one logged in when asked.
  void seed(std::initializer_list<std::pair<QString, QString>> accounts, bool log_last_in = false) {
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
    // The settings page's account line.
    app->_settings_user_lbl = root.findChild<QLabel*>("settings_user");
    app->_settings_logout_btn = root.findChild<QPushButton*>("settings_logout");
    app->_refresh_login();
    root.show();
    QApplication::processEvents();
  }
  void TearDown() override {
    if (app && app->_login_dlg) delete app->_login_dlg.data();
    app.reset();
  }
  QString current() const { return app->dm->me().first; }
};

// --- member dialog ---

struct Dialog : Members {
  QPointer<QDialog> dlg;
  void open() {
    app->_dlg_login();
    dlg = app->_login_dlg;
    ASSERT_TRUE(dlg);
    QApplication::processEvents();
  }
  template <typename T = QWidget>
  T* w(const char* name) {
    T* found = dlg->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  void login(const QString& user, const QString& pw) {
    w<QLineEdit>("login_name")->setText(user);
    w<QLineEdit>("login_pw")->setText(pw);
    w<QPushButton>("login_btn")->click();
  }
  void reg(const QString& user, const QString& pw) {
    w<QLineEdit>("reg_name")->setText(user);
    w<QLineEdit>("reg_pw")->setText(pw);
    w<QPushButton>("reg_btn")->click();
  }
  // Open now, still open a while later, then gone by the timer.
  void expect_closes_by_timer() {
    ASSERT_TRUE(dlg && dlg->isVisible());
    QTest::qWait(300);
    ASSERT_TRUE(dlg && dlg->isVisible()) << "closed too early";
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dlg || !dlg->isVisible(); }, 3000));
  }
};

TEST_F(Dialog, LooksAndStartsFresh) {
  start();
  open();
  EXPECT_EQ(dlg->windowTitle(), "Espace Membre");
  EXPECT_EQ(dlg->minimumSize(), QSize(400, 460));
  EXPECT_EQ(dlg->maximumSize(), QSize(400, 460));
  EXPECT_TRUE(dlg->isModal());
  EXPECT_EQ(w<QLabel>("dlg_heading")->text(), "ESPACE  MEMBRE");
  EXPECT_EQ(text_color(w<QLabel>("dlg_heading")), GOLD);
  auto* tabs = w<QTabWidget>("login_tabs");
  ASSERT_EQ(tabs->count(), 2);
  EXPECT_EQ(tabs->tabText(0), " 🔐 Connexion ");
  EXPECT_EQ(tabs->tabText(1), " ✨ Créer un compte ");
  EXPECT_EQ(w<QPushButton>("login_btn")->text(), "SE  CONNECTER");
  EXPECT_EQ(w<QPushButton>("reg_btn")->text(), "CRÉER  MON  COMPTE");

  const QStringList avatars = {"🎤", "🎸", "🎹", "🎺", "🥁", "🎵", "🎶", "⭐", "🌟", "🎉"};
  auto radios = dlg->findChildren<QRadioButton*>("avatar");
  ASSERT_EQ(radios.size(), 10);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(radios[i]->text(), avatars[i]);

  // Passwords show as dots; everything typed goes with the dialog.
  w<QLineEdit>("login_name")->setText("Léa");
  w<QLineEdit>("login_pw")->setText("abc");
  w<QLineEdit>("reg_pw")->setText("xy");
  EXPECT_EQ(w<QLineEdit>("login_pw")->displayText(), "●●●");
  EXPECT_EQ(w<QLineEdit>("reg_pw")->displayText(), "●●");
  radios[3]->setChecked(true);
  tabs->setCurrentIndex(1);
  dlg->close();
  QApplication::processEvents();
  open();
  EXPECT_EQ(w<QTabWidget>("login_tabs")->currentIndex(), 0);
  for (const char* f : {"login_name", "login_pw", "reg_name", "reg_pw"})
    EXPECT_EQ(w<QLineEdit>(f)->text(), "") << f;
  radios = dlg->findChildren<QRadioButton*>("avatar");
  EXPECT_TRUE(radios[0]->isChecked());
  EXPECT_EQ(w<QLabel>("login_msg")->text(), "");
}

TEST_F(Dialog, LoginRefusalsKeepTheDialogAndTheCurrentMember) {
  seed({{"Léa", "pw "}, {"Max", "m"}}, true);
  start();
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
  for (const Case& c : cases) {
    login(c.user, c.pw);
    EXPECT_EQ(w<QLabel>("login_msg")->text(), c.message) << c.user.toStdString();
    EXPECT_EQ(text_color(w<QLabel>("login_msg")), ACCENT);
    EXPECT_EQ(w<QLineEdit>("login_pw")->text(), c.pw);  // kept for another try
  }
  QTest::qWait(900);
  ASSERT_TRUE(dlg && dlg->isVisible());
  EXPECT_EQ(current(), "Max");
  EXPECT_EQ(app->_settings_user_lbl->text(), "Max  |  0 chansons");
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

TEST_F(Dialog, LoginTrimsTheNameReplacesTheMemberAndClosesAfter700ms) {
  seed({{"Léa", "pw "}, {"Max", "m"}}, true);
  start();
  open();
  login("  Léa \t", "pw ");
  EXPECT_EQ(w<QLabel>("login_msg")->text(), "Bienvenue !");
  EXPECT_EQ(text_color(w<QLabel>("login_msg")), GREEN);
  EXPECT_EQ(current(), "Léa");
  EXPECT_EQ(app->_settings_user_lbl->text(), "Léa  |  0 chansons");
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
  expect_closes_by_timer();
  // The login stays after the close.
  EXPECT_EQ(current(), "Léa");
}

TEST_F(Dialog, EnterInAFieldSubmitsNothing) {
  seed({{"Léa", "pw"}});
  start();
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
  EXPECT_FALSE(app->dm->data["users"].contains("Neuf"));
  EXPECT_TRUE(dlg && dlg->isVisible());
}

TEST_F(Dialog, CreateLogsInWithTheAvatarAndClosesOnceAfter800ms) {
  seed({{"Max", "m"}}, true);
  start();
  open();
  dlg->findChildren<QRadioButton*>("avatar")[1]->setChecked(true);
  int closes = 0;
  struct Counter : QObject {
    int* n;
    explicit Counter(int* c) : n(c) {}
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::Close) ++*n;
      return false;
    }
  } counter(&closes);
  dlg->installEventFilter(&counter);

  reg(" Zoé ", " a b ");
  EXPECT_EQ(w<QLabel>("reg_msg")->text(), "Compte créé !");
  EXPECT_EQ(text_color(w<QLabel>("reg_msg")), GREEN);
  EXPECT_EQ(current(), "Zoé");
  EXPECT_EQ(app->_settings_user_lbl->text(), "Zoé  |  0 chansons");
  EXPECT_EQ(QString::fromStdString(app->dm->data["users"]["Zoé"]["avatar"].get<std::string>()), "🎸");
  // A second press before the close: the name is taken now.
  QTest::qWait(200);
  reg(" Zoé ", " a b ");
  EXPECT_EQ(w<QLabel>("reg_msg")->text(), "Nom déjà utilisé");
  EXPECT_EQ(text_color(w<QLabel>("reg_msg")), ACCENT);
  expect_closes_by_timer();
  QTest::qWait(400);  // past the second press's timer
  EXPECT_EQ(closes, 1);
  EXPECT_EQ(current(), "Zoé");

  // The password went in untrimmed, the name trimmed.
  DataMgr check(file, 1);
  EXPECT_EQ(check.login("Zoé", " a b ").first, true);
  EXPECT_EQ(check.login("Zoé", "a b").first, false);
}

TEST_F(Dialog, CreateRefusalsAndTheEmptyName) {
  seed({{"Max", "m"}}, true);
  start();
  open();
  reg("Max", "other");
  EXPECT_EQ(w<QLabel>("reg_msg")->text(), "Nom déjà utilisé");
  EXPECT_EQ(text_color(w<QLabel>("reg_msg")), ACCENT);
  EXPECT_EQ(current(), "Max");
  EXPECT_EQ(w<QLineEdit>("reg_pw")->text(), "other");

  // An empty name is an account, but never a current member.
  reg("   ", "pw");
  EXPECT_EQ(w<QLabel>("reg_msg")->text(), "Compte créé !");
  EXPECT_EQ(current(), "");
  EXPECT_EQ(app->_settings_user_lbl->text(), "Non connecté");
  expect_closes_by_timer();
}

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
    EXPECT_LE(msg->fontMetrics().horizontalAdvance(msg->text()), msg->contentsRect().width());
    EXPECT_EQ(w<QLineEdit>("reg_name")->text(), c.name);  // kept for another try
    EXPECT_TRUE(app->dm->data["users"].empty());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_TRUE(dlg && dlg->isVisible());
  }
  // The limit counts the trimmed name.
  reg("  " + QString(30, 'x') + "  ", "pw");
  EXPECT_EQ(w<QLabel>("reg_msg")->text(), "Compte créé !");
  EXPECT_EQ(current(), QString(30, 'x'));
  expect_closes_by_timer();
}

TEST_F(Dialog, ATimerFindingItsDialogGoneDoesNothing) {
  seed({{"Léa", "pw"}});
  start();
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
  seed({{"Léa", "pw"}});
  start();
  ReadOnlyDir ro(file.parent_path());
  ASSERT_TRUE(ro.holds()) << "the folder must really be read-only";
  open();

  login("Léa", "pw");
  ASSERT_EQ(dialogs.calls.size(), 1u);
  EXPECT_EQ(dialogs.calls[0].kind, "error");
  EXPECT_EQ(dialogs.calls[0].title, "Erreur");
  EXPECT_EQ(w<QLabel>("login_msg")->text(), "");
  EXPECT_EQ(current(), "Léa");  // held in memory
  EXPECT_EQ(app->_settings_user_lbl->text(), "Non connecté");
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);

  reg("Neuf", "pw");
  ASSERT_EQ(dialogs.calls.size(), 2u);
  EXPECT_EQ(dialogs.calls[1].title, "Erreur");
  EXPECT_EQ(w<QLabel>("reg_msg")->text(), "");
  EXPECT_TRUE(app->dm->data["users"].contains("Neuf"));
  EXPECT_EQ(current(), "Léa");  // the new account was not logged in

  QTest::qWait(1000);
  EXPECT_TRUE(dlg && dlg->isVisible());
  EXPECT_EQ(QGuiApplication::overrideCursor(), nullptr);
}

// --- account status ---

TEST_F(Members, AccountLabelFollowsTheLoginState) {
  seed({{"Léa", "pw"}}, true);
  start();
  QLabel* lbl = app->_settings_user_lbl;
  EXPECT_EQ(lbl->text(), "Léa  |  0 chansons");
  EXPECT_EQ(text_color(lbl), TXT);
  EXPECT_FALSE(app->_settings_logout_btn->isHidden());

  // The counter shown is the one of the last refresh.
  app->dm->add_history(1, "T", "A", "avec paroles");
  app->dm->add_history(2, "T", "A", "avec paroles");
  EXPECT_EQ(lbl->text(), "Léa  |  0 chansons");
  app->_refresh_login();
  EXPECT_EQ(lbl->text(), "Léa  |  2 chansons");

  app->_do_logout();
  EXPECT_EQ(current(), "");
  EXPECT_EQ(lbl->text(), "Non connecté");
  EXPECT_EQ(text_color(lbl), TXT_DIM);
  EXPECT_TRUE(app->_settings_logout_btn->isHidden());
  bool toast = false;
  for (QWidget* t : QApplication::topLevelWidgets())
    if (t->objectName() == "toast" && t->isVisible())
      for (QLabel* l : t->findChildren<QLabel*>()) toast |= l->text() == "Déconnecté";
  EXPECT_TRUE(toast);
  DataMgr reread(file, 1);
  EXPECT_EQ(reread.me().first, "");
}

TEST_F(Members, NameIsShownAsPlainText) {
  seed({{"<b>x</b> %1", "pw"}}, true);
  start();
  EXPECT_EQ(app->_settings_user_lbl->text(), "<b>x</b> %1  |  0 chansons");
  EXPECT_EQ(app->_settings_user_lbl->textFormat(), Qt::PlainText);
}

TEST_F(Members, LongStoredNameIsElidedAndLogoutStaysInTheSmallestWindow) {
  // Stored before names had rules: very long, with a line break and a
  // right-to-left override in it.
  fs::copy_file(fs::path(VOXARIA_FIXTURES) / "members" / "long_name.json", file);
  const QString name = DataMgr(file, 1).me().first;
  ASSERT_GT(name.size(), 150);
  start();
  root.resize(1280, 780);
  app->_tab("settings");
  for (int i = 0; i < 4; ++i) QApplication::processEvents();
  ASSERT_EQ(root.size(), QSize(1280, 780));

  QPushButton* out = app->_settings_logout_btn;
  ASSERT_TRUE(out->isVisible());
  // Scrolled down to the account row, the page still shows its left edge.
  auto* scroll = root.findChild<QScrollArea*>("settings_scroll");
  ASSERT_NE(scroll, nullptr);
  scroll->ensureWidgetVisible(out);
  scroll->horizontalScrollBar()->setValue(0);
  QApplication::processEvents();
  const QRect in_view(out->mapTo(scroll->viewport(), QPoint()), out->size());
  EXPECT_TRUE(scroll->viewport()->rect().contains(in_view)) << in_view.x() << " " << in_view.y();
  EXPECT_TRUE(root.rect().contains(QRect(out->mapTo(&root, QPoint()), out->size())));

  // The name gives way, the counter stays; nothing breaks or turns the line.
  auto* account = dynamic_cast<AccountLabel*>(app->_settings_user_lbl.data());
  ASSERT_NE(account, nullptr);
  EXPECT_EQ(account->text(), name + "  |  12 chansons");
  const QString shown = account->shown_text();
  EXPECT_TRUE(shown.endsWith(QStringLiteral("…  |  12 chansons"))) << shown.toStdString();
  EXPECT_FALSE(shown.contains('\n'));
  EXPECT_FALSE(shown.contains(QChar(0x202e)));
  EXPECT_LE(account->fontMetrics().horizontalAdvance(shown), account->contentsRect().width());
  EXPECT_TRUE(account->toolTip().endsWith("  |  12 chansons"));
  EXPECT_LT(account->mapTo(&root, QPoint(account->width(), 0)).x(), out->mapTo(&root, QPoint()).x());

  QTest::mouseClick(out, Qt::LeftButton);
  EXPECT_EQ(current(), "");
  EXPECT_EQ(account->shown_text(), "Non connecté");
  EXPECT_EQ(account->toolTip(), "");
}

// --- history page ---

struct Pages : Members {
  QFrame* area(const char* key) { return key == QLatin1String("history") ? app->_hist_f : app->_fav_f; }
  // The one line of an empty list, or "" when the area lists rows.
  QString empty_line(const char* key) {
    auto lines = area(key)->findChildren<QLabel*>("empty_line");
    if (lines.isEmpty()) return {};
    EXPECT_EQ(lines.size(), 1);
    EXPECT_EQ(text_color(lines[0]), TXT_DIM);
    EXPECT_TRUE(area(key)->findChildren<QScrollArea*>().isEmpty());
    return lines[0]->text();
  }
  QList<QFrame*> hist_rows() { return app->_hist_f->findChildren<QFrame*>("hist_row"); }
  template <typename T = QLabel>
  static T* in(QWidget* row, const char* name) {
    T* found = row->findChild<T*>(QLatin1String(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
  }
  void show(const char* key) {
    app->_tab(key);
    QApplication::processEvents();
  }
};

TEST_F(Pages, EmptyListLines) {
  seed({{"Léa", "pw"}});
  start();
  show("history");
  EXPECT_EQ(empty_line("history"), "Connectez-vous pour voir votre historique");
  EXPECT_TRUE(app->_hist_f->findChildren<QLabel*>("hist_counter").isEmpty());
  show("favorites");
  EXPECT_EQ(empty_line("favorites"), "Connectez-vous pour voir vos favoris");

  app->dm->login("Léa", "pw");
  show("history");
  EXPECT_EQ(empty_line("history"), "Aucune chanson jouée");
  show("favorites");
  EXPECT_EQ(empty_line("favorites"), "Aucun favori pour l'instant");

  // Only ids the catalogue does not know.
  app->dm->fav_toggle(100000);
  app->dm->fav_toggle(-3);
  show("favorites");
  EXPECT_EQ(empty_line("favorites"), "Aucun favori pour l'instant");
}

TEST_F(Pages, FixedParts) {
  start();
  for (auto [key, title, subtitle] : {std::tuple{"history", "HISTORIQUE", "  ✦  Vos dernières chansons"},
                                      std::tuple{"favorites", "FAVORIS", "  ✦  Vos chansons préférées"}}) {
    QWidget* page = app->_frames.value(key);
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(in(page, "page_title")->text(), title);
    EXPECT_EQ(text_color(in(page, "page_title")), TXT);
    EXPECT_EQ(in(page, "page_subtitle")->text(), subtitle);
    EXPECT_EQ(text_color(in(page, "page_subtitle")), TXT_DIM);
  }
}

TEST_F(Pages, HistoryNewestFirstWithVersionColours) {
  seed({{"Léa", "pw"}}, true);
  start();
  const std::pair<const char*, const char*> entries[] = {
      {"avec paroles", GREEN},       {"sans paroles", BLUE}, {"chante avec paroles", GREEN},
      {"chante sans paroles", BLUE}, {"normal mp4", BLUE},   {"chante mp4", BLUE},
  };
  int sid = 1;
  for (const auto& [mode, color] : entries)
    app->dm->add_history(sid, QString("Titre %1").arg(sid), "Artiste", mode), ++sid;
  show("history");
  EXPECT_EQ(empty_line("history"), "");
  EXPECT_EQ(in(app->_hist_f, "hist_counter")->text(), "🎤  6 chansons chantées au total");
  EXPECT_EQ(text_color(in(app->_hist_f, "hist_counter")), GOLD);
  const auto rows = hist_rows();
  ASSERT_EQ(rows.size(), 6);
  const QString date =
      QString::fromStdString(app->dm->me().second->at("history")[0]["date"].get<std::string>());
  for (int i = 0; i < 6; ++i) {
    const auto& [mode, color] = entries[5 - i];
    EXPECT_EQ(in(rows[i], "hist_title")->text(), QString("Titre %1").arg(6 - i));
    EXPECT_EQ(in(rows[i], "hist_mode")->text(), QString("  [%1]").arg(mode));
    EXPECT_EQ(text_color(in(rows[i], "hist_mode")), color) << mode;
    EXPECT_EQ(in(rows[i], "hist_date")->text(), "  " + date);
    EXPECT_EQ(text_color(in(rows[i], "hist_artist")), ACCENT);
    EXPECT_EQ(fill_color(rows[i]), i % 2 ? BG : BG_CARD);
    if (i) {
      EXPECT_GT(rows[i]->y(), rows[i - 1]->y());
    }
  }
  auto* scroll = app->_hist_f->findChild<QScrollArea*>("list_scroll");
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

TEST_F(Pages, HistoryKeepsFiftyRowsWhileTheCounterGoesOn) {
  seed({{"Léa", "pw"}}, true);
  start();
  for (int i = 1; i <= 55; ++i) app->dm->add_history(i, QString::number(i), "A", "avec paroles");
  show("history");
  const auto rows = hist_rows();
  ASSERT_EQ(rows.size(), 50);
  EXPECT_EQ(in(rows.front(), "hist_title")->text(), "55");
  EXPECT_EQ(in(rows.back(), "hist_title")->text(), "6");
  EXPECT_EQ(in(app->_hist_f, "hist_counter")->text(), "🎤  55 chansons chantées au total");
  // The rows do not fit: the list scrolls.
  auto* scroll = app->_hist_f->findChild<QScrollArea*>("list_scroll");
  EXPECT_GT(scroll->verticalScrollBar()->maximum(), 0);

  // Every showing rebuilds from the store.
  app->dm->add_history(99, "Nouveau", "A", "sans paroles");
  show("history");
  EXPECT_EQ(in(hist_rows().front(), "hist_title")->text(), "Nouveau");
  EXPECT_EQ(hist_rows().size(), 50);
}

// --- favourites page ---

struct Favs : Pages {
  FavoriteRows* list() { return app->_fav_f->findChild<FavoriteRows*>("fav_rows"); }
  std::vector<int> listed() {
    std::vector<int> ids;
    if (list())
      for (const Song& s : list()->songs()) ids.push_back(s.sid);
    return ids;
  }
  // The cell of a row's button, by its text.
  FavoriteRows::Cell button(int row, const QString& text) {
    for (const auto& c : list()->cells(row))
      if (c.bg && c.text == text) return c;
    ADD_FAILURE() << "no button " << text.toStdString();
    return {};
  }
  void click(int row, const QString& text) {
    QTest::mouseClick(list(), Qt::LeftButton, {}, button(row, text).rect.center());
    QApplication::processEvents();
  }
};

TEST_F(Favs, CatalogueOrderAndTheRowLook) {
  seed({{"Léa", "pw"}}, true);
  start();
  const auto& songs = app->cat.songs();
  ASSERT_GE(songs.size(), 30u);
  const int a = songs[29].sid, b = songs[4].sid, c = songs[11].sid;
  for (int sid : {a, 100000, b, c}) app->dm->fav_toggle(sid);
  show("favorites");
  EXPECT_EQ(empty_line("favorites"), "");
  ASSERT_NE(list(), nullptr);
  EXPECT_EQ(listed(), (std::vector<int>{b, c, a}));
  auto* scroll = app->_fav_f->findChild<QScrollArea*>("list_scroll");
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

  const QImage shot = list()->grab().toImage();
  for (int i = 0; i < 3; ++i) {
    const Song* s = app->cat.by_id(listed()[i]);
    const auto cells = list()->cells(i);
    ASSERT_EQ(cells.size(), 8u);
    // Left to right: star, title, performer, then ✕ and the versions with
    // the right-most placed first.
    struct Want {
      QString text;
      QString fg;
      QString bg;  // "" for plain text
    };
    const Want want[] = {{"  ★", GOLD, ""},
                         {s->title, TXT, ""},
                         {s->artist, ACCENT, ""},
                         {"✕", "#ffffff", ACCENT},
                         {"🎼 Chanté", "#ffffff", "#0d47a1"},
                         {"🎵 Chanté", "#ffffff", "#2e7d32"},
                         {"🎼 Orig", "#ffffff", "#1565c0"},
                         {"🎵 Orig", "#ffffff", GREEN}};
    int last_right = -1;
    for (int k = 0; k < 8; ++k) {
      EXPECT_EQ(cells[k].text, want[k].text) << k;
      EXPECT_EQ(cells[k].fg.name(), want[k].fg) << k;
      EXPECT_EQ(cells[k].bg ? cells[k].bg->name() : QString(), want[k].bg) << k;
      EXPECT_GT(cells[k].rect.left(), last_right) << k;
      last_right = cells[k].rect.right();
      if (cells[k].bg) {
        EXPECT_EQ(shot.pixelColor(cells[k].rect.topLeft() + QPoint(1, 1)).name(), want[k].bg) << k;
      }
    }
    EXPECT_GE(last_right, list()->width() - 10);  // the right-most sits at the row's edge
    // Rows alternate, the first BG_CARD; 1 px of space between them.
    const QRect r = list()->row_rect(i);
    EXPECT_EQ(shot.pixelColor(r.topLeft() + QPoint(1, 1)).name(), i % 2 ? BG : BG_CARD);
    EXPECT_EQ(shot.pixelColor(r.left() + 1, r.top() - 1).name(), BG);
  }

  // A hand over the buttons only.
  QTest::mouseMove(list(), button(1, "🎼 Orig").rect.center());
  EXPECT_EQ(list()->cursor().shape(), Qt::PointingHandCursor);
  QTest::mouseMove(list(), list()->cells(1)[1].rect.center());
  EXPECT_NE(list()->cursor().shape(), Qt::PointingHandCursor);
}

TEST_F(Favs, RemoveButtonTakesTheSongOutAndRebuilds) {
  seed({{"Léa", "pw"}}, true);
  start();
  const auto& songs = app->cat.songs();
  const int a = songs[0].sid, b = songs[1].sid;
  for (int sid : {b, 100000, a}) app->dm->fav_toggle(sid);
  show("favorites");
  ASSERT_EQ(listed(), (std::vector<int>{a, b}));
  click(0, "✕");
  ASSERT_EQ(listed(), (std::vector<int>{b}));
  EXPECT_EQ(DataMgr::favorites_of(*app->dm->me().second), (std::vector<int>{b, 100000}));
  DataMgr reread(file, 1);
  EXPECT_EQ(DataMgr::favorites_of(*reread.me().second), (std::vector<int>{b, 100000}));

  click(0, "✕");
  EXPECT_EQ(empty_line("favorites"), "Aucun favori pour l'instant");
}

TEST_F(Favs, VersionButtonsRecordTheSongInTheHistory) {
  seed({{"Léa", "pw"}}, true);
  start();
  const Song song = app->cat.songs()[7];
  app->dm->fav_toggle(app->cat.songs()[3].sid);
  app->dm->fav_toggle(song.sid);
  const std::pair<const char*, const char*> cases[] = {{"🎵 Orig", "avec paroles"},
                                                       {"🎼 Orig", "sans paroles"},
                                                       {"🎵 Chanté", "chante avec paroles"},
                                                       {"🎼 Chanté", "chante sans paroles"}};
  long long sung = 0;
  for (const auto& [text, mode] : cases) {
    show("favorites");
    ASSERT_EQ(listed().size(), 2u);
    // No video folder is chosen: the song is recorded all the same.
    click(1, text);
    const auto history = DataMgr::history_of(*app->dm->me().second);
    ASSERT_FALSE(history.empty());
    EXPECT_EQ(history[0].id, song.sid);
    EXPECT_EQ(history[0].title, song.title);
    EXPECT_EQ(history[0].artist, song.artist);
    EXPECT_EQ(history[0].mode, mode);
    EXPECT_EQ(DataMgr::songs_sung_of(*app->dm->me().second), ++sung);
  }
  show("history");
  EXPECT_EQ(in(hist_rows().front(), "hist_title")->text(), song.title);
  EXPECT_EQ(in(hist_rows().front(), "hist_mode")->text(), "  [chante sans paroles]");
}

TEST_F(Favs, ListFollowsTheMemberOnlyWhenShownAgain) {
  seed({{"Léa", "pw"}, {"Max", "m"}}, true);
  start();
  app->dm->fav_toggle(app->cat.songs()[2].sid);  // Max
  show("favorites");
  ASSERT_EQ(listed().size(), 1u);
  app->dm->login("Léa", "pw");
  QApplication::processEvents();
  EXPECT_EQ(listed().size(), 1u);  // the old list stays on screen
  show("favorites");
  EXPECT_EQ(empty_line("favorites"), "Aucun favori pour l'instant");
}

}  // namespace
