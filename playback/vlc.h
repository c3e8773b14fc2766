#pragma once
// A small RAII layer over libVLC 3. Creating things can fail and throws
// VlcError (VlcUnavailable when the library itself cannot start); the
// playback controls return their result instead, since callers mostly
// ignore it. Everything here is called from the UI thread.
#include <QObject>
#include <QPointer>
#include <QString>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

struct libvlc_instance_t;
struct libvlc_media_player_t;
struct libvlc_equalizer_t;
struct libvlc_event_t;

class VlcError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// libVLC cannot start at all: plug-ins missing, options refused.
class VlcUnavailable : public VlcError {
 public:
  using VlcError::VlcError;
};

// What a debug build puts before each libVLC error it prints; release builds
// print none of libVLC's messages.
inline constexpr const char* VLC_LOG_PREFIX = "libVLC: ";

class VlcInstance {
 public:
  // Throws VlcUnavailable.
  static std::shared_ptr<VlcInstance> create(const std::vector<std::string>& options);
  libvlc_instance_t* get() const { return handle_.get(); }

 private:
  struct Deleter {
    void operator()(libvlc_instance_t* p) const;
  };
  explicit VlcInstance(libvlc_instance_t* h) : handle_(h) {}
  std::unique_ptr<libvlc_instance_t, Deleter> handle_;
};

// Options of the program's one instance: no title over the video, no
// full screen of libVLC's own, and no audio time-stretch, so that a rate
// change moves the key (the pitch control) instead of only the tempo.
std::vector<std::string> player_instance_options();

// The instance the player uses: player_instance_options() followed by
// `extra` (tests add dummy or file outputs). Throws VlcUnavailable.
std::shared_ptr<VlcInstance> make_player_instance(const std::vector<std::string>& extra = {});

// A 10-band equalizer, flat when made. Empty (false) when libVLC gave none.
class VlcEqualizer {
 public:
  static VlcEqualizer create();
  explicit operator bool() const { return bool(handle_); }
  libvlc_equalizer_t* get() const { return handle_.get(); }

  static unsigned band_count();
  bool set_preamp(float db);
  bool set_amp_at_index(float db, unsigned band);
  float preamp() const;
  float amp_at_index(unsigned band) const;  // NaN for a band that does not exist
  void release() { handle_.reset(); }

 private:
  struct Deleter {
    void operator()(libvlc_equalizer_t* p) const;
  };
  explicit VlcEqualizer(libvlc_equalizer_t* h) : handle_(h) {}
  std::unique_ptr<libvlc_equalizer_t, Deleter> handle_;
};

enum class VlcState { NothingSpecial, Opening, Buffering, Playing, Paused, Stopped, Ended, Error };
enum class VlcEvent { Playing, Paused, Stopped, EndReached, EncounteredError, LengthChanged };

// One media player. Events arrive on libVLC's threads; they are handed to
// the UI event loop and handlers run there, never inside libVLC's callback
// (libVLC is not re-entrant). Handlers queued when the player is destroyed
// are dropped.
class VlcPlayer {
 public:
  // Throws VlcError.
  explicit VlcPlayer(std::shared_ptr<VlcInstance> instance);
  ~VlcPlayer();
  VlcPlayer(const VlcPlayer&) = delete;
  VlcPlayer& operator=(const VlcPlayer&) = delete;

  libvlc_media_player_t* get() const { return handle_.get(); }
  const std::shared_ptr<VlcInstance>& instance() const { return instance_; }

  // Throws VlcError when the media cannot be made.
  void set_media(const QString& path);

  bool play();
  void pause();  // pauses only; play() resumes
  void stop();
  int64_t length() const;  // ms, -1 when unknown
  int64_t time() const;    // ms, -1 when unknown
  void set_time(int64_t ms);
  void set_position(float fraction);
  VlcState state() const;
  bool is_playing() const;
  // libVLC gave up on the media since the last play(); the end of the
  // media it reports then is no end of a song.
  bool failed() const { return failed_; }
  // Whether libVLC decoded any picture or sound of the media: a file it
  // opens but finds nothing to play in (random bytes, a cut-off head) ends
  // at once with none, and without an error. True when libVLC keeps no
  // count.
  bool decoded_anything() const;

  bool set_volume(int percent);
  // What the sound plays at: -1 when libVLC has no audio output yet; what
  // was set when an output of our own plays it (on_volume_change).
  int volume() const;
  void set_mute(bool on);
  bool mute() const;
  // `fn` hears every volume and mute set through here, with both values:
  // an output of our own that plays the sound applies them itself, since
  // libVLC forgets what was set before its output starts.
  void on_volume_change(std::function<void(int percent, bool mute)> fn);
  bool set_rate(float rate);
  float rate() const;
  // Copies the equalizer's settings; the equalizer may be released right
  // after. nullptr removes the equalizer.
  bool set_equalizer(const VlcEqualizer* eq);

  void set_xwindow(uint32_t window);
  void set_video_input(bool mouse, bool keys);
  // A line of text over the video (libVLC's marquee), at the bottom, in
  // libVLC's own size for the video's height unless `size_px` says; an
  // empty text takes it away. overlay_text() is what libVLC shows now.
  void set_overlay_text(const QString& text, int size_px = 0);
  QString overlay_text() const;

  // `fn` runs on the UI thread after each `ev`; replaces an earlier handler.
  void on(VlcEvent ev, std::function<void()> fn);

 private:
  struct Deleter {
    void operator()(libvlc_media_player_t* p) const;
  };
  static void callback(const libvlc_event_t* event, void* self);
  void dispatch(VlcEvent ev);

  std::shared_ptr<VlcInstance> instance_;
  std::unique_ptr<libvlc_media_player_t, Deleter> handle_;
  std::unique_ptr<QObject> context_;  // queued events die with it
  QPointer<QObject> context_ptr_;     // copied from libVLC's threads
  std::map<VlcEvent, std::function<void()>> handlers_;
  std::function<void(int, bool)> volume_listener_;
  int volume_set_ = 100;
  bool mute_set_ = false;
  bool attached_ = false;
  std::atomic<bool> failed_{false};  // set on libVLC's threads
};
