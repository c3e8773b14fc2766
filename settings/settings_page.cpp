#include <QEvent>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include "app/app.h"
#include "app/bind.h"
#include "members/account_label.h"
#include "playback/audio_math.h"
#include "playback/playback.h"

namespace {

constexpr const char* RULE = "#1e1e30";

int chars_wide(const QFont& f, int n) { return QFontMetrics(f).horizontalAdvance(QLatin1Char('0')) * n; }

QLabel* text_label(QWidget* parent, const QString& text, const QFont& font, const QString& color,
                   const QString& bg = QString()) {
  auto* l = new QLabel(text, parent);
  l->setFont(font);
  l->setStyleSheet(bg.isEmpty() ? QStringLiteral("color: %1;").arg(color)
                                : QStringLiteral("color: %1; background-color: %2;").arg(color, bg));
  return l;
}

QFrame* rule(QWidget* parent) {
  auto* r = new QFrame(parent);
  r->setFixedHeight(1);
  r->setStyleSheet(QStringLiteral("background-color: %1;").arg(RULE));
  return r;
}

// Flat button whose colours change while the pointer is over it.
class Hover : public QObject {
 public:
  Hover(QPushButton* b, QString fg, QString bg, QString fg_hover, QString bg_hover, int pad_v)
      : QObject(b),
        b_(b),
        fg_(std::move(fg)),
        bg_(std::move(bg)),
        fgh_(std::move(fg_hover)),
        bgh_(std::move(bg_hover)),
        pad_v_(pad_v) {
    paint(false);
    b->installEventFilter(this);
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Enter) paint(true);
    if (e->type() == QEvent::Leave) paint(false);
    return QObject::eventFilter(o, e);
  }
  void paint(bool over) {
    b_->setStyleSheet(QStringLiteral("QPushButton { color: %1; background-color: %2; border: none;"
                                     " padding: %3px 6px; }")
                          .arg(over ? fgh_ : fg_, over ? bgh_ : bg_)
                          .arg(pad_v_));
  }

 private:
  QPushButton* b_;
  QString fg_, bg_, fgh_, bgh_;
  int pad_v_;
};

QPushButton* flat_button(QWidget* parent, const QString& text, const QFont& font, const QString& fg,
                         const QString& bg, const QString& fg_hover, const QString& bg_hover, int pad_v,
                         bool hand = true) {
  auto* b = new QPushButton(text, parent);
  b->setFont(font);
  b->setFlat(true);
  b->setFocusPolicy(Qt::NoFocus);
  if (hand) b->setCursor(Qt::PointingHandCursor);
  new Hover(b, fg, bg, fg_hover, bg_hover, pad_v);
  return b;
}

}  // namespace

void App::_build_settings() {
  QFrame* page = _new_page(QStringLiteral("settings"));
  auto* col = new QVBoxLayout(page);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(0);

  // 1. Title row
  {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(24, 14, 24, 14);
    row->setSpacing(0);
    row->addWidget(
        text_label(page, QStringLiteral("⚙  PARAMÈTRES"), QFont("Helvetica", 20, QFont::Bold), TXT), 0,
        Qt::AlignBottom);
    row->addWidget(text_label(page, QStringLiteral("  ✦  Audio, dossier vidéos, compte"),
                              QFont("Helvetica", 10), TXT_DIM),
                   0, Qt::AlignBottom);
    row->addStretch(1);
    col->addLayout(row);
  }
  // 2.
  {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(24, 0, 24, 16);
    row->addWidget(rule(page));
    col->addLayout(row);
  }

  // 3. The body
  // In a scroll area: at the smallest window height the sections do not all
  // fit, and squeezed rows would clip their buttons.
  auto* scroll = new QScrollArea(page);
  scroll->setObjectName("settings_scroll");
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setStyleSheet(
      QStringLiteral(
          "QScrollArea, QScrollArea > QWidget > QWidget#settings_holder { background: transparent; }"
          "QScrollBar:vertical { background: %1; width: 10px; margin: 0; }"
          "QScrollBar::handle:vertical { background: #333344; min-height: 24px; border-radius: 4px; }"
          "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
          "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
          .arg(BG));
  auto* holder = new QWidget(scroll);
  holder->setObjectName("settings_holder");
  auto* holder_col = new QVBoxLayout(holder);
  holder_col->setContentsMargins(0, 0, 0, 12);
  holder_col->setSpacing(0);
  auto* body_w = new QWidget(holder);
  auto* body = new QVBoxLayout(body_w);
  body->setContentsMargins(30, 0, 30, 0);
  body->setSpacing(0);
  holder_col->addWidget(body_w);
  holder_col->addStretch(1);
  scroll->setWidget(holder);
  col->addWidget(scroll, 1);

  auto section_title = [&](const QString& text) {
    body->addSpacing(18);
    body->addWidget(text_label(body_w, text, QFont("Helvetica", 11, QFont::Bold), GOLD), 0, Qt::AlignLeft);
    body->addSpacing(6);
    body->addWidget(rule(body_w));
    body->addSpacing(10);
  };

  using Handler = void (App::*)(int);
  auto mk_row = [&](const char* key, const QString& name, const char* color, SharedInt& value,
                    Handler handler) {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(8);
    const QFont name_font("Helvetica", 9);
    auto* name_lbl = text_label(body_w, name, name_font, color);
    name_lbl->setFixedWidth(chars_wide(name_font, 14));
    row->addWidget(name_lbl);
    auto* slider = new QSlider(Qt::Horizontal, body_w);
    slider->setObjectName(QStringLiteral("settings_slider_") + key);
    slider->setRange(0, 100);
    slider->setFixedWidth(320);
    slider->setCursor(Qt::PointingHandCursor);
    slider->setStyleSheet(QStringLiteral("QSlider { background: transparent; }"
                                         "QSlider::groove:horizontal { height: 4px; background: %1; }"
                                         "QSlider::sub-page:horizontal { background: %2; }"
                                         "QSlider::handle:horizontal { background: %2; width: 12px;"
                                         " margin: -5px 0; border-radius: 6px; }")
                              .arg(BG_HOVER, color));
    bind_slider(slider, value, [this, handler](int pos) { _guard([&] { (this->*handler)(pos); }); });
    row->addWidget(slider);
    const QFont value_font("Helvetica", 9, QFont::Bold);
    auto* shown = text_label(body_w, QString(), value_font, TXT);
    shown->setObjectName(QStringLiteral("settings_value_") + key);
    shown->setFixedWidth(chars_wide(value_font, 4));
    bind_label(shown, value, [](int v) { return QString::number(v); });
    row->addWidget(shown);
    row->addStretch(1);
    body->addLayout(row);
  };

  // Video folder
  section_title(QStringLiteral("📁  Dossier vidéos NAS"));
  {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 4, 0, 4);
    row->setSpacing(8);
    const QFont name_font("Helvetica", 9);
    auto* name = text_label(body_w, QStringLiteral("Chemin :"), name_font, TXT_DIM);
    name->setFixedWidth(chars_wide(name_font, 10));
    row->addWidget(name);
    auto* field = new QLineEdit(body_w);
    field->setObjectName("settings_folder");
    field->setFont(QFont("Helvetica", 10));
    field->setFrame(false);
    field->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background-color: %2; border: none;"
                                        " padding: 6px 4px; selection-background-color: %3; }")
                             .arg(TXT, BG_PANEL, ACCENT));
    bind_line_edit(field, video_folder);
    row->addWidget(field, 1);
    auto* browse = flat_button(body_w, QStringLiteral("  Parcourir  "), QFont("Helvetica", 9, QFont::Bold),
                               "white", PURPLE, "white", "#9333ea", 4);
    browse->setObjectName("settings_browse");
    connect(browse, &QPushButton::clicked, this, [this] { _guard([&] { _browse(); }); });
    row->addWidget(browse);
    body->addLayout(row);
  }

  section_title(QStringLiteral("🔊  Volume"));
  mk_row("vol_general", QStringLiteral("Volume général"), CYAN, vol_general, &App::_on_vol_general);
  mk_row("vol_micro", QStringLiteral("Volume micro"), PINK, vol_micro, &App::_on_vol_micro);

  section_title(QStringLiteral("🎛  Égaliseur"));
  mk_row("eq_bass", QStringLiteral("Basses"), ORANGE, eq_bass, &App::_on_eq_bass);
  mk_row("eq_mid", QStringLiteral("Médiums"), GOLD, eq_mid, &App::_on_eq_mid);
  mk_row("eq_treble", QStringLiteral("Aigus"), GREEN, eq_treble, &App::_on_eq_treble);

  section_title(QStringLiteral("🎵  Tonalité (demi-tons)"));
  {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(0);
    const QFont step_font("Helvetica", 12, QFont::Bold);
    auto step = [&](const QString& text, const char* key, int delta) {
      auto* b = flat_button(body_w, text, step_font, TXT, BG_PANEL, TXT, BG_PANEL, 2, false);
      b->setObjectName(key);
      connect(b, &QPushButton::clicked, this, [this, delta] {
        _guard([&] {
          pitch_var.set(audio::clamp_pitch(pitch_var.get() + delta));
          ctx().playback().apply_pitch();
        });
      });
      return b;
    };
    row->addWidget(step(QStringLiteral("  −  "), "settings_pitch_down", -1));
    const QFont pitch_font("Helvetica", 14, QFont::Bold);
    _pitch_lbl_s = text_label(body_w, _pitch_str(), pitch_font, ACCENT, BG);
    _pitch_lbl_s->setObjectName("settings_pitch");
    _pitch_lbl_s->setFixedWidth(chars_wide(pitch_font, 5));
    _pitch_lbl_s->setAlignment(Qt::AlignCenter);
    row->addWidget(_pitch_lbl_s);
    bind_label(_pitch_lbl_s, pitch_var, audio::pitch_text);
    row->addWidget(step(QStringLiteral("  +  "), "settings_pitch_up", +1));
    row->addSpacing(12);
    auto* reset = flat_button(body_w, QStringLiteral("Reset"), QFont("Helvetica", 9), TXT_DIM, BG_PANEL,
                              TXT_DIM, BG_PANEL, 4, false);
    reset->setObjectName("settings_pitch_reset");
    connect(reset, &QPushButton::clicked, this, [this] {
      _guard([&] {
        pitch_var.set(0);
        ctx().playback().apply_pitch();
      });
    });
    row->addWidget(reset);
    row->addStretch(1);
    body->addLayout(row);
  }

  section_title(QStringLiteral("👤  Compte membre"));
  {
    auto* row = new QHBoxLayout();
    row->setContentsMargins(0, 6, 0, 6);
    row->setSpacing(0);
    auto* login = flat_button(body_w, QStringLiteral("  🔐  Connexion / Inscription  "),
                              QFont("Helvetica", 10, QFont::Bold), "white", ACCENT, "white", "#ff2d55", 8);
    login->setObjectName("settings_login");
    connect(login, &QPushButton::clicked, this, [this] { ctx()._dlg_login(); });
    row->addWidget(login);
    row->addSpacing(12);
    // Elides a long member name: the logout button beside it stays in reach.
    auto* account = new AccountLabel(QStringLiteral("Non connecté"), body_w);
    account->setFont(QFont("Helvetica", 10));
    account->setStyleSheet(QStringLiteral("color: %1; background-color: %2;").arg(TXT_DIM, BG));
    _settings_user_lbl = account;
    _settings_user_lbl->setObjectName("settings_user");
    row->addWidget(_settings_user_lbl);
    row->addSpacing(12);
    // Shown by _refresh_login while a member is logged in.
    _settings_logout_btn = flat_button(body_w, QStringLiteral("Se déconnecter"), QFont("Helvetica", 9),
                                       TXT_DIM, BG_PANEL, TXT, BG_HOVER, 4);
    _settings_logout_btn->setObjectName("settings_logout");
    _settings_logout_btn->hide();
    connect(_settings_logout_btn, &QPushButton::clicked, this, [this] {
      _guard([&] {
        dm->logout();
        emit ctx().member_changed();
        ctx()._toast(QStringLiteral("Déconnecté"));
      });
    });
    row->addWidget(_settings_logout_btn);
    auto refresh = [this, account] {
      const auto [name, user] = dm->me();
      const QString head = user ? name : QStringLiteral("Non connecté");
      const QString tail = user ? QStringLiteral("  |  ") + QString::number(DataMgr::songs_sung_of(*user)) +
                                      QStringLiteral(" chansons")
                                : QString();
      account->set_parts(head, tail);
      account->setStyleSheet(
          QStringLiteral("color: %1; background-color: %2;").arg(user ? TXT : TXT_DIM, BG));
      _settings_logout_btn->setVisible(user != nullptr);
    };
    connect(&ctx(), &AppContext::member_changed, account, refresh);
    row->addStretch(1);
    body->addLayout(row);
  }

  // Reset of every audio setting
  body->addSpacing(24);
  body->addWidget(rule(body_w));
  body->addSpacing(10);
  auto* reset_all = flat_button(body_w, QStringLiteral("  ↺  Réinitialiser tout l'audio  "),
                                QFont("Helvetica", 10, QFont::Bold), TXT_DIM, BG_PANEL, TXT, BG_HOVER, 8);
  reset_all->setObjectName("settings_audio_reset");
  connect(reset_all, &QPushButton::clicked, this, [this] { _guard([&] { ctx()._audio_reset(); }); });
  body->addWidget(reset_all, 0, Qt::AlignLeft);
}
