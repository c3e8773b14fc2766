#pragma once
#include <SDL_mixer.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <random>
#include <thread>

class QSettings;
class QTimer;

// Music between singers: the host's own files (mp3, ogg, flac, wav) from one
// folder and its subfolders, shuffled, through SDL_mixer's music, beside the
// sound effects. It fades in START_DELAY_MS after a song ends unless a song
// launches first, and fades out (FADE_OUT_MS) when one launches; it never
// plays while a song does, whoever launched it. Off by default; the folder,
// the volume and the switch are kept in the program's settings.
class BreakMusic : public QObject {
  Q_OBJECT
 public:
  static constexpr int START_DELAY_MS = 3000;
  static constexpr int FADE_IN_MS = 2000;
  static constexpr int FADE_OUT_MS = 1000;
  static constexpr int DEFAULT_VOLUME = 60;  // percent
  // While the music plays, how often it makes sure no song plays.
  static constexpr int WATCH_MS = 200;
  // Files in a row that SDL_mixer cannot open before the folder is given up.
  static constexpr int MAX_TRIES = 50;

  // `mixer_open`: SDL_mixer is open (the sound effects opened it); without
  // it nothing plays. `song_playing`: a song plays now.
  BreakMusic(QSettings& settings, bool mixer_open, std::function<bool()> song_playing, unsigned seed);
  ~BreakMusic() override;
  BreakMusic(const BreakMusic&) = delete;
  BreakMusic& operator=(const BreakMusic&) = delete;

  bool on() const { return on_; }
  void set_on(bool on);
  const QString& folder() const { return folder_; }
  // Reads the folder's list in the background: nothing here waits for it.
  void set_folder(const QString& folder);
  int volume() const { return volume_; }
  void set_volume(int percent);  // 0..100

  // What the night tells it.
  void song_ended();
  void song_launching();
  // "⏭": the next track, now.
  void skip();

  // The folder's tracks, in the order they play; empty while it is read.
  const QStringList& tracks() const { return tracks_; }
  bool listing() const { return listing_; }
  // The file playing now (empty when none).
  const QString& track() const { return track_; }
  bool playing() const;
  // One line for the page, in French: what plays, or what is wrong.
  QString status() const;

 signals:
  void changed();

 private:
  enum class Folder { none, reading, ready, missing, unreadable, no_audio, none_readable };
  void list(const QString& folder);
  void listed(unsigned generation, Folder state, QStringList files);
  void start_tracks(bool fade_in);
  void fade_out();
  // The music stopped (its end, a fade-out, a halt): the next track, when wanted.
  Q_INVOKABLE void finished();
  void watch();
  void free_music();

  QSettings& settings_;
  bool mixer_open_;
  std::function<bool()> song_playing_;
  std::mt19937 rng_;
  bool on_ = false;
  QString folder_;
  int volume_ = DEFAULT_VOLUME;

  Folder state_ = Folder::none;
  QStringList tracks_;
  qsizetype next_ = 0;  // the next track to try
  QString track_;
  Mix_Music* music_ = nullptr;
  bool wanted_ = false;  // between songs: the tracks follow each other
  bool listing_ = false;
  QTimer* start_timer_ = nullptr;
  QTimer* watch_timer_ = nullptr;

  unsigned generation_ = 0;  // of the folder's list being read
  std::atomic<bool> cancel_{false};
  std::thread reader_;
};
