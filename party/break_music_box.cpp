// The Soirée page's music between singers.
#include "party/break_music_box.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSlider>

#include "app/palette.h"
#include "app/widgets.h"
#include "core/break_music.h"
#include "core/dialogs.h"

using namespace pal;

// Lays the controls out in one row, wires them to `music`, then fills them from its state. User
// actions run through the guard; the way back is the changed signal, which calls refresh().
// `music` is held by reference and must outlive the box.
BreakMusicBox::BreakMusicBox(BreakMusic& music, Guard guard, QWidget* parent)
    : QFrame(parent), music_(music), guard_(guard) {
  setObjectName(QStringLiteral("soiree_music_card"));
  setAttribute(Qt::WA_StyledBackground, true);
  // QLabel is a QFrame too: the id in the selector keeps the card's background off the labels
  // inside.
  setStyleSheet(QStringLiteral("QFrame#soiree_music_card { background-color: %1; }").arg(BG_CARD));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 10, 16, 10);
  row->setSpacing(12);

  on_ = new QCheckBox(QStringLiteral("Musique d'entracte"), this);
  on_->setObjectName(QStringLiteral("soiree_music_on"));
  on_->setFont(arial(9, true));
  on_->setStyleSheet(QStringLiteral("QCheckBox { color: %1; }").arg(GOLD));
  row->addWidget(on_);

  const ButtonLook look{.fg = TXT, .bg = DARK_BUTTON, .bg_hover = DARK_BUTTON_HOVER, .padding = "6px 12px"};
  folder_ = flat_button(QStringLiteral("📂  Dossier…"), this, arial(9), look);
  folder_->setObjectName(QStringLiteral("soiree_music_folder"));
  row->addWidget(folder_);

  status_ = label(QString(), this, arial(9), TXT_DIM);
  status_->setObjectName(QStringLiteral("soiree_music_status"));
  status_->setMinimumWidth(120);
  row->addWidget(status_, 1);

  row->addWidget(label(QStringLiteral("🔊"), this, arial(10), TXT_DIM));
  volume_ = new QSlider(Qt::Horizontal, this);
  volume_->setObjectName(QStringLiteral("soiree_music_volume"));
  volume_->setRange(0, 100);
  volume_->setFixedWidth(110);
  row->addWidget(volume_);

  skip_ = flat_button(QStringLiteral("⏭"), this, arial(10), look);
  skip_->setObjectName(QStringLiteral("soiree_music_skip"));
  skip_->setToolTip(QStringLiteral("Morceau suivant"));
  // setStyleSheet() replaces the whole sheet, so the disabled look is appended to the one the
  // button already has.
  skip_->setStyleSheet(
      skip_->styleSheet() +
      QStringLiteral(" QPushButton:disabled { color: %1; background-color: %2; }").arg(TXT_DIM, BG_PANEL));
  row->addWidget(skip_);

  connect(on_, &QCheckBox::toggled, this, [this](bool on) { guard_([&] { music_.set_on(on); }); });
  connect(folder_, &QPushButton::clicked, this, [this] { guard_([this] { choose_folder(); }); });
  // A slider reports each step of a drag by default, so the volume follows the handle before it is
  // released.
  connect(volume_, &QSlider::valueChanged, this, [this](int v) { guard_([&] { music_.set_volume(v); }); });
  connect(skip_, &QPushButton::clicked, this, [this] { guard_([this] { music_.skip(); }); });
  connect(&music_, &BreakMusic::changed, this, [this] { refresh(); });
  refresh();
}

// Copies the state of `music_` into the widgets and never the other way.
void BreakMusicBox::refresh() {
  {
    // Without the blockers, setChecked() and setValue() would emit their signals and send the
    // value just read back through the guard into `music_`. The inner braces end the blocking
    // before the rest is updated.
    const QSignalBlocker block_on(on_);
    const QSignalBlocker block_volume(volume_);
    on_->setChecked(music_.on());
    volume_->setValue(music_.volume());
  }
  const QString folder = music_.folder();
  folder_->setToolTip(folder.isEmpty() ? QStringLiteral("Choisir le dossier de musique")
                                       : QDir::toNativeSeparators(folder));
  status_->setText(music_.status());
  skip_->setEnabled(music_.playing());
}

// An empty answer from the dialog leaves the current folder as it is. No widget is touched here,
// since refresh() runs on the changed signal.
void BreakMusicBox::choose_folder() {
  const QString picked = guard_.dialogs().choose_directory(QStringLiteral("Dossier de musique d'entracte"));
  if (!picked.isEmpty()) music_.set_folder(picked);
}
