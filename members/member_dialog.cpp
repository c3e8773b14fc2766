#include <QButtonGroup>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include "app/app.h"
#include "app/widgets.h"
#include "members/account_label.h"
#include "members/member_ui.h"

namespace {

const char* const AVATARS[] = {"🎤", "🎸", "🎹", "🎺", "🥁", "🎵", "🎶", "⭐", "🌟", "🎉"};

// Hashing a password takes a moment on the UI thread: the pointer says so
// meanwhile, and comes back whatever the store does.
class WaitCursor {
 public:
  WaitCursor() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    QGuiApplication::sync();
  }
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

QLineEdit* field(QWidget* parent, const QString& name, bool masked) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setFont(arial(11));
  e->setFrame(false);
  QString style = QStringLiteral(
                      "QLineEdit { color: %1; background-color: %2; border: none; padding: 8px 6px;"
                      " selection-background-color: %3; selection-color: white;")
                      .arg(TXT, BG_PANEL, PURPLE);
  if (masked) {
    e->setEchoMode(QLineEdit::Password);
    style += QStringLiteral(" lineedit-password-character: 9679;");  // "●"
  }
  e->setStyleSheet(style + QStringLiteral(" }"));
  return e;
}

QPushButton* wide_button(const QString& text, QWidget* parent, const QString& name, const char* bg) {
  auto* b = new QPushButton(text, parent);
  b->setObjectName(name);
  b->setFont(arial(11, true));
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  b->setFocusPolicy(Qt::NoFocus);
  // Enter in a field must not press it.
  b->setAutoDefault(false);
  b->setDefault(false);
  b->setStyleSheet(
      QStringLiteral("QPushButton { color: white; background-color: %1; border: none; padding: 10px 0; }")
          .arg(bg));
  return b;
}

void show_message(QLabel* msg, const DataMgr::Result& result) {
  msg->setStyleSheet(
      QStringLiteral("color: %1; background: transparent;").arg(result.first ? GREEN : ACCENT));
  msg->setText(result.second);
}

// A tab page: BG, 28 px from the sides.
QWidget* tab_page(QWidget* parent, const QString& name, QVBoxLayout** col) {
  auto* page = new QWidget(parent);
  page->setObjectName(name);
  page->setAttribute(Qt::WA_StyledBackground);
  page->setStyleSheet(QStringLiteral("QWidget#%1 { background-color: %2; }").arg(name, BG));
  *col = new QVBoxLayout(page);
  (*col)->setContentsMargins(28, 18, 28, 8);
  (*col)->setSpacing(0);
  return page;
}

// A caption and its field.
QLineEdit* labelled_field(QWidget* page, QVBoxLayout* col, const QString& caption, const QString& name,
                          bool masked) {
  QLabel* l = label(caption, page, arial(10), TXT_DIM);
  l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  col->addWidget(l);
  col->addSpacing(4);
  QLineEdit* e = field(page, name, masked);
  col->addWidget(e);
  col->addSpacing(12);
  return e;
}

QLabel* message_label(QWidget* page, QVBoxLayout* col, const QString& name) {
  QLabel* m = label(QString(), page, arial(9), TXT_DIM);
  m->setObjectName(name);
  m->setTextFormat(Qt::PlainText);
  m->setAlignment(Qt::AlignCenter);
  m->setMinimumHeight(QFontMetrics(m->font()).height() + 4);
  col->addWidget(m);
  col->addSpacing(8);
  return m;
}

}  // namespace

void App::_dlg_login() {
  const FramedDialog frame = framed_dialog(root, QStringLiteral("dlg_login"), QStringLiteral("Espace Membre"),
                                           {400, 460}, QStringLiteral("ESPACE  MEMBRE"), 13);
  QDialog* dlg = frame.dlg;
  QVBoxLayout* col = frame.col;
  _login_dlg = dlg;

  auto* nb = new QTabWidget(dlg);
  nb->setObjectName(QStringLiteral("login_tabs"));
  nb->setDocumentMode(true);
  nb->tabBar()->setFont(arial(10, true));
  nb->tabBar()->setExpanding(false);
  nb->tabBar()->setDrawBase(false);
  nb->setStyleSheet(
      QStringLiteral("QTabWidget::pane { border: none; background-color: %1; }"
                     "QTabWidget::tab-bar { left: 0; }"
                     "QTabBar { background-color: %1; }"
                     "QTabBar::tab { color: %2; background-color: %3; padding: 7px 14px; border: none;"
                     " margin-right: 2px; }"
                     "QTabBar::tab:selected { color: white; background-color: %4; }")
          .arg(BG, TXT_DIM, BG_PANEL, PURPLE));
  auto* nb_box = new QVBoxLayout();
  nb_box->setContentsMargins(14, 12, 14, 12);
  nb_box->addWidget(nb);
  col->addLayout(nb_box, 1);

  // Login tab
  QVBoxLayout* lc = nullptr;
  QWidget* login_tab = tab_page(nb, QStringLiteral("tab_login"), &lc);
  QLineEdit* login_name =
      labelled_field(login_tab, lc, QStringLiteral("Nom d'utilisateur"), QStringLiteral("login_name"), false);
  QLineEdit* login_pw =
      labelled_field(login_tab, lc, QStringLiteral("Mot de passe"), QStringLiteral("login_pw"), true);
  QLabel* login_msg = message_label(login_tab, lc, QStringLiteral("login_msg"));
  QPushButton* login_btn =
      wide_button(QStringLiteral("SE  CONNECTER"), login_tab, QStringLiteral("login_btn"), ACCENT);
  lc->addWidget(login_btn);
  lc->addStretch(1);
  nb->addTab(login_tab, QStringLiteral(" 🔐 Connexion "));

  // Account-creation tab
  QVBoxLayout* rc = nullptr;
  QWidget* reg_tab = tab_page(nb, QStringLiteral("tab_reg"), &rc);
  QLabel* av_caption = label(QStringLiteral("Avatar :"), reg_tab, arial(10), TXT_DIM);
  rc->addWidget(av_caption);
  rc->addSpacing(4);
  auto* avatars = new QButtonGroup(reg_tab);
  auto* av_row = new QHBoxLayout();
  av_row->setSpacing(0);
  av_row->addStretch(1);
  for (const char* av : AVATARS) {
    auto* rb = new QRadioButton(QString::fromUtf8(av), reg_tab);
    rb->setObjectName(QStringLiteral("avatar"));
    rb->setFont(arial(13));
    rb->setFocusPolicy(Qt::NoFocus);
    rb->setStyleSheet(
        QStringLiteral("QRadioButton { color: white; background-color: %1; spacing: 1px; }"
                       "QRadioButton::indicator { width: 8px; height: 8px; border-radius: 5px;"
                       " border: 1px solid %2; background-color: %3; }"
                       "QRadioButton::indicator:checked { background-color: %4; border-color: %4; }")
            .arg(BG, TXT_DIM, BG_PANEL, PURPLE));
    avatars->addButton(rb);
    av_row->addWidget(rb);
  }
  av_row->addStretch(1);
  avatars->buttons().first()->setChecked(true);
  rc->addLayout(av_row);
  rc->addSpacing(12);
  QLineEdit* reg_name =
      labelled_field(reg_tab, rc, QStringLiteral("Nom d'utilisateur"), QStringLiteral("reg_name"), false);
  QLineEdit* reg_pw =
      labelled_field(reg_tab, rc, QStringLiteral("Mot de passe"), QStringLiteral("reg_pw"), true);
  QLabel* reg_msg = message_label(reg_tab, rc, QStringLiteral("reg_msg"));
  QPushButton* reg_btn =
      wide_button(QStringLiteral("CRÉER  MON  COMPTE"), reg_tab, QStringLiteral("reg_btn"), GREEN);
  rc->addWidget(reg_btn);
  rc->addStretch(1);
  nb->addTab(reg_tab, QStringLiteral(" ✨ Créer un compte "));
  nb->setCurrentIndex(0);

  // Closes the dialog later; a dialog already gone by then is left alone.
  QPointer<QDialog> guard(dlg);
  auto close_after = [guard](int ms) {
    QTimer::singleShot(ms, [guard] {
      if (guard) guard->close();
    });
  };

  auto do_login = [this, login_name, login_pw, login_msg, close_after] {
    login_msg->clear();
    _guard([&] {
      const QString user = login_name->text().trimmed();
      DataMgr::Result result;
      {
        WaitCursor busy;
        result = dm->login(user, login_pw->text());
      }
      show_message(login_msg, result);
      if (!result.first) return;
      _refresh_login();
      close_after(700);
    });
  };
  auto do_reg = [this, reg_name, reg_pw, reg_msg, avatars, close_after] {
    reg_msg->clear();
    _guard([&] {
      const QString user = reg_name->text().trimmed();
      const QString pw = reg_pw->text();
      DataMgr::Result result;
      {
        WaitCursor busy;
        result = dm->create(user, pw, avatars->checkedButton()->text());
      }
      show_message(reg_msg, result);
      if (!result.first) return;
      {
        WaitCursor busy;
        dm->login(user, pw);
      }
      _refresh_login();
      close_after(800);
    });
  };
  connect(login_btn, &QPushButton::clicked, dlg, do_login);
  connect(reg_btn, &QPushButton::clicked, dlg, do_reg);

  dlg->show();
  login_name->setFocus();
}

void App::_refresh_login() { emit ctx().member_changed(); }

void App::_do_logout() {
  _guard([&] {
    dm->logout();
    _refresh_login();
    _toast(QStringLiteral("Déconnecté"));
  });
}
