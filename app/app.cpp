#include "app/app.h"

#include <QApplication>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <chrono>
#include <tuple>

#include "app/bind.h"
#include "app/bottom_bar.h"
#include "app/focus.h"
#include "app/home_page.h"
#include "app/item_canvas.h"
#include "app/palette.h"
#include "app/party.h"
#include "app/qt_dialogs.h"
#include "app/shell.h"
#include "app/widgets.h"
#include "app/window_fit.h"
#include "catalogue/song_filter.h"
#include "catalogue/songs_page.h"
#include "core/break_music.h"
#include "core/dialogs.h"
#include "core/save_error.h"
#include "core/sound_mgr.h"
#include "members/favorites_page.h"
#include "members/history_page.h"
#include "members/member_dialog.h"
#include "party/singer_dialog.h"
#include "party/soiree_page.h"
#include "party/wifi_dialog.h"
#include "playback/audio_panel.h"
#include "playback/playback.h"
#include "playback/player_page.h"
#include "playback/video_library.h"
#include "room/room.h"
#include "settings/settings_page.h"
#include "wheel/wheel_page.h"

using namespace pal;

namespace {

QString bg_style(const char* color) { return QStringLiteral("background-color: %1;").arg(color); }

// The header search field's focus, told apart by where it comes from. The
// user enters the field by a click, Tab/Backtab or a shortcut; a press on the
// field counts too, since the first click into a window that is not active
// yet may bring only the window's activation focus. Tab focus that comes
// from a widget just hidden is Qt handing the focus on, not the user: it goes
// back to the page on show.
class SearchFieldFocus : public QObject {
 public:
  SearchFieldFocus(QWidget* field, std::function<void()> entered, std::function<void()> handed_on)
      : QObject(field), entered_(std::move(entered)), handed_on_(std::move(handed_on)) {
    field->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) { last_ = now; });
    last_ = QApplication::focusWidget();
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonDblClick) {
      entered_();
    } else if (e->type() == QEvent::FocusIn) {
      // Delivered before the application's focusChanged: last_ is still the
      // widget that held the focus.
      switch (static_cast<QFocusEvent*>(e)->reason()) {
        case Qt::MouseFocusReason:
        case Qt::ShortcutFocusReason:
          entered_();
          break;
        case Qt::TabFocusReason:
        case Qt::BacktabFocusReason:
          if (last_ && !last_->isVisible())
            handed_on_();
          else
            entered_();
          break;
        default:
          break;
      }
    }
    return QObject::eventFilter(o, e);
  }

 private:
  std::function<void()> entered_, handed_on_;
  QPointer<QWidget> last_;
};

}  // namespace

App::App(QWidget* root_window, AppOptions options)
    : QObject(root_window),
      root(root_window),
      ctx_(std::make_unique<AppContext>(root_window, std::move(options))) {
  // The main window
  root->setWindowTitle(QStringLiteral("VOXARIA 2.0"));
  root->resize(1440, 900);
  root->setMinimumSize(1280, 780);
  // A smaller screen gets a window that fits it, so the bottom bar shows;
  // once a window manager has framed it, the frame fits too.
  if (const QScreen* screen = root->screen()) {
    const WindowFit fit = fit_window(root->minimumSize(), screen->availableGeometry().size(), {});
    root->setMinimumSize(fit.minimum);
    root->resize(root->size().boundedTo(fit.room));
  }
  keep_on_screen(root, QSize(1280, 780));
  root->setStyleSheet(QString());
  root->setAutoFillBackground(true);
  {
    QPalette p = root->palette();
    p.setColor(QPalette::Window, QColor(BG));
    root->setPalette(p);
  }

  connect(&ctx_->shell(), &Shell::page_requested, this, &App::switch_page);
  connect(&ctx_->shell(), &Shell::notify_requested, this, &App::notify);
  connect(&ctx_->shell(), &Shell::notify_action_requested, this, &App::toast_with_action);
  connect(&ctx_->shell(), &Shell::login_requested, this, [this] { open_member_dialog(); });
  connect(&ctx_->shell(), &Shell::singer_requested, this,
          [this](const Song& song) { open_singer_dialog(song); });

  room_ = std::make_unique<Room>(Room::Services::of(*ctx_));
  build_ui();

  // No field holds the keyboard at start: the header search reacts to its
  // first focus, which must be the user's.
  root->setFocusPolicy(Qt::ClickFocus);
  root->setFocus(Qt::OtherFocusReason);
}

void App::show_page(const QString& name) { ctx_->shell().show_page(name); }
void App::guard(const std::function<void()>& body) { ctx_->guard(body); }
void App::choose_video_folder() { ctx_->videos().choose(ctx_->dialogs()); }
void App::launch(const Song& song, Version version) { ctx_->party().launch(song, version); }

App::~App() {
  // The media player goes before the window it draws into, and the widgets
  // before the values and services their handlers reach.
  ctx_->playback().release();
  delete outer_;
  outer_ = nullptr;
}

void App::build_ui() {
  auto* root_layout = new QVBoxLayout(root);
  root_layout->setContentsMargins(0, 0, 0, 0);
  root_layout->setSpacing(0);

  outer_ = new QFrame(root);
  outer_->setObjectName("outer");
  outer_->setStyleSheet(QStringLiteral("QFrame#outer { %1 }").arg(bg_style(BG)));
  root_layout->addWidget(outer_);
  auto* outer_layout = new QVBoxLayout(outer_);
  outer_layout->setContentsMargins(0, 0, 0, 0);
  outer_layout->setSpacing(0);

  build_header();

  top_zone_ = new QFrame(outer_);
  top_zone_->setObjectName("top_zone");
  top_zone_->setStyleSheet(QStringLiteral("QFrame#top_zone { %1 }").arg(bg_style(BG)));
  outer_layout->addWidget(top_zone_, 1);
  build_content();

  footer_ = new QFrame(outer_);
  footer_->setObjectName("footer");
  footer_->setStyleSheet(QStringLiteral("QFrame#footer { %1 }").arg(bg_style(FOOTER_BG)));
  auto* footer_layout = new QVBoxLayout(footer_);
  footer_layout->setContentsMargins(0, 0, 0, 0);
  footer_layout->setSpacing(0);
  outer_layout->addWidget(footer_, 0);

  auto* panel = new AudioPanel(AudioPanel::Services::of(ctx()), footer_);
  panel->hide();
  audio_bar_ = panel;
  connect(panel, &AudioPanel::close_requested, this, [this] { toggle_audio_panel(); });
  auto* bar = new BottomBar(BottomBar::Services::of(ctx()), footer_);
  footer_layout->addWidget(bar);
  connect(bar, &BottomBar::audio_panel_requested, this, [this] { toggle_audio_panel(); });
}

void App::build_header() {
  auto* header = new QFrame(outer_);
  header->setObjectName("header");
  header->setFixedHeight(58);
  header->setStyleSheet(QStringLiteral("QFrame#header { %1 }").arg(bg_style(HEADER_BG)));
  static_cast<QVBoxLayout*>(outer_->layout())->addWidget(header);
  auto* row = new QHBoxLayout(header);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  // Logo block
  auto* logo_block = new QWidget(header);
  auto* logo_row = new QHBoxLayout(logo_block);
  logo_row->setContentsMargins(18, 10, 0, 10);
  logo_row->setSpacing(8);
  auto* logo = new ItemCanvas(logo_block);
  logo->setFixedSize(32, 32);
  logo->set_background(HEADER_BG);
  logo->create_oval(2, 2, 30, 30, {.fill = ACCENT});
  logo->create_text(16, 16, QStringLiteral("🎤"), {.font = QFont("Arial", 14)});
  logo_row->addWidget(logo, 0, Qt::AlignVCenter);
  auto* names = new QVBoxLayout();
  names->setSpacing(0);
  names->setContentsMargins(0, 0, 0, 0);
  auto* name = new QLabel(QStringLiteral("VOXARIA"), logo_block);
  QFont name_font("Helvetica", 13, QFont::Bold);
  name->setFont(name_font);
  name->setStyleSheet(QStringLiteral("color: %1;").arg(TXT));
  auto* version = new QLabel(QStringLiteral("V E R S I O N  2 . 0"), logo_block);
  version->setFont(QFont("Helvetica", 6, QFont::Bold));
  version->setStyleSheet(QStringLiteral("color: %1;").arg(ACCENT));
  names->addStretch(1);
  names->addWidget(name);
  names->addWidget(version);
  names->addStretch(1);
  logo_row->addLayout(names);
  row->addWidget(logo_block);

  // Separator
  auto* sep_box = new QWidget(header);
  auto* sep_layout = new QHBoxLayout(sep_box);
  sep_layout->setContentsMargins(6, 12, 6, 12);
  auto* sep = new QFrame(sep_box);
  sep->setFixedWidth(1);
  sep->setStyleSheet(bg_style(SEPARATOR));
  sep_layout->addWidget(sep);
  row->addWidget(sep_box);

  // Search box
  auto* search_margin = new QWidget(header);
  auto* sm_layout = new QHBoxLayout(search_margin);
  sm_layout->setContentsMargins(20, 12, 20, 12);
  auto* box = new QFrame(search_margin);
  box->setObjectName("searchbox");
  box->setStyleSheet(
      QStringLiteral("QFrame#searchbox { background-color: #0f0f20; border: 1px solid #2a2a40; }"));
  auto* box_row = new QHBoxLayout(box);
  box_row->setContentsMargins(1, 1, 1, 1);
  box_row->setSpacing(0);
  auto* glass = new QLabel(QStringLiteral("  🔍"), box);
  glass->setFont(QFont("Arial", 10));
  glass->setStyleSheet(QStringLiteral("color: %1; background: transparent;").arg(TXT_DIM));
  box_row->addWidget(glass);
  search_entry_ = new QLineEdit(box);
  search_entry_->setObjectName("search_entry");
  search_entry_->setFont(QFont("Helvetica", 10));
  search_entry_->setFrame(false);
  search_entry_->setStyleSheet(
      QStringLiteral("QLineEdit { color: %1; background-color: #0f0f20; border: none;"
                     " selection-background-color: %2; }")
          .arg(TXT, ACCENT));
  bind_line_edit(search_entry_, ctx_->search().text);
  new SearchFieldFocus(
      search_entry_,
      [this] {
        if (!ph_active_) return;
        ph_active_ = false;
        ctx_->search().text.set(QString());
        search_entry_->setStyleSheet(
            QStringLiteral("QLineEdit { color: %1; background-color: #0f0f20; border: none;"
                           " selection-background-color: %2; }")
                .arg(TXT, ACCENT));
        show_page(QStringLiteral("songs"));
      },
      [this] {
        QWidget* page = frames_.value(ctx_->shell().current_page());
        if (page && page->isVisible())
          page->setFocus(Qt::OtherFocusReason);
        else
          root->setFocus(Qt::OtherFocusReason);
      });
  box_row->addWidget(search_entry_, 1);
  auto* hint = new QLabel(QStringLiteral("  Rechercher une chanson, artiste…"), box);
  hint->setFont(QFont("Helvetica", 9));
  hint->setStyleSheet(QStringLiteral("color: %1; background: transparent; padding-right: 8px;").arg(TXT_DIM));
  box_row->addWidget(hint);
  sm_layout->addWidget(box);
  row->addWidget(search_margin, 1);

  // Buttons
  auto* buttons = new QWidget(header);
  auto* b_row = new QHBoxLayout(buttons);
  b_row->setContentsMargins(0, 12, 14, 12);
  b_row->setSpacing(6);
  const std::tuple<const char*, QString, std::function<void()>> specs[] = {
      {"hdr_folder", QStringLiteral("📁  Dossier"), [this] { choose_video_folder(); }},
      {"hdr_mobile", QStringLiteral("📱  Mobile"), [this] { show_page(QStringLiteral("soiree")); }},
      {"hdr_wifi", QStringLiteral("📶  Wifi"), [this] { open_wifi_dialog(); }},
  };
  for (const auto& [name, text, action] : specs) {
    QPushButton* b =
        flat_button(text, buttons, helvetica(8, true),
                    {.fg = TXT, .bg = DARK_BUTTON, .bg_hover = DARK_BUTTON_HOVER, .padding = "5px 14px"});
    b->setObjectName(QString::fromLatin1(name));
    if (action) connect(b, &QPushButton::clicked, this, [this, act = action] { guard(act); });
    b_row->addWidget(b);
  }
  row->addWidget(buttons);
}

void App::build_content() {
  auto* zone_layout = new QVBoxLayout(top_zone_);
  zone_layout->setContentsMargins(0, 0, 0, 0);
  main_ = new QFrame(top_zone_);
  main_->setObjectName("main");
  main_->setStyleSheet(QStringLiteral("QFrame#main { %1 }").arg(bg_style(BG)));
  zone_layout->addWidget(main_);
  auto* grid = new QGridLayout(main_);
  grid->setContentsMargins(0, 0, 0, 0);
  frames_.clear();

  add_page("home", new HomePage(HomePage::Services::of(ctx()), main_));
  add_page("wheel", new WheelPage(WheelPage::Services::of(ctx()), main_));
  add_page("songs", new SongsPage(SongsPage::Services::of(ctx()), main_));
  auto* player = new PlayerPage(PlayerPage::Services::of(ctx(), *room_), main_);
  add_page("player", player);
  ctx_->party().set_player({
      .find = [player](const Song& s, Version v) { return player->find_video(s, v); },
      .play = [player](const Song& s, Version v, const std::optional<QString>& file,
                       bool quiet) { return player->play(s, v, file, quiet); },
  });
  connect(player, &PlayerPage::song_started, &ctx_->party(), &Party::song_started);
  connect(player, &PlayerPage::song_failed, &ctx_->party(), &Party::song_failed);
  connect(player, &PlayerPage::song_stalled, &ctx_->party(), &Party::song_stalled, Qt::DirectConnection);
  connect(player, &PlayerPage::length_known, &ctx_->party(), &Party::song_length);
  // The music between singers: after an end (a stuck song's too), out at a launch.
  BreakMusic* music = &ctx_->break_music();
  connect(player, &PlayerPage::song_ended, music, &BreakMusic::song_ended);
  connect(player, &PlayerPage::song_stalled, music, &BreakMusic::song_ended);
  connect(player, &PlayerPage::song_launching, music, &BreakMusic::song_launching);
  // Before the player offers the next singer: the song that ended leaves the queue.
  connect(player, &PlayerPage::song_ended, &ctx_->party(), &Party::song_ended, Qt::DirectConnection);
  add_page("history", new HistoryPage(HistoryPage::Services::of(ctx()), main_));
  add_page("favorites", new FavoritesPage(FavoritesPage::Services::of(ctx()), main_));
  add_page("settings", new SettingsPage(SettingsPage::Services::of(ctx(), *room_), main_));
  add_page("soiree", new SoireePage(SoireePage::Services::of(ctx()), main_));

  show_page(QStringLiteral("home"));
}

void App::add_page(const QString& key, QWidget* page) {
  page->hide();
  static_cast<QGridLayout*>(main_->layout())->addWidget(page, 0, 0);
  frames_.insert(key, page);
}

void App::switch_page(const QString& name) {
  // The page on show takes the focus from the pages going away. A change
  // the host did not ask for leaves their typing alone: the songs page's
  // search goes on in the header's field (the same text); any other field
  // gives the focus to the window, where no key acts.
  QWidget* shown = frames_.value(name);
  QWidget* typing = QApplication::focusWidget();
  if (!ctx_->shell().unattended() || !is_text_field(typing)) typing = nullptr;
  if (shown) shown->show();
  for (QWidget* page : std::as_const(frames_)) {
    if (page == shown) continue;
    QWidget* to = shown ? shown : root;
    if (typing && page->isAncestorOf(typing)) {
      to = root;
      if (auto* field = qobject_cast<QLineEdit*>(typing); field && field->objectName() == "songs_search") {
        // The cursor and the selection as they were.
        const int start = field->selectionStart(), length = field->selectionLength();
        if (length == 0)
          search_entry_->setCursorPosition(field->cursorPosition());
        else if (field->cursorPosition() == start)
          search_entry_->setSelection(start + length, -length);
        else
          search_entry_->setSelection(start, length);
        // The host has typed into the header's field: it is no longer
        // waiting for a first entry, which would empty the search.
        ph_active_ = false;
        to = search_entry_;
      }
    }
    move_focus_out(page, to);
    page->hide();
  }
}

void App::notify(const QString& msg) {
  // Drawn inside the window, over everything else in it, and clicks go
  // through to what lies under it (the bar's shortcuts sit there): no
  // window of its own, so no window manager can keep a click from them.
  auto* w = new QWidget(root);
  w->setAttribute(Qt::WA_TransparentForMouseEvents);
  w->setFocusPolicy(Qt::NoFocus);
  w->setObjectName("toast");
  w->setStyleSheet(QStringLiteral("QWidget#toast { %1 }").arg(bg_style(PURPLE)));
  w->setAutoFillBackground(true);
  QPalette p = w->palette();
  p.setColor(QPalette::Window, QColor(PURPLE));
  w->setPalette(p);
  w->setFixedSize(360, 46);
  auto* lay = new QVBoxLayout(w);
  lay->setContentsMargins(0, 0, 0, 0);
  auto* label = new QLabel(msg, w);
  label->setObjectName("toast_label");
  label->setFont(QFont("Arial", 11, QFont::Bold));
  label->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  label->setAlignment(Qt::AlignCenter);
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  lay->addWidget(label);
  // 20 pixels in from the right and 30 up from the bottom of the window as
  // it is now.
  w->move(root->width() - 380, root->height() - 76);
  w->show();
  w->raise();
  // Beside the video's native window, Qt gives it a native window of its
  // own, to lie above the rest: that one lets the pointer through as well.
  if (w->internalWinId())
    if (QWindow* handle = w->windowHandle()) handle->setFlag(Qt::WindowTransparentForInput);
  // Tied to the notification; precise, so it never goes before 3 s.
  auto* life = new QTimer(w);
  life->setObjectName("toast_timer");
  life->setSingleShot(true);
  life->setTimerType(Qt::PreciseTimer);
  connect(life, &QTimer::timeout, w, &QObject::deleteLater);
  life->start(3000);
}

void App::toast_with_action(const QString& msg, const QString& label, const std::function<void()>& action,
                            int shown_ms) {
  // Inside the window, as every notification; this one takes clicks on
  // itself, for its button. A newer one replaces it.
  if (QWidget* old = root->findChild<QWidget*>(QStringLiteral("toast_action"), Qt::FindDirectChildrenOnly))
    old->deleteLater();
  auto* w = new QFrame(root);
  w->setObjectName("toast_action");
  w->setFocusPolicy(Qt::NoFocus);
  w->setStyleSheet(QStringLiteral("QFrame#toast_action { %1 }").arg(bg_style(PURPLE)));
  auto* lay = new QHBoxLayout(w);
  lay->setContentsMargins(14, 0, 8, 0);
  auto* text = new QLabel(msg, w);
  text->setObjectName("toast_label");
  text->setTextFormat(Qt::PlainText);
  text->setFont(QFont("Arial", 11, QFont::Bold));
  text->setStyleSheet(QStringLiteral("color: white; background: transparent;"));
  text->setMinimumWidth(1);
  lay->addWidget(text, 1);
  QPushButton* button =
      flat_button(label, w, arial(10, true),
                  {.fg = WHITE, .bg = ACCENT, .bg_hover = ACCENT_HOVER, .padding = "5px 12px"});
  button->setObjectName("toast_action_button");
  button->setFocusPolicy(Qt::NoFocus);
  lay->addWidget(button);
  // As wide as its text needs, within the window.
  const int wide =
      14 + QFontMetrics(text->font()).horizontalAdvance(msg) + 12 + button->sizeHint().width() + 8;
  w->setFixedSize(std::clamp(wide, 420, std::max(420, root->width() - 40)), 46);
  QPointer<QFrame> guard(w);
  connect(button, &QPushButton::clicked, w, [guard, action] {
    if (guard) guard->deleteLater();
    if (action) action();
  });
  w->move(root->width() - 20 - w->width(), root->height() - 76 - 54);
  w->show();
  w->raise();
  QTimer::singleShot(shown_ms, w, [guard] {
    if (guard) guard->deleteLater();
  });
}

void App::open_member_dialog() {
  // One member dialog at a time: asked again, the open one comes forward.
  if (login_dlg_ && login_dlg_->isVisible()) {
    login_dlg_->raise();
    login_dlg_->activateWindow();
    return;
  }
  login_dlg_ = new MemberDialog(MemberDialog::Services::of(ctx()), root);
  login_dlg_->show();
}

void App::open_wifi_dialog() {
  if (wifi_dlg_) wifi_dlg_->close();
  wifi_dlg_ = new WifiDialog(WifiDialog::Services::of(ctx()), root);
  wifi_dlg_->show();
}

void App::open_singer_dialog(const Song& song) {
  // One at a time, as the member dialog: a new request replaces the open one.
  if (singer_dlg_) singer_dlg_->close();
  singer_dlg_ = new SingerDialog(SingerDialog::Services::of(ctx()), song, root);
  singer_dlg_->show();
}

void App::toggle_audio_panel() {
  if (!audio_bar_ || !footer_) return;
  auto* lay = qobject_cast<QBoxLayout*>(footer_->layout());
  if (!lay) return;
  if (audio_bar_visible_) {
    lay->removeWidget(audio_bar_);
    audio_bar_->hide();
    audio_bar_visible_ = false;
  } else {
    // The footer's top: above the bottom bar, which fills the rest.
    lay->insertWidget(0, audio_bar_);
    audio_bar_->show();
    audio_bar_visible_ = true;
  }
}
