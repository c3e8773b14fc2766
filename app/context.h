#pragma once
#include <QObject>
#include <functional>
#include <memory>
#include <random>

#include "app/guard.h"
#include "app/options.h"

class AudioSettings;
class BreakMusic;
class Catalogue;
class Covers;
class DataMgr;
class Dialogs;
class NowPlaying;
class Party;
class Playback;
class QSettings;
class QtDialogs;
class QWidget;
class Shell;
class SoundMgr;
class VideoLibrary;
struct RandomSource;
struct SongSearch;

// The services the pages share, each the one owner of its state: pages take
// the context in their constructor and reach each other only through these
// services and their signals.
class AppContext : public QObject {
  Q_OBJECT
 public:
  // `window` is the main window: the parent of the message boxes.
  explicit AppContext(QWidget* window, AppOptions options = {});
  ~AppContext() override;

  QWidget* window() const { return window_; }
  const AppOptions& options() const { return opts_; }

  const Catalogue& catalogue() const { return catalogue_; }
  DataMgr& members() { return *members_; }    // the member store
  SoundMgr& sounds() { return *sounds_; }     // sound effects, silent when audio cannot start
  Covers* covers() { return covers_.get(); }  // null without image support
  Dialogs& dialogs();
  AudioSettings& audio() { return *audio_; }   // what the user adjusts of the sound
  Playback& playback() { return *playback_; }  // libVLC and the player of the moment
  NowPlaying& now_playing() { return *now_playing_; }
  SongSearch& search() { return *search_; }  // the songs page's search, shared with the header
  VideoLibrary& videos() { return *videos_; }
  Party& party() { return *party_; }  // what plays, the queue, the guests
  Shell& shell() { return *shell_; }  // what pages ask of the window
  // The music between singers.
  BreakMusic& break_music() { return *break_music_; }
  QSettings& settings() { return *settings_; }
  // Uniform draws for the wheel and the level strip.
  RandomSource random_source();
  std::mt19937& rng() { return rng_; }

  // Runs an event handler body (run_guarded with this window's dialogs).
  void guard(const std::function<void()>& body);
  // The same, handed to a page.
  Guard guard();

 private:
  // The microphone input kept in the settings file, when it is still there.
  void restore_mic_input();
  QWidget* window_;
  AppOptions opts_;
  const Catalogue& catalogue_;
  std::mt19937 rng_;
  // Destroyed from the last up: the night first (its phones reach the queue
  // from other threads), the player before the audio values it observes.
  std::unique_ptr<QtDialogs> qt_dialogs_;
  std::unique_ptr<Shell> shell_;
  std::unique_ptr<DataMgr> members_;
  std::unique_ptr<SoundMgr> sounds_;
  std::unique_ptr<Covers> covers_;
  std::unique_ptr<AudioSettings> audio_;
  std::unique_ptr<Playback> playback_;
  std::unique_ptr<NowPlaying> now_playing_;
  std::unique_ptr<SongSearch> search_;
  std::unique_ptr<QSettings> settings_;
  std::unique_ptr<VideoLibrary> videos_;
  std::unique_ptr<Party> party_;
  std::unique_ptr<BreakMusic> break_music_;  // before the sound effects' mixer and the player
};
