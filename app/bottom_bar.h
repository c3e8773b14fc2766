#pragma once
#include <QElapsedTimer>
#include <QFrame>
#include <QList>
#include <QString>

#include "app/guard.h"

class AppContext;
class AudioSettings;
class Catalogue;
class NowPlaying;
class Party;
class Shell;

class ItemCanvas;
class QLabel;

// The control strip along the bottom of the window: page navigation, the
// general volume steps and indicator, the voice mode, "Lancer", "Suivant",
// the mute, and the shortcuts to the settings, the member dialog and the
// audio panel. Every button's frame, icon canvas and label are named
// "bar_<key>", "bar_<key>_cv" and "bar_<key>_lbl" (keys: the five page keys,
// vol_down, vol, vol_up, vocal, lancer, suivant, muet, reglages, compte,
// audio); the bar itself is "bottom_bar".
class BottomBar : public QFrame {
  Q_OBJECT
 public:
  // What it works with, each owned elsewhere; of() takes them from the
  // program's context.
  struct Services {
    const Catalogue& catalogue;
    AudioSettings& audio;
    NowPlaying& now_playing;
    Party& party;
    Shell& shell;
    Guard guard;  // runs event handlers with the window's dialogs
    static Services of(AppContext& ctx);
  };
  explicit BottomBar(const Services& services, QWidget* parent = nullptr);

 signals:
  // "Audio" was pressed: the shell shows or hides the audio panel.
  void audio_panel_requested();

 private:
  struct NavButton {
    QString key;
    ItemCanvas* cv;
    QLabel* lbl;
  };

  void color_nav(const NavButton& b, const QString& color);
  void color_for_page(const QString& key);  // answers the shell's page requests
  void update_vol_icon();
  void update_mute_icon();
  void volume_down();
  void volume_up();
  void toggle_vocal();
  void launch_selection();
  void play_next();
  void toggle_mute();

  const Catalogue& catalogue_;
  AudioSettings& audio_;
  NowPlaying& now_playing_;
  Party& party_;
  Shell& shell_;
  Guard guard_;
  QList<NavButton> nav_;          // the five navigation buttons, in bar order
  ItemCanvas* vol_cv_ = nullptr;  // volume indicator: icon tagged "vi"...
  QLabel* vol_lbl_ = nullptr;     // ...and its label
  ItemCanvas* vocal_cv_ = nullptr;
  ItemCanvas* mute_cv_ = nullptr;
  bool vocal_mode_ = false;  // "Lancer" plays the sung voice
  // When "Suivant" last launched the queue's head: the second click of a
  // double click is not a step through the catalogue.
  QElapsedTimer queue_launched_;
};
