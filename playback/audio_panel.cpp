// The audio adjustments (volumes, equalizer, pitch) and the collapsible
// audio panel in the footer.
#include <QBoxLayout>
#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QPushButton>
#include <QSlider>

#include "app/app.h"
#include "app/bind.h"
#include "playback/audio_math.h"

namespace {

constexpr const char* LINE = "#1e1e30";
constexpr const char* SIDE_BTN_BG = "#1e1e30";
constexpr const char* SIDE_BTN_HOVER = "#2d2d44";

QString color_style(const char* fg, const char* bg = nullptr) {
  return bg ? QStringLiteral("color: %1; background-color: %2;").arg(fg, bg)
            : QStringLiteral("color: %1; background: transparent;").arg(fg);
}

// Width of `n` digits in `font`, the way a character-sized widget is measured.
int chars_wide(const QFont& font, int n) {
  return QFontMetrics(font).horizontalAdvance(QLatin1Char('0')) * n + 6;
}

QLabel* make_label(QWidget* parent, const QString& text, const QFont& font, const char* color) {
  auto* l = new QLabel(text, parent);
  l->setFont(font);
  l->setStyleSheet(color_style(color));
  return l;
}

QFrame* vertical_line(QWidget* parent) {
  auto* line = new QFrame(parent);
  line->setFixedWidth(1);
  line->setStyleSheet(QStringLiteral("background-color: %1;").arg(LINE));
  return line;
}

QString flat_button_style(const char* fg, const char* bg) {
  return QStringLiteral("QPushButton { color: %1; background-color: %2; border: none; padding: 2px 6px; }")
      .arg(fg, bg);
}

// Background of a flat button while the pointer is over it.
class HoverBackground : public QObject {
 public:
  HoverBackground(QPushButton* b, const char* fg, const char* normal, const char* hover)
      : QObject(b), b_(b), fg_(fg), normal_(normal), hover_(hover) {
    b_->setStyleSheet(flat_button_style(fg_, normal_));
  }
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Enter) b_->setStyleSheet(flat_button_style(fg_, hover_));
    if (e->type() == QEvent::Leave) b_->setStyleSheet(flat_button_style(fg_, normal_));
    return QObject::eventFilter(o, e);
  }

 private:
  QPushButton* b_;
  const char* fg_;
  const char* normal_;
  const char* hover_;
};

}  // namespace

void App::_build_audio_bar() {
  _audio_bar = new QFrame(_footer);
  _audio_bar->setObjectName("audio_bar");
  _audio_bar->setFixedHeight(96);
  _audio_bar->setStyleSheet(QStringLiteral("QFrame#audio_bar { background-color: %1; }").arg(BAR_BG));
  _audio_bar->hide();

  auto* outer = new QVBoxLayout(_audio_bar);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  auto* top_line = new QFrame(_audio_bar);
  top_line->setFixedHeight(2);
  top_line->setStyleSheet(QStringLiteral("background-color: %1;").arg(ACCENT));
  outer->addWidget(top_line);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(10, 4, 10, 4);
  row->setSpacing(12);
  outer->addLayout(row, 1);

  const QFont title_font("Helvetica", 7, QFont::Bold);
  const QFont value_font("Helvetica", 7);

  // A section: its title on top, its content in a row below.
  auto section = [&](const QString& title) {
    auto* box = new QWidget(_audio_bar);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    col->addWidget(make_label(box, title, title_font, TXT_DIM), 0, Qt::AlignLeft);
    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    col->addLayout(body, 1);
    row->addWidget(box);
    return std::pair{box, body};
  };

  using Handler = void (App::*)(int);
  auto slider_column = [&](QWidget* box, QHBoxLayout* body, const char* key, const QString& name,
                           SharedInt& value, const char* color, Handler handler) {
    auto* col = new QVBoxLayout();
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(make_label(box, name, title_font, color), 0, Qt::AlignHCenter);
    auto* slider = new QSlider(Qt::Horizontal, box);
    slider->setObjectName(QStringLiteral("slider_") + key);
    slider->setRange(0, 100);
    slider->setFixedWidth(120);
    slider->setCursor(Qt::PointingHandCursor);
    slider->setStyleSheet(QStringLiteral("QSlider { background: transparent; }"
                                         "QSlider::groove:horizontal { height: 4px; background: %1; }"
                                         "QSlider::sub-page:horizontal { background: %2; }"
                                         "QSlider::handle:horizontal { background: %2; width: 10px;"
                                         " margin: -4px 0; border-radius: 5px; }")
                              .arg(BG_HOVER, color));
    bind_slider(slider, value, [this, handler](int pos) { _guard([&] { (this->*handler)(pos); }); });
    col->addWidget(slider);
    auto* shown = make_label(box, QString(), value_font, TXT_DIM);
    shown->setObjectName(QStringLiteral("value_") + key);
    shown->setFixedWidth(chars_wide(value_font, 4));
    shown->setAlignment(Qt::AlignCenter);
    bind_label(shown, value, [](int v) { return QString::number(v); });
    col->addWidget(shown, 0, Qt::AlignHCenter);
    body->addLayout(col);
  };

  // Volume
  {
    auto [box, body] = section(QStringLiteral("🔊  VOLUME"));
    slider_column(box, body, "vol_general", QStringLiteral("Général"), vol_general, CYAN,
                  &App::_on_vol_general);
    slider_column(box, body, "vol_micro", QStringLiteral("Micro"), vol_micro, PINK, &App::_on_vol_micro);
  }
  row->addWidget(vertical_line(_audio_bar));

  // Equalizer
  {
    auto [box, body] = section(QStringLiteral("🎛  ÉGALISEUR"));
    slider_column(box, body, "eq_bass", QStringLiteral("Basses"), eq_bass, ORANGE, &App::_on_eq_bass);
    slider_column(box, body, "eq_mid", QStringLiteral("Médiums"), eq_mid, GOLD, &App::_on_eq_mid);
    slider_column(box, body, "eq_treble", QStringLiteral("Aigus"), eq_treble, GREEN, &App::_on_eq_treble);
  }
  row->addWidget(vertical_line(_audio_bar));

  // Pitch
  {
    auto [box, body] = section(QStringLiteral("🎵  TONALITÉ"));
    const QFont step_font("Helvetica", 11, QFont::Bold);
    auto step_button = [&](const QString& text, const char* key, int delta) {
      auto* b = new QPushButton(text, box);
      b->setObjectName(key);
      b->setFont(step_font);
      b->setFlat(true);
      b->setCursor(Qt::PointingHandCursor);
      b->setFocusPolicy(Qt::NoFocus);
      b->setFixedWidth(chars_wide(step_font, 2));
      b->setStyleSheet(
          QStringLiteral("QPushButton { color: %1; background-color: %2; border: none; padding: 0; }")
              .arg(TXT, BG_PANEL));
      connect(b, &QPushButton::clicked, this, [this, delta] { _guard([&] { _pitch_change(delta); }); });
      return b;
    };
    auto* col = new QVBoxLayout();
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(1);
    col->addWidget(step_button(QStringLiteral("−"), "pitch_down", -1), 0, Qt::AlignHCenter);
    const QFont pitch_font("Helvetica", 9, QFont::Bold);
    _pitch_lbl = make_label(box, _pitch_str(), pitch_font, ACCENT);
    _pitch_lbl->setObjectName("pitch_lbl");
    _pitch_lbl->setFixedWidth(chars_wide(pitch_font, 4));
    _pitch_lbl->setAlignment(Qt::AlignCenter);
    col->addWidget(_pitch_lbl, 0, Qt::AlignHCenter);
    bind_label(_pitch_lbl, pitch_var, audio::pitch_text);
    col->addWidget(step_button(QStringLiteral("+"), "pitch_up", +1), 0, Qt::AlignHCenter);
    body->addLayout(col);

    auto* zero = new QPushButton(QStringLiteral("0"), box);
    zero->setObjectName("pitch_zero");
    zero->setFont(QFont("Helvetica", 8));
    zero->setFlat(true);
    zero->setCursor(Qt::PointingHandCursor);
    zero->setFocusPolicy(Qt::NoFocus);
    zero->setStyleSheet(flat_button_style(TXT_DIM, BG_PANEL));
    connect(zero, &QPushButton::clicked, this, [this] { _guard([&] { _pitch_reset(); }); });
    body->addWidget(zero, 0, Qt::AlignBottom);
  }
  row->addWidget(vertical_line(_audio_bar));

  // Status
  {
    auto [box, body] = section(QStringLiteral("VLC"));
    _eq_status = make_label(box, audio::status_inactive(), value_font, TXT_DIM);
    _eq_status->setObjectName("eq_status");
    _eq_status->setAlignment(Qt::AlignCenter);
    _eq_status->setMinimumWidth(chars_wide(value_font, 16));
    body->addWidget(_eq_status);
    ctx().audio_status.observe([this](const QString& text) { _eq_status->setText(text); });
  }
  row->addWidget(vertical_line(_audio_bar));
  row->addStretch(1);

  // Reset and close, stacked, of equal width
  {
    auto* col = new QVBoxLayout();
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    const QFont font("Helvetica", 8, QFont::Bold);
    auto side_button = [&](const QString& text, const char* key, const char* fg, auto action) {
      auto* b = new QPushButton(text, _audio_bar);
      b->setObjectName(key);
      b->setFont(font);
      b->setFlat(true);
      b->setCursor(Qt::PointingHandCursor);
      b->setFocusPolicy(Qt::NoFocus);
      b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      b->installEventFilter(new HoverBackground(b, fg, SIDE_BTN_BG, SIDE_BTN_HOVER));
      connect(b, &QPushButton::clicked, this, [this, action] { _guard([&] { (this->*action)(); }); });
      col->addWidget(b);
    };
    col->addStretch(1);
    side_button(QStringLiteral("↺ Reset"), "audio_reset", TXT_DIM, &App::_audio_reset);
    side_button(QStringLiteral("✕ Fermer"), "audio_close", ACCENT, &App::_toggle_audio_bar);
    col->addStretch(1);
    row->addLayout(col);
  }
}

QString App::_pitch_str() const { return audio::pitch_text(pitch_var.get()); }

void App::_pitch_change(int delta) {
  pitch_var.set(audio::clamp_pitch(pitch_var.get() + delta));
  _apply_pitch();
}

void App::_pitch_reset() {
  pitch_var.set(0);
  _apply_pitch();
}

void App::_audio_reset() { ctx()._audio_reset(); }
