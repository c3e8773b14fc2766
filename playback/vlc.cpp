/*
 * Wraps libVLC's C handles in owners that release them, and turns its failures into exceptions,
 * false or NaN. An instance comes first; a player shares ownership of it, so it outlives the
 * player's own handle. libVLC events enter through a static callback on its threads, are posted to
 * the UI thread and find their handler in a map there. Volume and mute go to libVLC and are also
 * remembered, for a listener that plays the sound itself.
 */
#include "playback/vlc.h"

#include <vlc/vlc.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <limits>

#include "core/post.h"

namespace {

// The constructor, the destructor and callback() all walk this table, so a row added here is
// attached, translated and detached alike. An event without a row is never subscribed to.
constexpr std::pair<VlcEvent, libvlc_event_e> EVENTS[] = {
    {VlcEvent::Playing, libvlc_MediaPlayerPlaying},
    {VlcEvent::Paused, libvlc_MediaPlayerPaused},
    {VlcEvent::Stopped, libvlc_MediaPlayerStopped},
    {VlcEvent::EndReached, libvlc_MediaPlayerEndReached},
    {VlcEvent::EncounteredError, libvlc_MediaPlayerEncounteredError},
    {VlcEvent::LengthChanged, libvlc_MediaPlayerLengthChanged},
};

// Null and empty messages both give the fallback. The text is copied because it belongs to libVLC,
// where a later call may replace it.
std::string last_error(const char* fallback) {
  const char* msg = libvlc_errmsg();
  return msg && *msg ? std::string(msg) : std::string(fallback);
}

}  // namespace

// --- instance ---

namespace {

// libVLC talks about every audio output and decoder it tries (PulseAudio
// missing, ALSA devices, VDPAU): none of it is the user's business. A debug
// build keeps the errors on its console.
void on_vlc_log(void*, int level, const libvlc_log_t*, const char* fmt, va_list args) {
#ifndef NDEBUG
  if (level != LIBVLC_ERROR) return;
  std::fputs(VLC_LOG_PREFIX, stderr);
  std::vfprintf(stderr, fmt, args);
  std::fputc('\n', stderr);
#else
  (void)level;
  (void)fmt;
  (void)args;
#endif
}

// libVLC's per-thread error message exists only while one of its instances
// lives: before the first one and after the last, reading or clearing it
// touches another library's thread slot. Count ours to know.
std::atomic<int> live_instances{0};
}  // namespace

// Balances the increment in create(). unique_ptr runs this only for a non-null handle, so an
// instance that failed to start is never counted down.
void VlcInstance::Deleter::operator()(libvlc_instance_t* p) const {
  libvlc_release(p);
  --live_instances;
}

std::shared_ptr<VlcInstance> VlcInstance::create(const std::vector<std::string>& options) {
  std::vector<const char*> argv;
  argv.reserve(options.size());
  for (const auto& o : options) argv.push_back(o.c_str());
  const char* fallback = "libVLC ne démarre pas (modules absents ou option refusée)";
  // Read before libvlc_new(), since it decides both steps around it. With another instance alive,
  // the slot is cleared so that an old message is not taken for this failure; with none, it is
  // left alone and the fallback is thrown.
  const bool message_slot = live_instances > 0;
  if (message_slot) libvlc_clearerr();
  libvlc_instance_t* h = libvlc_new(int(argv.size()), argv.data());
  if (!h) throw VlcUnavailable(message_slot ? last_error(fallback) : std::string(fallback));
  ++live_instances;
  // Before any player exists, as libVLC asks.
  libvlc_log_set(h, &on_vlc_log, nullptr);
  // The constructor is private, which rules out std::make_shared.
  return std::shared_ptr<VlcInstance>(new VlcInstance(h));
}

std::vector<std::string> player_instance_options() {
  std::vector<std::string> o;
#ifdef __linux__
  o.push_back("--no-xlib");
#endif
  o.push_back("--no-video-title-show");
  o.push_back("--no-fullscreen");
  o.push_back("--no-audio-time-stretch");
  return o;
}

std::shared_ptr<VlcInstance> make_player_instance(const std::vector<std::string>& extra) {
  auto o = player_instance_options();
  o.insert(o.end(), extra.begin(), extra.end());
  return VlcInstance::create(o);
}

// --- equalizer ---

void VlcEqualizer::Deleter::operator()(libvlc_equalizer_t* p) const { libvlc_audio_equalizer_release(p); }

// A null handle does not throw: the setters then return false and the getters NaN, so a caller can
// go on without an equalizer.
VlcEqualizer VlcEqualizer::create() { return VlcEqualizer(libvlc_audio_equalizer_new()); }

unsigned VlcEqualizer::band_count() { return libvlc_audio_equalizer_get_band_count(); }

bool VlcEqualizer::set_preamp(float db) {
  return handle_ && libvlc_audio_equalizer_set_preamp(handle_.get(), db) == 0;
}

// Bands run from 0 to band_count() - 1; libVLC refuses others, which gives false.
bool VlcEqualizer::set_amp_at_index(float db, unsigned band) {
  return handle_ && libvlc_audio_equalizer_set_amp_at_index(handle_.get(), db, band) == 0;
}

// NaN and not 0, which would read as a real setting of 0 dB. It is unequal even to itself: test it
// with std::isnan().
float VlcEqualizer::preamp() const {
  return handle_ ? libvlc_audio_equalizer_get_preamp(handle_.get()) : std::numeric_limits<float>::quiet_NaN();
}

float VlcEqualizer::amp_at_index(unsigned band) const {
  return handle_ ? libvlc_audio_equalizer_get_amp_at_index(handle_.get(), band)
                 : std::numeric_limits<float>::quiet_NaN();
}

// --- media player ---

void VlcPlayer::Deleter::operator()(libvlc_media_player_t* p) const { libvlc_media_player_release(p); }

// If this throws, the destructor does not run and the members built so far release themselves. The
// context must exist before the first event is attached, because callback() uses its pointer from
// then on.
VlcPlayer::VlcPlayer(std::shared_ptr<VlcInstance> instance) : instance_(std::move(instance)) {
  if (!instance_ || !instance_->get()) throw VlcError("pas d'instance libVLC");
  // The instance just checked is alive, so the message slot may be touched here without looking at
  // live_instances.
  libvlc_clearerr();
  handle_.reset(libvlc_media_player_new(instance_->get()));
  if (!handle_) throw VlcError(last_error("libvlc_media_player_new a échoué"));
  context_ = std::make_unique<QObject>();
  context_ptr_ = context_.get();
  libvlc_event_manager_t* em = libvlc_media_player_event_manager(handle_.get());
  // libVLC keeps `this` as a raw pointer, so the player must stay at one address until the events
  // are detached.
  for (const auto& [ours, theirs] : EVENTS) libvlc_event_attach(em, theirs, &VlcPlayer::callback, this);
  attached_ = true;
}

// The order matters: detach so that no new event is posted, stop and release the player, then
// destroy the context and with it the events still queued. The instance goes last, as the first
// member declared.
VlcPlayer::~VlcPlayer() {
  // Detaching waits for a callback that is running, so none outlives us.
  if (attached_) {
    libvlc_event_manager_t* em = libvlc_media_player_event_manager(handle_.get());
    for (const auto& [ours, theirs] : EVENTS) libvlc_event_detach(em, theirs, &VlcPlayer::callback, this);
  }
  libvlc_media_player_stop(handle_.get());
  handle_.reset();
  context_.reset();
}

void VlcPlayer::callback(const libvlc_event_t* event, void* user) {
  // A libVLC thread: copy what we need and leave at once.
  auto* self = static_cast<VlcPlayer*>(user);
  // Known before the end of the media that follows it is.
  if (event->type == libvlc_MediaPlayerEncounteredError) self->failed_ = true;
  for (const auto& [ours, theirs] : EVENTS) {
    if (event->type == theirs) {
      const VlcEvent ev = ours;
      // The event is valid only during this call, so just the translated value travels. `self` is
      // a raw pointer; the context, which dies with the player, ties the queued call to its
      // lifetime.
      post_to_ui(self->context_ptr_, [self, ev] { self->dispatch(ev); });
      return;
    }
  }
}

// An event with no handler, or with an empty one, is ignored. The map is used on the UI thread
// only, so it needs no lock.
void VlcPlayer::dispatch(VlcEvent ev) {
  auto it = handlers_.find(ev);
  if (it == handlers_.end() || !it->second) return;
  // A copy: the handler may replace itself or destroy this player.
  auto fn = it->second;
  // Must stay the last statement: no member may be touched once the handler has run.
  fn();
}

void VlcPlayer::on(VlcEvent ev, std::function<void()> fn) { handlers_[ev] = std::move(fn); }

// libVLC opens the file only when playing, so a missing one does not throw here; it shows later
// through failed().
void VlcPlayer::set_media(const QString& path) {
  libvlc_clearerr();
  libvlc_media_t* m = libvlc_media_new_path(instance_->get(), path.toUtf8().constData());
  if (!m) throw VlcError(last_error("média illisible"));
  libvlc_media_player_set_media(handle_.get(), m);
  libvlc_media_release(m);  // the player keeps its own reference
}

bool VlcPlayer::play() {
  // Cleared before the call: an error may arrive from a libVLC thread as soon as playback starts,
  // and clearing afterwards could erase it.
  failed_ = false;  // a new attempt
  return libvlc_media_player_play(handle_.get()) == 0;
}
// set_pause and not libvlc_media_player_pause(), which toggles: a second call here leaves the
// player paused.
void VlcPlayer::pause() { libvlc_media_player_set_pause(handle_.get(), 1); }
void VlcPlayer::stop() { libvlc_media_player_stop(handle_.get()); }
int64_t VlcPlayer::length() const { return libvlc_media_player_get_length(handle_.get()); }
int64_t VlcPlayer::time() const { return libvlc_media_player_get_time(handle_.get()); }
void VlcPlayer::set_time(int64_t ms) { libvlc_media_player_set_time(handle_.get(), ms); }
// From 0 to 1 over the length: 0.5 in a four-minute song is 2:00.
void VlcPlayer::set_position(float fraction) { libvlc_media_player_set_position(handle_.get(), fraction); }
bool VlcPlayer::decoded_anything() const {
  // libVLC adds a reference for the caller, so the release below is needed whether or not the
  // counters could be read.
  libvlc_media_t* m = libvlc_media_player_get_media(handle_.get());
  if (!m) return false;
  libvlc_media_stats_t stats{};
  const bool counted = libvlc_media_get_stats(m, &stats);
  libvlc_media_release(m);
  return !counted || stats.i_decoded_video > 0 || stats.i_decoded_audio > 0;
}

bool VlcPlayer::is_playing() const { return libvlc_media_player_is_playing(handle_.get()) != 0; }

VlcState VlcPlayer::state() const {
  switch (libvlc_media_player_get_state(handle_.get())) {
    case libvlc_Opening:
      return VlcState::Opening;
    case libvlc_Buffering:
      return VlcState::Buffering;
    case libvlc_Playing:
      return VlcState::Playing;
    case libvlc_Paused:
      return VlcState::Paused;
    case libvlc_Stopped:
      return VlcState::Stopped;
    case libvlc_Ended:
      return VlcState::Ended;
    case libvlc_Error:
      return VlcState::Error;
    // Covers libVLC's own idle state and any value not listed above.
    default:
      return VlcState::NothingSpecial;
  }
}

// After set_volume(80) is refused, volume_set_ is 80 all the same, and a listener installed later
// hears 80.
bool VlcPlayer::set_volume(int percent) {
  // Refused while libVLC has no output yet; the wish holds all the same.
  const bool done = libvlc_audio_set_volume(handle_.get(), percent) == 0;
  volume_set_ = percent;
  if (volume_listener_) volume_listener_(volume_set_, mute_set_);
  return done;
}
// An output of our own applies what was set, and libVLC's callback output
// never reports it back.
int VlcPlayer::volume() const {
  return volume_listener_ ? volume_set_ : libvlc_audio_get_volume(handle_.get());
}
void VlcPlayer::set_mute(bool on) {
  libvlc_audio_set_mute(handle_.get(), on ? 1 : 0);
  mute_set_ = on;
  if (volume_listener_) volume_listener_(volume_set_, mute_set_);
}
// The new listener is called at once with the remembered pair, 100 and unmuted if nothing was set.
// An empty function removes it, and volume() and mute() then ask libVLC again.
void VlcPlayer::on_volume_change(std::function<void(int, bool)> fn) {
  volume_listener_ = std::move(fn);
  if (volume_listener_) volume_listener_(volume_set_, mute_set_);
}
bool VlcPlayer::mute() const {
  // libVLC answers -1 when the mute state is unknown; that counts as not muted.
  return volume_listener_ ? mute_set_ : libvlc_audio_get_mute(handle_.get()) == 1;
}
bool VlcPlayer::set_rate(float rate) { return libvlc_media_player_set_rate(handle_.get(), rate) == 0; }
float VlcPlayer::rate() const { return libvlc_media_player_get_rate(handle_.get()); }

bool VlcPlayer::set_equalizer(const VlcEqualizer* eq) {
  return libvlc_media_player_set_equalizer(handle_.get(), eq ? eq->get() : nullptr) == 0;
}

void VlcPlayer::set_xwindow(uint32_t window) { libvlc_media_player_set_xwindow(handle_.get(), window); }

void VlcPlayer::set_video_input(bool mouse, bool keys) {
  libvlc_video_set_mouse_input(handle_.get(), mouse ? 1 : 0);
  libvlc_video_set_key_input(handle_.get(), keys ? 1 : 0);
}

void VlcPlayer::set_overlay_text(const QString& text, int size_px) {
  libvlc_media_player_t* p = handle_.get();
  if (text.isEmpty()) {
    // Only the filter is switched off; the old string may stay in libVLC, which is why
    // overlay_text() tests Enable first.
    libvlc_video_set_marquee_int(p, libvlc_marquee_Enable, 0);
    return;
  }
  // The text goes first: enabling starts the filter with what it holds.
  libvlc_video_set_marquee_string(p, libvlc_marquee_Text, text.toUtf8().constData());
  libvlc_video_set_marquee_int(p, libvlc_marquee_Position, 8);  // bottom, centred
  libvlc_video_set_marquee_int(p, libvlc_marquee_Y, 24);
  libvlc_video_set_marquee_int(p, libvlc_marquee_Size, std::max(0, size_px));
  libvlc_video_set_marquee_int(p, libvlc_marquee_Color, 0xFFFFFF);
  libvlc_video_set_marquee_int(p, libvlc_marquee_Opacity, 255);
  // Zero keeps the text up until it is replaced or disabled.
  libvlc_video_set_marquee_int(p, libvlc_marquee_Timeout, 0);
  libvlc_video_set_marquee_int(p, libvlc_marquee_Enable, 1);
}

QString VlcPlayer::overlay_text() const {
  libvlc_media_player_t* p = handle_.get();
  if (!libvlc_video_get_marquee_int(p, libvlc_marquee_Enable)) return {};
  char* text = libvlc_video_get_marquee_string(p, libvlc_marquee_Text);
  QString out = text ? QString::fromUtf8(text) : QString();
  // The string was allocated for the caller; freeing null is harmless.
  libvlc_free(text);
  return out;
}
