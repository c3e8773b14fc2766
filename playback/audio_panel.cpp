/*
 * Lays out the strip in its constructor and ties its controls to the shared AudioSettings. The
 * sliders, the microphone switch and the key buttons write shared values; the labels are bound to
 * those same values instead of being updated by the handlers. The panel therefore holds no
 * pointers to its widgets and no copy of a level. Handlers that change settings from a button run
 * through guard_, while closing is only announced by a signal. Nothing here calls the player
 * directly.
 */
#include "playback/audio_panel.h"

#include <QBoxLayout>
#include <QFontMetrics>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSlider>
#include <utility>

#include "app/bind.h"
#include "app/context.h"
#include "app/palette.h"
#include "app/widgets.h"
#include "playback/audio_math.h"
#include "playback/audio_settings.h"
#include "playback/playback.h"

using namespace pal;

namespace {

// Width of `n` digits in `font`, the way a character-sized widget is measured.
int chars_wide(const QFont& font, int n) {
  // Measures with the digit 0 and adds 6 pixels of slack: with digits 7 pixels wide, n = 4 gives
  // 34.
  return QFontMetrics(font).horizontalAdvance(QLatin1Char('0')) * n + 6;
}

}  // namespace

AudioPanel::Services AudioPanel::Services::of(AppContext& ctx) {
  return {.audio = ctx.audio(), .guard = ctx.guard()};
}

// Sections appear from left to right in the order they are added to `row`: volume, equalizer, key,
// status, then the two side buttons.
AudioPanel::AudioPanel(const Services& services, QWidget* parent)
    : QFrame(parent), audio_(services.audio), guard_(services.guard) {
  // The style sheet below selects by this name, which keeps the background off the child frames
  // and labels. Renaming one without the other loses the colour.
  setObjectName("audio_bar");
  setFixedHeight(96);
  setStyleSheet(QStringLiteral("QFrame#audio_bar { background-color: %1; }").arg(BAR_BG));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  QFrame* top_line = rule(this, ACCENT);
  top_line->setFixedHeight(2);
  outer->addWidget(top_line);
  auto* row = new QHBoxLayout();
  row->setContentsMargins(10, 4, 10, 4);
  row->setSpacing(12);
  // With the 2-pixel line on top, the row gets the remaining 94 of the 96 pixels, 86 inside its
  // margins.
  outer->addLayout(row, 1);

  const QFont title_font = helvetica(7, true);
  const QFont value_font = helvetica(7);

  // A section: its title on top, its content in a row below.
  auto section = [&](const QString& title) {
    auto* box = new QWidget(this);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(2);
    col->addWidget(label(title, box, title_font, TXT_DIM), 0, Qt::AlignLeft);
    auto* body = new QHBoxLayout();
    body->setContentsMargins(0, 0, 0, 0);
    body->setSpacing(10);
    col->addLayout(body, 1);
    row->addWidget(box);
    // The caller needs both: `box` is the parent for the section's widgets, `body` the layout that
    // places them.
    return std::pair{box, body};
  };

  // The handler runs on the user's own moves only.
  auto slider_column = [&](QWidget* box, QHBoxLayout* body, const char* key, const QString& name,
                           SharedInt& value, const char* color) {
    auto* col = new QVBoxLayout();
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(0);
    col->addWidget(label(name, box, title_font, color), 0, Qt::AlignHCenter);
    // The key builds the object names of both widgets: "echo" gives slider_echo here and
    // value_echo for the number below.
    QSlider* slider =
        level_slider(box, QStringLiteral("slider_") + key, {.fill = QString::fromLatin1(color)});
    bind_slider(slider, value);
    col->addWidget(slider);
    QLabel* shown = label(QString(), box, value_font, TXT_DIM);
    shown->setObjectName(QStringLiteral("value_") + key);
    // A fixed width keeps the neighbouring columns still when the number goes from one digit to
    // three.
    shown->setFixedWidth(chars_wide(value_font, 4));
    shown->setAlignment(Qt::AlignCenter);
    bind_label(shown, value, [](int v) { return QString::number(v); });
    col->addWidget(shown, 0, Qt::AlignHCenter);
    body->addLayout(col);
  };

  {
    auto [box, body] = section(QStringLiteral("🔊  VOLUME"));
    slider_column(box, body, "vol_general", QStringLiteral("Général"), audio_.volume, CYAN);
    slider_column(box, body, "vol_micro", QStringLiteral("Micro"), audio_.microphone, PINK);
    slider_column(box, body, "echo", QStringLiteral("Écho"), audio_.echo, PURPLE);
    // The microphone's switch: lit while the voice is mixed in.
    QPushButton* mic = flat_button(QStringLiteral("🎤 Micro"), box, helvetica(8, true),
                                   {TXT_DIM, BG_PANEL, TXT, BG_HOVER, QStringLiteral("3px 6px")});
    mic->setObjectName("mic_switch");
    mic->setCheckable(true);
    // setStyleSheet replaces the whole sheet, so the button's existing rules are put in front
    // again. The checked rule comes last so that it wins over an equally specific hover rule.
    mic->setStyleSheet(
        mic->styleSheet() +
        QStringLiteral(" QPushButton:checked { color: %1; background-color: %2; }").arg(WHITE, PINK));
    // The pointer turns null when the button is destroyed, so a notification arriving after that
    // does nothing.
    QPointer<QPushButton> guard(mic);
    auto show = [guard](bool on) {
      if (guard) guard->setChecked(on);
    };
    show(audio_.mic_on.get());
    audio_.mic_on.observe(mic, show);
    // Listens to clicked, not toggled: the setChecked calls in `show` and in the handler emit
    // toggled only, so they can't start the handler again.
    connect(mic, &QPushButton::clicked, this, [this, mic](bool on) {
      guard_([&] {
        // A checkable button has already flipped when clicked arrives, so `on` is the state the
        // user asks for, not yet the one in force.
        audio_.mic_on.set(on);
        // Refused (no input, a device that would not open): the button follows.
        mic->setChecked(audio_.mic_on.get());
      });
    });
    body->addWidget(mic, 0, Qt::AlignVCenter);
  }
  row->addWidget(rule(this, SEPARATOR, Qt::Vertical));

  {
    auto [box, body] = section(QStringLiteral("🎛  ÉGALISEUR"));
    slider_column(box, body, "eq_bass", QStringLiteral("Basses"), audio_.bass, ORANGE);
    slider_column(box, body, "eq_mid", QStringLiteral("Médiums"), audio_.mid, GOLD);
    slider_column(box, body, "eq_treble", QStringLiteral("Aigus"), audio_.treble, GREEN);
  }
  row->addWidget(rule(this, SEPARATOR, Qt::Vertical));

  {
    auto [box, body] = section(QStringLiteral("🎵  TONALITÉ"));
    const QFont step_font = helvetica(11, true);
    // `box` comes from a structured binding, which a C++17 lambda can't capture by name; the
    // initialised capture makes an ordinary copy of the pointer.
    auto step_button = [&, box = box](const QString& text, const char* key, int delta) {
      QPushButton* b = flat_button(text, box, step_font, {TXT, BG_PANEL, {}, {}, QStringLiteral("0")});
      b->setObjectName(key);
      b->setFixedWidth(chars_wide(step_font, 2));
      // This handler outlives the constructor, so it takes `delta` by value. The enclosing lambda
      // captures by reference and is usable only while the constructor runs.
      connect(b, &QPushButton::clicked, this, [this, delta] { guard_([&] { change_key(delta); }); });
      return b;
    };
    auto* col = new QVBoxLayout();
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(1);
    col->addWidget(step_button(QStringLiteral("−"), "pitch_down", -1), 0, Qt::AlignHCenter);
    const QFont pitch_font = helvetica(9, true);
    QLabel* pitch = label(QString(), box, pitch_font, ACCENT);
    pitch->setObjectName("pitch_lbl");
    pitch->setFixedWidth(chars_wide(pitch_font, 4));
    pitch->setAlignment(Qt::AlignCenter);
    // The formatter shows the stored key with its sign, so -2 reads "− 2" and 0 reads "± 0".
    bind_label(pitch, audio_.key, audio::pitch_text);
    col->addWidget(pitch, 0, Qt::AlignHCenter);
    col->addWidget(step_button(QStringLiteral("+"), "pitch_up", +1), 0, Qt::AlignHCenter);
    body->addLayout(col);

    QPushButton* zero = flat_button(QStringLiteral("0"), box, helvetica(8),
                                    {TXT_DIM, BG_PANEL, {}, {}, QStringLiteral("2px 6px")});
    zero->setObjectName("pitch_zero");
    connect(zero, &QPushButton::clicked, this, [this] { guard_([&] { reset_key(); }); });
    body->addWidget(zero, 0, Qt::AlignBottom);
  }
  row->addWidget(rule(this, SEPARATOR, Qt::Vertical));

  {
    auto [box, body] = section(QStringLiteral("VLC"));
    // Nothing adjusted yet: the line says the equalizer waits for a player.
    const QString& now = audio_.status.get();
    QLabel* status = label(now.isEmpty() ? audio::status_inactive() : now, box, value_font, TXT_DIM);
    status->setObjectName("eq_status");
    status->setAlignment(Qt::AlignCenter);
    // A minimum, not a fixed width: an equalizer error can put 20 characters on the second line,
    // which may need more room than 16 digits.
    status->setMinimumWidth(chars_wide(value_font, 16));
    body->addWidget(status);
    // The context outlives the panel in the program, not always in tests.
    QPointer<QLabel> guard(status);
    audio_.status.observe(status, [guard](const QString& text) {
      if (guard) guard->setText(text);
    });
  }
  row->addWidget(rule(this, SEPARATOR, Qt::Vertical));
  // Takes the spare width, which packs the sections to the left and pushes the side buttons to the
  // right edge.
  row->addStretch(1);

  // Reset and close, stacked, of equal width
  {
    auto* col = new QVBoxLayout();
    col->setContentsMargins(0, 0, 0, 0);
    col->setSpacing(6);
    const QFont font = helvetica(8, true);
    auto side_button = [&](const QString& text, const char* key, const char* fg) {
      QPushButton* b =
          flat_button(text, this, font, {fg, DARK_BUTTON, fg, DARK_BUTTON_HOVER, QStringLiteral("2px 6px")});
      b->setObjectName(key);
      // Expanding sideways makes both buttons as wide as the column, whose width the wider text
      // sets. The stretches before and after them centre the pair vertically.
      b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
      col->addWidget(b);
      return b;
    };
    col->addStretch(1);
    QPushButton* reset = side_button(QStringLiteral("↺ Reset"), "audio_reset", TXT_DIM);
    connect(reset, &QPushButton::clicked, this, [this] { guard_([&] { reset_audio(); }); });
    QPushButton* close = side_button(QStringLiteral("✕ Fermer"), "audio_close", ACCENT);
    // Signal to signal: the panel doesn't hide itself, so whoever shows it must act on
    // close_requested.
    connect(close, &QPushButton::clicked, this, &AudioPanel::close_requested);
    col->addStretch(1);
    row->addLayout(col);
  }
}

// The sum is clamped before it is stored, so a step never puts the key outside
// PITCH_MIN..PITCH_MAX: 5 + 1 gives 6, and another press computes 7 and stores 6 again.
void AudioPanel::change_key(int delta) {
  // At a limit the value stays, but its labels and the player still hear of it.
  audio_.key.set(audio::clamp_pitch(audio_.key.get() + delta));
}

void AudioPanel::reset_key() { audio_.key.set(0); }

// Which settings go back, and to what, is decided by AudioSettings; a control added to the panel
// isn't reset from here.
void AudioPanel::reset_audio() { audio_.reset(); }
