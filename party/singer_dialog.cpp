/*
 * Builds the dialog that puts one song in the queue, then carries out the choice. The constructor
 * lays everything out in one pass, and the name field drives the key: a change of its text looks
 * up the key remembered for that name and song and shows it through set_key(). A version button
 * leads to add(), which reads the name and the key as they stand at the click. It tries the queue
 * first and goes on to remember, notify and close only when the queue accepts.
 */
#include "party/singer_dialog.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/context.h"
#include "app/palette.h"
#include "app/party.h"
#include "app/shell.h"
#include "app/version_look.h"
#include "app/widgets.h"
#include "members/data_mgr.h"
#include "party/queue.h"
#include "playback/audio_math.h"
#include "playback/video_availability.h"
#include "playback/video_library.h"

using namespace pal;

namespace {

constexpr int MAX_OFFERED = 10;
constexpr int OFFERED_PER_ROW = 5;

// Ends the object name of a version's button: the original voice with its lyrics shown gives
// "orig_paroles", the other voice without them "chante_sans".
QString version_key(Version v) {
  return (v.voice == Voice::original ? QStringLiteral("orig_") : QStringLiteral("chante_")) +
         (v.lyrics == Lyrics::shown ? QStringLiteral("paroles") : QStringLiteral("sans"));
}

}  // namespace

QStringList SingerDialog::offered_names(DataMgr& members, Party& party) {
  QStringList out;
  // Takes a trimmed name unless it is empty, the list is full, or the name is already there in any
  // case: "LÉA" after "Léa" is dropped and the first spelling stays.
  auto offer = [&out](const QString& name) {
    const QString n = name.trimmed();
    if (n.isEmpty() || out.size() >= MAX_OFFERED) return;
    for (const QString& o : std::as_const(out))
      if (o.compare(n, Qt::CaseInsensitive) == 0) return;
    out << n;
  };
  // The member goes first, so the limit can't push that name out, and is left out when the queue
  // would refuse the name.
  if (SingerQueue::name_refusal(members.me()).isEmpty()) offer(members.me());
  for (const QString& n : party.queue().recent_singers()) offer(n);
  return out;
}

SingerDialog::Services SingerDialog::Services::of(AppContext& ctx) {
  return {.videos = ctx.videos(),
          .party = ctx.party(),
          .shell = ctx.shell(),
          .members = ctx.members(),
          .guard = ctx.guard()};
}

SingerDialog::SingerDialog(const Services& services, const Song& song, QWidget* parent)
    : QDialog(parent),
      videos_(services.videos),
      party_(services.party),
      shell_(services.shell),
      members_(services.members),
      guard_(services.guard),
      song_(song) {
  const QStringList names = offered_names(members_, party_);
  // Two rows of names at most: the dialog grows by what they need.
  const int name_rows = (int(names.size()) + OFFERED_PER_ROW - 1) / OFFERED_PER_ROW;
  // The rows are rounded up: 6 names give (6 + 4) / 5 = 2 rows and a height of 430 + 68 = 498; no
  // names give 0 rows and 430.
  QVBoxLayout* col = frame_dialog(this, QStringLiteral("dlg_singer"), QStringLiteral("Ajouter à la file"),
                                  {520, 430 + 34 * name_rows}, QStringLiteral("➕  AJOUTER À LA FILE"), 13);
  auto* body = new QVBoxLayout();
  body->setContentsMargins(28, 14, 28, 14);
  body->setSpacing(6);
  col->addLayout(body);

  QLabel* title = label(song.title, this, arial(13, true), TXT);
  title->setObjectName(QStringLiteral("singer_song"));
  title->setAlignment(Qt::AlignCenter);
  title->setWordWrap(true);
  body->addWidget(title);
  QLabel* artist = label(QStringLiteral("par  ") + song.artist, this, arial(10), ACCENT);
  artist->setAlignment(Qt::AlignCenter);
  body->addWidget(artist);
  body->addSpacing(8);

  body->addWidget(label(QStringLiteral("QUI CHANTE ?"), this, arial(9, true), GOLD));
  name_ = new QLineEdit(this);
  name_->setObjectName(QStringLiteral("singer_name"));
  name_->setFont(arial(11));
  name_->setFrame(false);
  // Wider than the queue's own limit, so the field is not what enforces it: the verdict on a name
  // is the queue's, given in add().
  name_->setMaxLength(4 * SingerQueue::NAME_MAX_CHARS);
  name_->setPlaceholderText(QStringLiteral("Nom du chanteur"));
  name_->setStyleSheet(
      QStringLiteral("QLineEdit { color: %1; background-color: %2; border: none; padding: 8px 6px;"
                     " selection-background-color: %3; selection-color: %4; }")
          .arg(TXT, BG_PANEL, PURPLE, WHITE));
  body->addWidget(name_);

  // The name typed last here (a host adding for several guests), the
  // logged-in member only the first time.
  const QString last = party_.last_singer_name();
  // Set before textChanged is connected: key_label_ does not exist yet, and set_key() writes to
  // it. The key for this first name is looked up by the direct call to preset() further down.
  name_->setText(!last.isEmpty() ? last : names.isEmpty() ? QString() : names.first());
  auto* picks = new QGridLayout();
  picks->setContentsMargins(0, 2, 0, 0);
  picks->setSpacing(4);
  for (int i = 0; i < int(names.size()); ++i) {
    const QString& n = names[i];
    // Only the button's text is cut, at 80 pixels. The tooltip and the click use the whole name,
    // which the lambda holds as a copy because `names` ends with the constructor.
    QPushButton* b = flat_button(QFontMetrics(arial(9)).elidedText(n, Qt::ElideRight, 80), this, arial(9),
                                 {.fg = TXT, .bg = BG_CARD, .bg_hover = BG_HOVER, .padding = "4px 6px"});
    b->setObjectName(QStringLiteral("singer_pick_%1").arg(i));
    b->setToolTip(n);
    connect(b, &QPushButton::clicked, this, [this, n] {
      // setText() sends textChanged when the text differs, so picking a singer also brings up that
      // singer's key.
      name_->setText(n);
      name_->setFocus();
    });
    // Fills the grid row by row: pick 7 lands in row 1, column 2.
    picks->addWidget(b, i / OFFERED_PER_ROW, i % OFFERED_PER_ROW);
  }
  body->addLayout(picks);

  // The key this singer sang the song in last, for the name of the moment.
  {
    auto* row = new QHBoxLayout();
    row->setSpacing(6);
    row->addWidget(label(QStringLiteral("Tonalité"), this, arial(9, true), GOLD));
    row->addStretch(1);
    auto step = [this](const char* name, const QString& text, int delta) {
      QPushButton* b =
          flat_button(text, this, arial(10, true),
                      {.fg = TXT, .bg = DARK_BUTTON, .bg_hover = DARK_BUTTON_HOVER, .padding = "3px 12px"});
      b->setObjectName(QString::fromLatin1(name));
      connect(b, &QPushButton::clicked, this, [this, delta] { set_key(key_ + delta); });
      return b;
    };
    row->addWidget(step("singer_key_down", QStringLiteral("−"), -1));
    key_label_ = label(QString(), this, arial(10, true), TXT);
    key_label_->setObjectName(QStringLiteral("singer_key"));
    key_label_->setAlignment(Qt::AlignCenter);
    key_label_->setMinimumWidth(44);
    row->addWidget(key_label_);
    row->addWidget(step("singer_key_up", QStringLiteral("+"), +1));
    body->addLayout(row);
    // Runs at every change of the name, so a key set with − or + is replaced as soon as the name
    // is edited again.
    const auto preset = [this] { set_key(party_.queue().remembered_key(name_->text(), song_.sid)); };
    connect(name_, &QLineEdit::textChanged, this, preset);
    preset();
  }

  msg_ = label(QString(), this, arial(9), ACCENT);
  msg_->setObjectName(QStringLiteral("singer_msg"));
  // Room for one line is kept while there is no message, so a refusal does not push the version
  // buttons down.
  msg_->setMinimumHeight(QFontMetrics(arial(9)).height());
  body->addWidget(msg_);

  // The loop relies on the order of ALL_VERSIONS: for each voice the version with lyrics must come
  // first, since it creates the heading and the row that the following button joins. A list
  // opening with a version without lyrics would use `buttons` while it is still null.
  QHBoxLayout* buttons = nullptr;
  for (Version v : ALL_VERSIONS) {
    if (v.lyrics == Lyrics::shown) {
      const bool original = v.voice == Voice::original;
      body->addWidget(label(original ? QStringLiteral("VOIX ORIGINALE") : QStringLiteral("VOIX DIFFÉRENTE"),
                            this, arial(9, true), original ? GOLD : ORANGE));
      buttons = new QHBoxLayout();
      buttons->setSpacing(8);
      body->addLayout(buttons);
    }
    const VersionLook look = version_look(VersionPlace::launch_dialog, v);
    // A version without its video in the folder is still offered: the
    // launch may find it elsewhere, or the host picks it by hand.
    const bool missing = !videos_.availability().has(song.sid, v);
    QPushButton* b = flat_button(
        QString::fromUtf8(look.text) + (missing ? QStringLiteral(" · pas de vidéo") : QString()), this,
        arial(10),
        {.fg = missing ? TXT_DIM : WHITE, .bg = missing ? BG_HOVER : look.color, .padding = "9px 10px"});
    b->setObjectName(QStringLiteral("singer_add_") + version_key(v));
    connect(b, &QPushButton::clicked, this, [this, v] { guard_([&] { add(v); }); });
    buttons->addWidget(b, 1);
  }

  QPushButton* cancel = flat_button(QStringLiteral("Annuler"), this, arial(10),
                                    {.fg = TXT_DIM, .bg = BG_PANEL, .padding = "6px 22px"});
  cancel->setObjectName(QStringLiteral("singer_cancel"));
  connect(cancel, &QPushButton::clicked, this, &QDialog::close);
  body->addSpacing(10);
  body->addWidget(cancel, 0, Qt::AlignHCenter);
  col->addStretch(1);
  // The proposed name is left selected, so typing replaces it at once, while a click on a version
  // accepts it as it is.
  name_->setFocus();
  name_->selectAll();
}

// On a refusal nothing else has been touched, and the dialog stays open for another name. Past
// that point the song is in the queue: a failure to save is reported but does not take it out
// again.
void SingerDialog::add(Version version) {
  const SingerQueue::Added added = party_.queue().add(name_->text(), song_.sid, version);
  if (!added.ok()) {
    msg_->setText(added.refusal);
    name_->setFocus();
    return;
  }
  party_.set_last_singer_name(name_->text().trimmed());
  // Stored under the same name and song that the field's lookup uses; a key of 0 is passed on as
  // well, not skipped as if nothing had been chosen.
  const SingerQueue::Changed kept = party_.queue().remember_key(name_->text(), song_.sid, key_);
  shell_.notify(
      QStringLiteral("%1 : %2 ajouté (n° %3)").arg(name_->text().trimmed(), song_.title).arg(added.position));
  close();
  // One report at most: if both saves failed, the one for the added song is shown and the one for
  // the key is left out.
  if (added.save_error)
    party_.queue_save_failed(*added.save_error);
  else if (kept.save_error)
    party_.queue_save_failed(*kept.save_error);
}

// After its initial 0, key_ is written here alone, which keeps the value within range and in step
// with its label. A click past either end therefore leaves the key where it was.
void SingerDialog::set_key(int key) {
  key_ = audio::clamp_pitch(key);
  key_label_->setText(audio::pitch_text(key_));
}
