/*
 * Builds the settings page as one scrolling column of sections and ties its controls to the values
 * and services that belong to other objects. Sliders and value labels are bound to shared values,
 * so the page keeps no copy of them. Most clicks run their action through guard_. The room's
 * screen list and the account row are not bound: each has a refresh method, called once while the
 * page is built and again on signals. The body's layout must sit on its widget before any section
 * is added, because the builders find their parent through it.
 */
#include "settings/settings_page.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include "app/bind.h"
#include "app/context.h"
#include "app/palette.h"
#include "app/shell.h"
#include "app/widgets.h"
#include "core/dialogs.h"
#include "members/account_label.h"
#include "members/data_mgr.h"
#include "playback/audio_math.h"
#include "playback/audio_settings.h"
#include "playback/playback.h"
#include "playback/video_library.h"
#include "room/room.h"

using namespace pal;

namespace {

// A width of `n` zeros in the font. Rows that use the same font and the same `n` get name columns
// of equal width, which lines up the controls after them.
int chars_wide(const QFont& f, int n) { return QFontMetrics(f).horizontalAdvance(QLatin1Char('0')) * n; }

// The page's builders add to the body's column; its widget is their parent.
void section_title(QVBoxLayout* body, const QString& text) {
  // The layout must already be installed on a widget: parentWidget() is null otherwise, and the
  // labels would have no parent.
  QWidget* body_w = body->parentWidget();
  body->addSpacing(18);
  body->addWidget(label(text, body_w, helvetica(11, true), GOLD), 0, Qt::AlignLeft);
  body->addSpacing(6);
  body->addWidget(rule(body_w, SEPARATOR));
  body->addSpacing(10);
}

// One slider row: the name, the slider bound to `value` and the value as a
// whole number.
void mk_row(QVBoxLayout* body, const char* key, const QString& name, const char* color, SharedInt& value) {
  // The row keeps no number of its own: the slider and the figure are both bound to `value`, and
  // so show the same one. `key` ends both object names; "echo" gives "settings_slider_echo" and
  // "settings_value_echo".
  QWidget* body_w = body->parentWidget();
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 6, 0, 6);
  row->setSpacing(8);
  const QFont name_font = helvetica(9);
  QLabel* name_lbl = label(name, body_w, name_font, color);
  name_lbl->setFixedWidth(chars_wide(name_font, 14));
  row->addWidget(name_lbl);
  QSlider* slider = level_slider(body_w, QStringLiteral("settings_slider_") + key,
                                 {.fill = QString::fromLatin1(color), .width = 320, .handle_px = 12});
  bind_slider(slider, value);
  row->addWidget(slider);
  const QFont value_font = helvetica(9, true);
  QLabel* shown = label(QString(), body_w, value_font, TXT);
  shown->setObjectName(QStringLiteral("settings_value_") + key);
  // Fixed at four digits, so the row does not shift as the figure goes from one digit to three.
  shown->setFixedWidth(chars_wide(value_font, 4));
  bind_label(shown, value, [](int v) { return QString::number(v); });
  row->addWidget(shown);
  row->addStretch(1);
  body->addLayout(row);
}

// The microphone inputs, read again each time the list opens: a USB
// microphone plugged in after the start shows there.
class MicCombo : public QComboBox {
 public:
  // The value and the list follow each other without a loop: activated() comes from the user's
  // pick and not from setCurrentIndex(), so a refill never writes the value back. The first entry
  // stands for no microphone and is stored as an empty text; the others are stored by the text
  // shown.
  MicCombo(SharedText& value, QWidget* parent) : QComboBox(parent), value_(value) {
    fill();
    value_.observe(this, [this](const QString&) { fill(); });
    connect(this, &QComboBox::activated, this,
            [this](int i) { value_.set(i <= 0 ? QString() : itemText(i)); });
  }
  // The refill comes before the base call, which lays out the popup from the entries it finds.
  void showPopup() override {
    fill();
    QComboBox::showPopup();
  }

 private:
  // Rebuilds the whole list from the inputs present now and selects the stored one again. Signals
  // are blocked meanwhile, as clear() and the first addItem() each move the current index and
  // listeners would hear of choices nobody made.
  void fill() {
    QSignalBlocker block(this);
    clear();
    addItem(QStringLiteral("Aucune"));
    for (const std::string& name : Playback::microphone_inputs()) addItem(QString::fromStdString(name));
    const QString& now = value_.get();
    if (!now.isEmpty() && findText(now, Qt::MatchExactly) < 0) addItem(now);  // gone since: still shown
    // The line above makes sure that a stored name is in the list, so the search finds it even
    // when the microphone is gone.
    setCurrentIndex(now.isEmpty() ? 0 : findText(now, Qt::MatchExactly));
  }
  SharedText& value_;
};

void mic_row(QVBoxLayout* body, SharedText& value) {
  QWidget* body_w = body->parentWidget();
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 6, 0, 6);
  row->setSpacing(8);
  const QFont name_font = helvetica(9);
  QLabel* name_lbl = label(QStringLiteral("Entrée micro"), body_w, name_font, PINK);
  // The same font and count as in mk_row(), and the same 320 for the list as for the sliders, so
  // this row lines up with the volume rows around it.
  name_lbl->setFixedWidth(chars_wide(name_font, 14));
  row->addWidget(name_lbl);
  auto* combo = new MicCombo(value, body_w);
  combo->setObjectName("settings_mic_input");
  combo->setFont(helvetica(9));
  combo->setFixedWidth(320);
  combo->setStyleSheet(
      QStringLiteral("QComboBox { color: %1; background-color: %2; border: none; padding: 3px 6px; }"
                     " QComboBox QAbstractItemView { color: %1; background-color: %2;"
                     " selection-background-color: %3; }")
          .arg(TXT, BG_PANEL, ACCENT));
  row->addWidget(combo);
  row->addStretch(1);
  body->addLayout(row);
}

}  // namespace

// The room is an argument of its own; the rest is taken from the context.
SettingsPage::Services SettingsPage::Services::of(AppContext& ctx, Room& room) {
  return {.audio = ctx.audio(),
          .videos = ctx.videos(),
          .members = ctx.members(),
          .shell = ctx.shell(),
          .room = room,
          .guard = ctx.guard()};
}

// Lays out the fixed title and rule, then the scroll area with its sections in the order they are
// read. refresh_account() comes last, because it writes to widgets that build_account_row()
// creates.
SettingsPage::SettingsPage(const Services& services, QWidget* parent)
    : QWidget(parent),
      audio_(services.audio),
      videos_(services.videos),
      members_(services.members),
      shell_(services.shell),
      room_(services.room),
      guard_(services.guard) {
  setObjectName(QStringLiteral("page_settings"));
  // A plain QWidget subclass does not paint a style sheet's background without this attribute. The
  // rule below names the page by its id, so the colour is not handed down to the widgets inside.
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral("QWidget#page_settings { background-color: %1; }").arg(BG));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(24, 14, 24, 14);
    row->setSpacing(0);
    row->addWidget(label(QStringLiteral("⚙  PARAMÈTRES"), this, helvetica(20, true), TXT), 0,
                   Qt::AlignBottom);
    row->addWidget(label(QStringLiteral("  ✦  Audio, dossier vidéos, compte"), this, helvetica(10), TXT_DIM),
                   0, Qt::AlignBottom);
    row->addStretch(1);
    col->addLayout(row);
  }
  {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(24, 0, 24, 16);
    row->addWidget(rule(this, SEPARATOR));
    col->addLayout(row);
  }

  // In a scroll area: at the smallest window height the sections do not all
  // fit, and squeezed rows would clip their buttons.
  auto* scroll = new QScrollArea(this);
  scroll->setObjectName("settings_scroll");
  scroll->setFrameShape(QFrame::NoFrame);
  // The holder takes the viewport's width and is at least as high as its content needs. With the
  // horizontal bar off, a row too wide for the window would be cut, not scrolled.
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(
      QStringLiteral(
          "QScrollArea, QScrollArea > QWidget > QWidget#settings_holder { background: transparent; }"
          "QScrollBar:vertical { background: %1; width: 10px; margin: 0; }"
          "QScrollBar::handle:vertical { background: %2; min-height: 24px; border-radius: 4px; }"
          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
          .arg(BG, SCROLL_HANDLE));
  auto* holder = new QWidget(scroll);
  holder->setObjectName("settings_holder");
  auto* holder_col = new QVBoxLayout(holder);
  holder_col->setContentsMargins(0, 0, 0, 12);
  holder_col->setSpacing(0);
  auto* body_w = new QWidget(holder);
  // Creating the layout with body_w as parent installs it at once, which is what lets the builders
  // call body->parentWidget().
  auto* body = new QVBoxLayout(body_w);
  body->setContentsMargins(30, 0, 30, 0);
  body->setSpacing(0);
  holder_col->addWidget(body_w);
  // Takes the spare height of a tall window, so the sections stay together at the top instead of
  // spreading out.
  holder_col->addStretch(1);
  // QScrollArea wants the widget's layout in place before this call. Sections added to that layout
  // afterwards are still taken into account.
  scroll->setWidget(holder);
  // The only stretch in the page's column: the title and rule keep their height and the scroll
  // area gets the rest.
  col->addWidget(scroll, 1);

  section_title(body, QStringLiteral("📁  Dossier vidéos NAS"));
  build_folder_row(body);
  build_room_row(body);

  section_title(body, QStringLiteral("🔊  Volume"));
  mk_row(body, "vol_general", QStringLiteral("Volume général"), CYAN, audio_.volume);
  mk_row(body, "vol_micro", QStringLiteral("Volume micro"), PINK, audio_.microphone);
  // Sits between the microphone's level and the echo, so that what concerns the voice is read
  // together.
  mic_row(body, audio_.mic_input);
  mk_row(body, "echo", QStringLiteral("Écho"), PURPLE, audio_.echo);

  section_title(body, QStringLiteral("🎛  Égaliseur"));
  mk_row(body, "eq_bass", QStringLiteral("Basses"), ORANGE, audio_.bass);
  mk_row(body, "eq_mid", QStringLiteral("Médiums"), GOLD, audio_.mid);
  mk_row(body, "eq_treble", QStringLiteral("Aigus"), GREEN, audio_.treble);

  section_title(body, QStringLiteral("🎵  Tonalité (demi-tons)"));
  build_pitch_row(body);

  section_title(body, QStringLiteral("👤  Compte membre"));
  build_account_row(body);

  // Reset of every audio value
  body->addSpacing(24);
  body->addWidget(rule(body_w, SEPARATOR));
  body->addSpacing(10);
  QPushButton* reset_all =
      flat_button(QStringLiteral("  ↺  Réinitialiser tout l'audio  "), body_w, helvetica(10, true),
                  {TXT_DIM, BG_PANEL, TXT, BG_HOVER, QStringLiteral("8px 6px")});
  reset_all->setObjectName("settings_audio_reset");
  // Resets the shared values and not the widgets; the rows above follow through their bindings.
  // The pitch's own "Reset" touches the key alone.
  connect(reset_all, &QPushButton::clicked, this, [this] { guard_([&] { audio_.reset(); }); });
  body->addWidget(reset_all, 0, Qt::AlignLeft);

  // The member logged in at the last run shows at once.
  refresh_account();
}

// Two ways to the same folder: the field is bound to videos_.folder for typing, and the button
// lets videos_ ask for one through the dialogs that guard_ provides.
void SettingsPage::build_folder_row(QVBoxLayout* body) {
  QWidget* body_w = body->parentWidget();
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(8);
  const QFont name_font = helvetica(9);
  QLabel* name = label(QStringLiteral("Chemin :"), body_w, name_font, TXT_DIM);
  name->setFixedWidth(chars_wide(name_font, 10));
  row->addWidget(name);
  auto* field = new QLineEdit(body_w);
  field->setObjectName("settings_folder");
  field->setFont(helvetica(10));
  field->setFrame(false);
  field->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background-color: %2; border: none;"
                                      " padding: 6px 4px; selection-background-color: %3; }")
                           .arg(TXT, BG_PANEL, ACCENT));
  bind_line_edit(field, videos_.folder);
  // The field takes the free width, so a long path shows as much as the window allows, with the
  // button held at the right end.
  row->addWidget(field, 1);
  QPushButton* browse = flat_button(QStringLiteral("  Parcourir  "), body_w, helvetica(9, true),
                                    {WHITE, PURPLE, WHITE, PURPLE_HOVER, QStringLiteral("4px 6px")});
  browse->setObjectName("settings_browse");
  connect(browse, &QPushButton::clicked, this, [this] { guard_([&] { videos_.choose(guard_.dialogs()); }); });
  row->addWidget(browse);
  body->addLayout(row);
}

// The list is filled before the signals are connected, and from then on each signal rebuilds it
// whole. Nothing here keeps a list of screens to be updated entry by entry.
void SettingsPage::build_room_row(QVBoxLayout* body) {
  QWidget* body_w = body->parentWidget();
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 4, 0, 4);
  row->setSpacing(8);
  const QFont name_font = helvetica(9);
  QLabel* name = label(QStringLiteral("Écran de la salle"), body_w, name_font, TXT_DIM);
  row->addWidget(name);
  room_screen_ = new QComboBox(body_w);
  room_screen_->setObjectName("settings_room_screen");
  room_screen_->setFont(helvetica(10));
  room_screen_->setMinimumContentsLength(28);
  // The width comes from the 28 characters set above and not from the longest entry, so plugging
  // in a screen with a long name does not widen the row.
  room_screen_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  room_screen_->setCursor(Qt::PointingHandCursor);
  room_screen_->setStyleSheet(
      QStringLiteral("QComboBox { color: %1; background-color: %2; border: none; padding: 5px 6px;"
                     " combobox-popup: 0; }"
                     " QComboBox QAbstractItemView { color: %1; background-color: %2; border: none;"
                     " selection-background-color: %3; selection-color: white; outline: 0; }")
          .arg(TXT, BG_PANEL, ACCENT));
  // Takes the entry's data, the bare screen name, since the text shown also carries the size or
  // "débranché". toString() makes a string of its own, so the name outlives the entry if choose()
  // leads to choice_changed and the list is rebuilt during the call.
  connect(room_screen_, &QComboBox::activated, this,
          [this](int index) { guard_([&] { room_.choose(room_screen_->itemData(index).toString()); }); });
  row->addWidget(room_screen_);
  row->addStretch(1);
  body->addLayout(row);
  refresh_room_screens();
  // Covers a choice made elsewhere than in this list as well.
  connect(&room_, &Room::choice_changed, this, &SettingsPage::refresh_room_screens);
  connect(qGuiApp, &QGuiApplication::screenAdded, this, &SettingsPage::refresh_room_screens);
  // Queued, unlike the two above: the list is read again from the event loop, once the removal has
  // been dealt with, and not in the middle of it.
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, &SettingsPage::refresh_room_screens,
          Qt::QueuedConnection);
}

// Rebuilds the list from the screens plugged in now and selects the room's choice again. It reads
// Room afresh each time and takes no argument, so it can serve as the slot for all three signals.
void SettingsPage::refresh_room_screens() {
  // Clearing and filling change the current index; blocked, so that a rebuild is not heard as a
  // choice.
  const QSignalBlocker quiet(room_screen_);
  room_screen_->clear();
  room_screen_->addItem(QStringLiteral("Aucun"), QString());
  const QString chosen = room_.chosen();
  // "Aucun" is already in the list at this point, so an empty choice counts as found and adds no
  // unplugged entry.
  bool listed = chosen.isEmpty();
  for (const ScreenInfo& s : Room::plugged_screens()) {
    room_screen_->addItem(screen_label(s), s.name);
    listed = listed || s.name == chosen;
  }
  // Remembered but unplugged: it is still the choice, and comes back with it.
  if (!listed) room_screen_->addItem(QStringLiteral("%1 — débranché").arg(chosen), chosen);
  // The search is by name and not by label. With "HDMI-1" chosen and unplugged, it finds the entry
  // added just above. Index 0, "Aucun", is the fallback should nothing match.
  room_screen_->setCurrentIndex(std::max(0, room_screen_->findData(chosen)));
}

// The label and the three buttons all work on audio_.key: the buttons set it and the label shows
// it through its binding, so no handler here writes to the label.
void SettingsPage::build_pitch_row(QVBoxLayout* body) {
  QWidget* body_w = body->parentWidget();
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 6, 0, 6);
  row->setSpacing(0);
  // The step and reset buttons keep the arrow cursor.
  auto button = [&](const QString& text, const char* key, const QFont& font, const ButtonLook& look) {
    QPushButton* b = flat_button(text, body_w, font, look);
    b->setObjectName(key);
    b->unsetCursor();
    return b;
  };
  // Makes a button that adds `delta` semitones to the key as it is at the time of the click.
  // clamp_pitch() keeps the result in range, so the buttons are not disabled at the limits.
  auto step = [&](const QString& text, const char* key, int delta) {
    QPushButton* b =
        button(text, key, helvetica(12, true), {TXT, BG_PANEL, {}, {}, QStringLiteral("2px 6px")});
    // `delta` is captured by value because the click comes long after this function and its locals
    // are gone.
    connect(b, &QPushButton::clicked, this, [this, delta] {
      guard_([&] {
        // At a limit the value stays, but its labels and the player still hear of it.
        audio_.key.set(audio::clamp_pitch(audio_.key.get() + delta));
      });
    });
    return b;
  };
  row->addWidget(step(QStringLiteral("  −  "), "settings_pitch_down", -1));
  const QFont pitch_font = helvetica(14, true);
  QLabel* pitch = label(QString(), body_w, pitch_font, ACCENT);
  pitch->setStyleSheet(QStringLiteral("color: %1; background-color: %2;").arg(ACCENT, BG));
  pitch->setObjectName("settings_pitch");
  // Fixed, so that the + button stays under the pointer while the text changes length between
  // clicks.
  pitch->setFixedWidth(chars_wide(pitch_font, 5));
  pitch->setAlignment(Qt::AlignCenter);
  bind_label(pitch, audio_.key, audio::pitch_text);
  row->addWidget(pitch);
  row->addWidget(step(QStringLiteral("  +  "), "settings_pitch_up", +1));
  row->addSpacing(12);
  QPushButton* reset = button(QStringLiteral("Reset"), "settings_pitch_reset", helvetica(9),
                              {TXT_DIM, BG_PANEL, {}, {}, QStringLiteral("4px 6px")});
  // Zero is the song's own key. The value is set directly, with no step to clamp.
  connect(reset, &QPushButton::clicked, this, [this] { guard_([&] { audio_.key.set(0); }); });
  row->addWidget(reset);
  row->addStretch(1);
  body->addLayout(row);
}

// Creates the account's widgets in their logged-out state and leaves what they show to
// refresh_account(). That method uses both account_ and logout_, so it must not run before this
// one.
void SettingsPage::build_account_row(QVBoxLayout* body) {
  QWidget* body_w = body->parentWidget();
  auto* row = new QHBoxLayout();
  row->setContentsMargins(0, 6, 0, 6);
  row->setSpacing(0);
  QPushButton* login =
      flat_button(QStringLiteral("  🔐  Connexion / Inscription  "), body_w, helvetica(10, true),
                  {WHITE, ACCENT, WHITE, ACCENT_HOVER, QStringLiteral("8px 6px")});
  login->setObjectName("settings_login");
  // Just asks the shell for the login. No result is awaited here: the row changes when members_
  // emits member_changed.
  connect(login, &QPushButton::clicked, this, [this] { shell_.ask_login(); });
  row->addWidget(login);
  row->addSpacing(12);
  // Elides a long member name: the logout button beside it stays in reach.
  account_ = new AccountLabel(QStringLiteral("Non connecté"), body_w);
  account_->setObjectName("settings_user");
  account_->setFont(helvetica(10));
  row->addWidget(account_);
  row->addSpacing(12);
  logout_ = flat_button(QStringLiteral("Se déconnecter"), body_w, helvetica(9),
                        {TXT_DIM, BG_PANEL, TXT, BG_HOVER, QStringLiteral("4px 6px")});
  logout_->setObjectName("settings_logout");
  // Hidden until refresh_account() finds a member, so the button does not show for someone who is
  // not logged in.
  logout_->hide();
  connect(logout_, &QPushButton::clicked, this, [this] {
    guard_([&] {
      // The notice comes after the logout: if logout() throws, "Déconnecté" is not announced.
      members_.logout();
      shell_.notify(QStringLiteral("Déconnecté"));
    });
  });
  row->addWidget(logout_);
  row->addStretch(1);
  body->addLayout(row);
  connect(&members_, &DataMgr::member_changed, this, &SettingsPage::refresh_account);
}

// Brings the whole row in line with members_: text, colour and logout button together. An empty
// name means that nobody is logged in. It can be called at any time once the row exists, as it
// depends on nothing shown before.
void SettingsPage::refresh_account() {
  const QString name = members_.me();
  const bool user = !name.isEmpty();
  const QString head = user ? name : QStringLiteral("Non connecté");
  // The count is a separate part so that the label can shorten the name without losing it. For a
  // member "Léa" with 12 songs the parts are "Léa" and "  |  12 chansons"; logged out, the second
  // is empty.
  const QString tail =
      user ? QStringLiteral("  |  ") + QString::number(members_.songs_sung()) + QStringLiteral(" chansons")
           : QString();
  account_->set_parts(head, tail);
  // The sheet is replaced as a whole, so the background has to be given again with each change of
  // text colour.
  account_->setStyleSheet(QStringLiteral("color: %1; background-color: %2;").arg(user ? TXT : TXT_DIM, BG));
  logout_->setVisible(user);
}
