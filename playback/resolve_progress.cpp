/*
 * Builds a modal dialog and drives it from inside a search that blocks the UI thread. The search
 * calls step() with each folder; step() decides from one clock whether to stay hidden, appear,
 * skip or refresh, and lets Qt handle events only when it appears or refreshes. A click handled
 * there reaches reject(), which sets the flag that step() returns to the search as false.
 */
#include "playback/resolve_progress.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/palette.h"

using namespace pal;

namespace {
constexpr int WIDTH = 480;
constexpr int HEIGHT = 170;
// The body's left and right margins of 20 px each come off the width, which leaves 480 - 40 = 440
// px for the folder line.
constexpr int TEXT_WIDTH = WIDTH - 40;
}  // namespace

ResolveProgress::ResolveProgress(QWidget* parent, const QString& filename, int show_after_ms)
    : QDialog(parent), show_after_ms_(show_after_ms) {
  setWindowTitle(QStringLiteral("Recherche"));
  setModal(true);
  setFixedSize(WIDTH, HEIGHT);
  setStyleSheet(QStringLiteral("QDialog { background: %1; }").arg(BG));

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  auto* strip = new QFrame(this);
  strip->setFixedHeight(4);
  strip->setStyleSheet(QStringLiteral("background: %1;").arg(PURPLE));
  outer->addWidget(strip);

  auto* band = new QFrame(this);
  band->setStyleSheet(QStringLiteral("background: %1;").arg(BG_CARD));
  auto* band_layout = new QHBoxLayout(band);
  band_layout->setContentsMargins(20, 10, 20, 10);
  title_ = new QLabel(QStringLiteral("Recherche de %1…").arg(filename), band);
  title_->setStyleSheet(
      QStringLiteral("color: %1; font-family: Arial; font-size: 13px; font-weight: bold;").arg(GOLD));
  band_layout->addWidget(title_);
  outer->addWidget(band);

  auto* body = new QVBoxLayout();
  body->setContentsMargins(20, 10, 20, 14);
  body->setSpacing(8);
  folder_ = new QLabel(this);
  folder_->setFixedWidth(TEXT_WIDTH);
  folder_->setStyleSheet(QStringLiteral("color: %1; font-family: Arial; font-size: 10px;").arg(TXT_DIM));
  body->addWidget(folder_);

  // No end is known in advance: a busy bar says the search is alive.
  auto* busy = new QProgressBar(this);
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setFixedHeight(6);
  busy->setStyleSheet(QStringLiteral("QProgressBar { background: %1; border: none; }"
                                     "QProgressBar::chunk { background: %2; }")
                          .arg(BG_PANEL, PURPLE));
  body->addWidget(busy);

  cancel_ = new QPushButton(QStringLiteral("Annuler"), this);
  cancel_->setCursor(Qt::PointingHandCursor);
  cancel_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none;"
                                        " padding: 6px 18px; font-family: Arial; font-size: 11px; }"
                                        "QPushButton:hover { background: %3; }")
                             .arg(BG_PANEL, TXT, BG_HOVER));
  connect(cancel_, &QPushButton::clicked, this, &ResolveProgress::reject);
  auto* row = new QHBoxLayout();
  row->addStretch();
  row->addWidget(cancel_);
  body->addLayout(row);
  outer->addLayout(body);
}

// With the default 300 ms delay and 30 ms interval, a call at 310 ms shows the window, one at 325
// ms returns at once because only 15 ms have passed, and one at 345 ms refreshes the folder.
bool ResolveProgress::step(std::string_view folder) {
  if (!clock_.isValid()) clock_.start();
  if (cancelled_) return false;
  const qint64 now = clock_.elapsed();
  if (!shown_) {
    // A search that ends before the delay never shows the window and handles no events here.
    if (now < show_after_ms_) return true;
    shown_ = true;
    // The text is set before show(), so the window does not first appear with an empty folder
    // line.
    show_folder(folder);
    show();
    raise();
    activateWindow();
  } else if (now - last_repaint_ < REPAINT_MS) {
    return true;
  } else {
    show_folder(folder);
  }
  last_repaint_ = now;
  // The search holds the UI thread: let the window (and the rest) repaint
  // and the button be clicked. Being modal, it is the only one taking input.
  QCoreApplication::processEvents();
  // Read again after processEvents(), since reject() may have run inside it; the search then
  // learns of the cancel from this very call.
  return !cancelled_;
}

void ResolveProgress::show_folder(std::string_view folder) {
  const QString text = search_folder_text(folder);
  // Eliding in the middle keeps both the start and the end of a long path readable; the tooltip
  // holds the full text.
  folder_->setText(folder_->fontMetrics().elidedText(text, Qt::ElideMiddle, TEXT_WIDTH));
  folder_->setToolTip(text);
}

// Hiding the dialog does not stop the search by itself: the flag does, through the return value of
// step(), and it is not cleared again, so a dialog serves one search.
void ResolveProgress::reject() {
  cancelled_ = true;
  QDialog::reject();
}
