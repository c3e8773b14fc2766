/*
 * Builds a dialog with a login tab and an account tab and passes what is typed to the member
 * store. The helpers in the unnamed namespace make fields, buttons and message lines alike for
 * both tabs. The buttons lead to do_login() and do_reg(), which run their work through guard_,
 * show the store's answer in their tab's message line and, on success, start a timer that closes
 * the dialog. A refusal leaves the dialog open with its fields as typed, for another try.
 */
#include "members/member_dialog.h"

#include <QButtonGroup>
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

#include "app/context.h"
#include "app/palette.h"
#include "app/widgets.h"
#include "members/data_mgr.h"

using namespace pal;

namespace {

// The text of the chosen button is what do_reg() hands to the store, so these strings are data as
// well as labels. The first one is chosen at the start.
const char* const AVATARS[] = {"🎤", "🎸", "🎹", "🎺", "🥁", "🎵", "🎶", "⭐", "🌟", "🎉"};

// Hashing a password takes a moment on the UI thread: the pointer says so
// meanwhile, and comes back whatever the store does.
class WaitCursor {
 public:
  WaitCursor() {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    // The work that follows blocks the event loop, so the new pointer has to reach the window
    // system now. sync() also handles events that are waiting.
    QGuiApplication::sync();
  }
  // Override cursors form a stack, with one restore for each set. A copy of this object would
  // restore once too often, hence the deleted copy operations below.
  ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
  WaitCursor(const WaitCursor&) = delete;
  WaitCursor& operator=(const WaitCursor&) = delete;
};

QLineEdit* field(QWidget* parent, const QString& name, bool masked) {
  auto* e = new QLineEdit(parent);
  e->setObjectName(name);
  e->setFont(arial(11));
  e->setFrame(false);
  // The rule is left open here so that the masked case can add to it; the closing brace comes
  // last.
  QString style = QStringLiteral(
                      "QLineEdit { color: %1; background-color: %2; border: none; padding: 8px 6px;"
                      " selection-background-color: %3; selection-color: %4;")
                      .arg(TXT, BG_PANEL, PURPLE, WHITE);
  if (masked) {
    e->setEchoMode(QLineEdit::Password);
    style += QStringLiteral(" lineedit-password-character: 9679;");  // "●"
  }
  e->setStyleSheet(style + QStringLiteral(" }"));
  return e;
}

// A full-width button; Enter in a field never presses it.
QPushButton* wide_button(const QString& text, QWidget* parent, const QString& name, const char* bg) {
  QPushButton* b = flat_button(text, parent, arial(11, true), {.fg = WHITE, .bg = bg, .padding = "10px 0"});
  b->setObjectName(name);
  return b;
}

// result.first tells success and picks the colour; result.second is the text for the user.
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
  m->setAlignment(Qt::AlignCenter);
  // Room for one line is kept while the label is empty, so the button below does not jump when a
  // message appears.
  m->setMinimumHeight(QFontMetrics(m->font()).height() + 4);
  col->addWidget(m);
  col->addSpacing(8);
  return m;
}

}  // namespace

MemberDialog::Services MemberDialog::Services::of(AppContext& ctx) {
  return {.members = ctx.members(), .guard = ctx.guard()};
}

MemberDialog::MemberDialog(const Services& services, QWidget* parent)
    : QDialog(parent), members_(services.members), guard_(services.guard) {
  QVBoxLayout* col = frame_dialog(this, QStringLiteral("dlg_login"), QStringLiteral("Espace Membre"),
                                  {400, 460}, QStringLiteral("ESPACE  MEMBRE"), 13);

  auto* nb = new QTabWidget(this);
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
                     "QTabBar::tab:selected { color: %5; background-color: %4; }")
          .arg(BG, TXT_DIM, BG_PANEL, PURPLE, WHITE));
  auto* nb_box = new QVBoxLayout();
  nb_box->setContentsMargins(14, 12, 14, 12);
  nb_box->addWidget(nb);
  col->addLayout(nb_box, 1);

  // Login tab
  QVBoxLayout* lc = nullptr;
  QWidget* login_tab = tab_page(nb, QStringLiteral("tab_login"), &lc);
  login_name_ =
      labelled_field(login_tab, lc, QStringLiteral("Nom d'utilisateur"), QStringLiteral("login_name"), false);
  login_pw_ = labelled_field(login_tab, lc, QStringLiteral("Mot de passe"), QStringLiteral("login_pw"), true);
  login_msg_ = message_label(login_tab, lc, QStringLiteral("login_msg"));
  QPushButton* login_btn =
      wide_button(QStringLiteral("SE  CONNECTER"), login_tab, QStringLiteral("login_btn"), ACCENT);
  lc->addWidget(login_btn);
  lc->addStretch(1);
  nb->addTab(login_tab, QStringLiteral(" 🔐 Connexion "));

  // Account-creation tab
  QVBoxLayout* rc = nullptr;
  QWidget* reg_tab = tab_page(nb, QStringLiteral("tab_reg"), &rc);
  rc->addWidget(label(QStringLiteral("Avatar :"), reg_tab, arial(10), TXT_DIM));
  rc->addSpacing(4);
  // The group makes the avatars exclusive but does not place them; av_row does that.
  avatars_ = new QButtonGroup(reg_tab);
  auto* av_row = new QHBoxLayout();
  av_row->setSpacing(0);
  av_row->addStretch(1);
  for (const char* av : AVATARS) {
    auto* rb = new QRadioButton(QString::fromUtf8(av), reg_tab);
    rb->setObjectName(QStringLiteral("avatar"));
    rb->setFont(arial(13));
    // Tab goes from field to field without stopping at the ten avatars, which are chosen with the
    // mouse.
    rb->setFocusPolicy(Qt::NoFocus);
    rb->setStyleSheet(
        QStringLiteral("QRadioButton { color: %5; background-color: %1; spacing: 1px; }"
                       "QRadioButton::indicator { width: 8px; height: 8px; border-radius: 5px;"
                       " border: 1px solid %2; background-color: %3; }"
                       "QRadioButton::indicator:checked { background-color: %4; border-color: %4; }")
            .arg(BG, TXT_DIM, BG_PANEL, PURPLE, WHITE));
    avatars_->addButton(rb);
    av_row->addWidget(rb);
  }
  av_row->addStretch(1);
  // do_reg() uses checkedButton() without a null check. An exclusive group does not go back to
  // none checked by clicking, so this first choice is what makes that hold.
  avatars_->buttons().first()->setChecked(true);
  rc->addLayout(av_row);
  rc->addSpacing(12);
  reg_name_ =
      labelled_field(reg_tab, rc, QStringLiteral("Nom d'utilisateur"), QStringLiteral("reg_name"), false);
  reg_pw_ = labelled_field(reg_tab, rc, QStringLiteral("Mot de passe"), QStringLiteral("reg_pw"), true);
  reg_msg_ = message_label(reg_tab, rc, QStringLiteral("reg_msg"));
  QPushButton* reg_btn =
      wide_button(QStringLiteral("CRÉER  MON  COMPTE"), reg_tab, QStringLiteral("reg_btn"), GREEN);
  rc->addWidget(reg_btn);
  rc->addStretch(1);
  nb->addTab(reg_tab, QStringLiteral(" ✨ Créer un compte "));
  nb->setCurrentIndex(0);

  connect(login_btn, &QPushButton::clicked, this, &MemberDialog::do_login);
  connect(reg_btn, &QPushButton::clicked, this, &MemberDialog::do_reg);
  // Typing goes to the name at once, when the dialog shows.
  login_name_->setFocus();
}

void MemberDialog::close_after(int ms) {
  // Tied to the dialog: a timer that finds it closed (and so deleted) does nothing.
  auto* timer = new QTimer(this);
  timer->setObjectName(QStringLiteral("close_timer"));
  timer->setSingleShot(true);
  // A coarse timer, Qt's default, may be off by about 5%, some 35 ms on 700.
  timer->setTimerType(Qt::PreciseTimer);
  connect(timer, &QTimer::timeout, this, &QWidget::close);
  timer->start(ms);
}

void MemberDialog::do_login() {
  // Removed before the attempt, so that no old message stays up if the work ends before
  // show_message().
  login_msg_->clear();
  guard_([&] {
    // Spaces around the name are dropped, those in the password are kept: " Léa " becomes "Léa",
    // while a password ending in a space is passed with it.
    const QString user = login_name_->text().trimmed();
    DataMgr::Result result;
    {
      // The inner block ends the wait before the answer is shown, and also when login() throws;
      // result is declared outside to outlive it.
      WaitCursor busy;
      result = members_.login(user, login_pw_->text());
    }
    show_message(login_msg_, result);
    if (!result.first) return;
    close_after(700);
  });
}

void MemberDialog::do_reg() {
  reg_msg_->clear();
  guard_([&] {
    const QString user = reg_name_->text().trimmed();
    // Read once, because create() and login() need the same pair. WaitCursor handles waiting
    // events, so the fields could be edited between the two calls.
    const QString pw = reg_pw_->text();
    DataMgr::Result result;
    {
      WaitCursor busy;
      result = members_.create(user, pw, avatars_->checkedButton()->text());
    }
    show_message(reg_msg_, result);
    if (!result.first) return;
    {
      WaitCursor busy;
      // Logging in with the pair just given to create() spares the new member typing it again. The
      // store's message is already set by then, and a second WaitCursor covers this call.
      members_.login(user, pw);
    }
    close_after(800);
  });
}
