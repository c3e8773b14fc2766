/*
 * Puts the video on a second screen and keeps the singers' card up to date. Screen changes and the
 * host's choice both end in apply(), which compares the wanted screen with shown_on_, shows or
 * hides the window and signals where the video belongs. A timer drives tick(), which follows
 * whether a song is on and writes names over the video. Party changes go through refresh_card(),
 * which hands one view to the window's card and to the cards that follow it.
 */
#include "room/room.h"

#include <QGuiApplication>
#include <QHash>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QWidget>

#include "app/context.h"
#include "app/party.h"
#include "app/shell.h"
#include "catalogue/catalogue.h"
#include "core/log.h"
#include "party/guest_server.h"
#include "party/queue.h"
#include "playback/playback.h"
#include "playback/vlc.h"
#include "room/room_window.h"

namespace {

// Holds a name as named_screens() gives it, rank included. The key is removed when no screen is
// chosen.
const QString SETTING = QStringLiteral("room/screen");
constexpr int TICK_MS = 250;
// Long enough for a host busy plugging a cable to see it.
constexpr int OFFER_MS = 20000;

// A song is on while the host's player means to play it (a move of the
// video to another window stops libVLC for a moment), or holds it paused.
bool playing(const Playback& playback) {
  // Playback's word comes first; libVLC's state is asked only when it says no. Stopped, ended and
  // failed all count as no song.
  const VlcPlayer* p = playback.player();
  if (!p) return false;
  if (playback.playing()) return true;
  switch (p->state()) {
    case VlcState::Opening:
    case VlcState::Buffering:
    case VlcState::Paused:
      return true;
    default:
      return false;
  }
}

}  // namespace

Room::Services Room::Services::of(AppContext& ctx) {
  return {.catalogue = ctx.catalogue(),
          .party = ctx.party(),
          .playback = ctx.playback(),
          .shell = ctx.shell(),
          .settings = ctx.settings(),
          .host_window = ctx.window()};
}

Room::Room(const Services& services, QObject* parent)
    : QObject(parent), s_(services), choice_(screen_name_from_settings(services.settings.value(SETTING))) {
  // Plugged or unplugged: decided once Qt has finished with its screens.
  const auto changed = [this] {
    // The screens are listed when the queued call runs, not when the signal comes. With `this` as
    // context, the call is dropped if the Room is gone.
    QMetaObject::invokeMethod(
        this, [this] { screens_changed(plugged_screens()); }, Qt::QueuedConnection);
  };
  connect(qGuiApp, &QGuiApplication::screenAdded, this, changed);
  connect(qGuiApp, &QGuiApplication::screenRemoved, this, changed);

  connect(&s_.party, &Party::queue_changed, this, &Room::refresh_card);
  connect(&s_.party, &Party::guests_changed, this, &Room::refresh_card);
  // The card the moment a song ends, without waiting for the next look.
  connect(&s_.party, &Party::song_changed, this, &Room::tick);
  s_.party.countdown().observe(this, [this](const std::optional<int>&) { refresh_card(); });
  s_.party.room_message().observe(this, [this](const QString&) { refresh_card(); });

  tick_ = new QTimer(this);
  tick_->setInterval(TICK_MS);
  connect(tick_, &QTimer::timeout, this, &Room::tick);
  tick_->start();

  // At start: the remembered screen when it is there, a word when it is not.
  QMetaObject::invokeMethod(
      this,
      [this] {
        // Queued, so the first video_area_changed comes after the constructor has returned and its
        // receivers can be connected.
        const std::vector<ScreenInfo> screens = plugged_screens();
        for (const ScreenInfo& s : screens) qCInfo(room_log) << "screen" << screen_label(s);
        if (!chosen().isEmpty() && !choice_.active(screens)) {
          qCInfo(room_log) << "room screen not plugged in:" << chosen();
          s_.shell.notify(
              QStringLiteral("📺  Écran de la salle « %1 » absent : la vidéo reste ici").arg(chosen()));
        }
        screens_changed(screens);
      },
      Qt::QueuedConnection);
}

Room::~Room() = default;

namespace {

// The screens with a name each: two screens that tell the same name (X
// screens without outputs all say "screen") are told apart by their rank.
std::vector<std::pair<QScreen*, ScreenInfo>> named_screens() {
  std::vector<std::pair<QScreen*, ScreenInfo>> out;
  QHash<QString, int> seen;
  for (QScreen* s : QGuiApplication::screens()) {
    // A new key starts at 0, so the first of a name gets rank 1 and keeps it bare: three screens
    // called "screen" become "screen", "screen (2)" and "screen (3)", in Qt's order.
    const int rank = ++seen[s->name()];
    const QString name = rank == 1 ? s->name() : QStringLiteral("%1 (%2)").arg(s->name()).arg(rank);
    out.push_back({s, {name, s->size()}});
  }
  return out;
}

}  // namespace

std::vector<ScreenInfo> Room::plugged_screens() {
  std::vector<ScreenInfo> out;
  for (const auto& [screen, info] : named_screens()) out.push_back(info);
  return out;
}

// The choice is written to disk at once, and choice_changed goes out before the window moves. An
// empty name stands for no room screen.
void Room::choose(const QString& name) {
  choice_.choose(name);
  if (name.isEmpty())
    s_.settings.remove(SETTING);
  else
    s_.settings.setValue(SETTING, name);
  s_.settings.sync();
  emit choice_changed();
  apply(plugged_screens());
}

// shown_on_ tells whether the room screen is in use, not window_, which stays allocated while
// hidden.
QWidget* Room::video_area() const {
  return shown_on_.isEmpty() || !window_ ? nullptr : window_->video_area();
}

void Room::screens_changed(const std::vector<ScreenInfo>& screens) {
  apply(screens);
  if (const std::optional<ScreenInfo> offer = choice_.offer(screens, host_screen())) {
    // Only the name goes into the action: the button may be pressed seconds later, when the screen
    // may be gone, and choose() lists the screens afresh.
    const QString name = offer->name;
    s_.shell.notify_with_action(
        QStringLiteral("Un deuxième écran est branché — l'utiliser pour la salle"),
        QStringLiteral("Utiliser"), [this, name] { choose(name); }, OFFER_MS);
  }
}

void Room::apply(const std::vector<ScreenInfo>& screens) {
  const std::optional<ScreenInfo> active = choice_.active(screens);
  // A screen that vanished since the list was made gives null here and is treated as no screen.
  QScreen* screen = active ? qscreen(active->name) : nullptr;
  if (screen) {
    // Already there: returning keeps a repeated screen signal from moving the video again.
    if (shown_on_ == active->name && window_ && window_->isVisible()) return;
    if (!window_) {
      window_ = std::make_unique<RoomWindow>();
      window_->card()->set_view(view());
    }
    window_->show_on(screen);
    window_->show_video(playing(s_.playback));
    // Set before the signal, so that a receiver calling video_area() gets the new widget.
    shown_on_ = active->name;
    qCInfo(room_log) << "room screen on" << shown_on_;
    emit video_area_changed(window_->video_area());
    return;
  }
  if (shown_on_.isEmpty()) return;
  // Gone (or "Aucun"): the video comes back to the host's window.
  shown_on_.clear();
  // Sent before the window is hidden, so the video can leave while its widget is still shown;
  // video_area() already answers null.
  emit video_area_changed(nullptr);
  if (window_) window_->hide();
}

QScreen* Room::qscreen(const QString& name) const {
  for (const auto& [screen, info] : named_screens())
    if (info.name == name) return screen;
  return nullptr;
}

// Without a host window the primary screen stands in. The match is by pointer, as names may
// repeat, and the answer is the ranked name.
QString Room::host_screen() const {
  const QScreen* s = s_.host_window ? s_.host_window->screen() : QGuiApplication::primaryScreen();
  for (const auto& [screen, info] : named_screens())
    if (screen == s) return info.name;
  return {};
}

RoomCardView Room::view() const {
  RoomCardView v;
  SingerQueue& queue = s_.party.queue();
  const std::optional<SingerQueue::Entry> next = queue.next_waiting();
  if (next) {
    // A song the catalogue does not know leaves title and artist empty; the singer is still shown.
    const Song* song = s_.catalogue.by_id(next->song);
    v.next =
        RoomCardView::Singer{next->singer, song ? song->title : QString(), song ? song->artist : QString()};
    for (const SingerQueue::Entry& e : queue.entries()) {
      // Three names at most after the next singer. With A next, then B absent, C, D, E and F
      // waiting, the card lists C, D and E.
      if (v.later.size() >= 3) break;
      if (e.id == next->id || e.state != SingerQueue::State::waiting || e.absent) continue;
      v.later << e.singer;
    }
  }
  v.countdown_s = s_.party.countdown().get();
  if (s_.party.guests().running()) v.guests_url = s_.party.guests().url();
  v.message = s_.party.room_message().get();
  return v;
}

// The cards belong to others and may be deleted at any time: QPointer turns null then,
// refresh_card() skips it, and the next follow() removes it. A new card is filled at once, without
// waiting for a change.
void Room::follow(RoomCard* card) {
  if (!card) return;
  std::erase_if(followers_, [](const QPointer<RoomCard>& c) { return c.isNull(); });
  followers_.emplace_back(card);
  card->set_view(view());
}

void Room::refresh_card() {
  const RoomCardView v = view();
  if (window_) window_->card()->set_view(v);
  for (const QPointer<RoomCard>& c : followers_)
    if (c) c->set_view(v);
}

void Room::tick() {
  VlcPlayer* p = s_.playback.player();
  const bool on = playing(s_.playback);
  if (window_ && !shown_on_.isEmpty() && window_->showing_video() != on) window_->show_video(on);
  // song_on_ is updated before the signal, so a receiver that leads back here does not emit it
  // twice.
  if (on != song_on_) {
    song_on_ = on;
    emit song_on_changed(on);
  }
  // playing() is false without a player, so p is not null below.
  if (!on) return;
  // The lines over the video: who sings for the first seconds of a queued
  // song, who comes next in the last ones.
  QString text;
  const int64_t t = p->time();
  const int64_t length = p->length();
  const std::optional<SingerQueue::Entry> now = s_.party.queued_now();
  // An unknown time, -1, matches neither branch and leaves the text empty. In a song so short that
  // both spans overlap, the singer's line wins.
  if (now && t >= 0 && t < SINGER_LINE_S * 1000) {
    text = QStringLiteral("Au micro : %1").arg(now->singer);
  } else if (length > 0 && t >= 0 && length - t <= NEXT_LINE_S * 1000) {
    if (const std::optional<SingerQueue::Entry> next = s_.party.queue().next_waiting()) {
      const Song* song = s_.catalogue.by_id(next->song);
      text = QStringLiteral("À suivre : %1 — %2").arg(next->singer, song ? song->title : QString());
    }
  }
  // Compared with what libVLC shows, not with a remembered copy, so a text lost by libVLC is set
  // again at the next tick, and an unchanged one costs no update.
  if (p->overlay_text() != text) p->set_overlay_text(text);
}
