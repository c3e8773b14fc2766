#include "app/context.h"

#include <QSettings>
#include <QTimer>
#include <algorithm>
#include <chrono>

#include "app/guard.h"
#include "app/party.h"
#include "app/qt_dialogs.h"
#include "app/shell.h"
#include "catalogue/catalogue.h"
#include "catalogue/now_playing.h"
#include "catalogue/song_filter.h"
#include "core/break_music.h"
#include "core/random_source.h"
#include "core/sound_mgr.h"
#include "covers/covers.h"
#include "members/data_mgr.h"
#include "playback/audio_settings.h"
#include "playback/playback.h"
#include "playback/video_library.h"

AppContext::AppContext(QWidget* window, AppOptions options)
    : QObject(nullptr),
      window_(window),
      opts_(std::move(options)),
      catalogue_(opts_.catalogue ? *opts_.catalogue : Catalogue::builtin()) {
  rng_.seed(opts_.seed ? *opts_.seed : unsigned(std::chrono::steady_clock::now().time_since_epoch().count()));
  shell_ = std::make_unique<Shell>();
  // In this order: member store, sound effects, cover fetcher.
  const std::filesystem::path data = opts_.data_file.empty() ? DataMgr::DATA_FILE() : opts_.data_file;
  members_ = opts_.pw_iterations > 0 ? std::make_unique<DataMgr>(data, opts_.pw_iterations)
                                     : std::make_unique<DataMgr>(data);
  sounds_ = std::make_unique<SoundMgr>(opts_.sound_ok, opts_.sound_dir);
  if (opts_.images_ok)
    covers_ = std::make_unique<Covers>(opts_.covers ? *opts_.covers : CoversConfig::from_env());
  audio_ = std::make_unique<AudioSettings>();
  playback_ = std::make_unique<Playback>(*audio_, opts_.vlc_options);
  now_playing_ = std::make_unique<NowPlaying>();
  now_playing_->put_on_wheel(catalogue_.random_sample(rng_));
  search_ = std::make_unique<SongSearch>();
  settings_ = opts_.settings_file.empty()
                  ? std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                                QStringLiteral("VOXARIA"), QStringLiteral("VOXARIA"))
                  : std::make_unique<QSettings>(QString::fromStdString(opts_.settings_file.string()),
                                                QSettings::IniFormat);
  videos_ = std::make_unique<VideoLibrary>(catalogue_, *settings_);
  restore_mic_input();
  party_ = std::make_unique<Party>(Party::Services{catalogue_, *members_, *audio_, *videos_, *shell_,
                                                   [this]() -> Dialogs& { return dialogs(); }},
                                   Party::Options{opts_.queue_file, opts_.guest_host, opts_.guest_port});
  break_music_ = std::make_unique<BreakMusic>(
      *settings_, sounds_->mixer_open(), [this] { return playback_->active(); }, unsigned(rng_()));
}

AppContext::~AppContext() = default;

void AppContext::restore_mic_input() {
  static const QString key = QStringLiteral("microphone/input");
  audio_->mic_notice.observe(this, [this](const QString& msg) { shell_->notify(msg); });
  const QString saved = settings_->value(key).toString();
  if (!saved.isEmpty()) {
    const std::vector<std::string> inputs = Playback::microphone_inputs();
    if (std::find(inputs.begin(), inputs.end(), saved.toStdString()) != inputs.end()) {
      audio_->mic_input.set(saved);
    } else {
      // Said once the window shows: it answers the shell's notifications then.
      QTimer::singleShot(0, this, [this, saved] {
        audio_->mic_notice.set(
            QStringLiteral("Micro « %1 » introuvable : entrée micro « Aucune »").arg(saved));
      });
    }
  }
  audio_->mic_input.observe(this, [this](const QString& name) {
    settings_->setValue(key, name);
    settings_->sync();
  });
}

Dialogs& AppContext::dialogs() {
  if (opts_.dialogs) return *opts_.dialogs;
  if (!qt_dialogs_) qt_dialogs_ = std::make_unique<QtDialogs>(window_);
  return *qt_dialogs_;
}

RandomSource AppContext::random_source() {
  return {
      [this](int low, int high) { return std::uniform_int_distribution<int>(low, high)(rng_); },
      [this](double low, double high) { return std::uniform_real_distribution<double>(low, high)(rng_); },
  };
}

void AppContext::guard(const std::function<void()>& body) { run_guarded(dialogs(), body); }

Guard AppContext::guard() { return Guard(dialogs()); }
