#pragma once
#include <QElapsedTimer>
#include <QFrame>
#include <QList>
#include <QString>

#include "app/context.h"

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
  explicit BottomBar(AppContext& ctx, QWidget* parent = nullptr);

 signals:
  // "Audio" was pressed: the shell shows or hides the audio panel.
  void audio_panel_requested();

 private:
  struct NavButton {
    QString key;
    ItemCanvas* cv;
    QLabel* lbl;
  };

  void _color_nav(const NavButton& b, const QString& color);
  void _color_for_page(const QString& key);  // answers the context's page requests
  void _update_vol_icon();
  void _update_mute_icon();
  void _vol_down();
  void _vol_up();
  void _toggle_vocal();
  void _lancer_sel();
  void _suivant();
  void _toggle_mute();

  AppContext& ctx_;
  QList<NavButton> _nav;          // the five navigation buttons, in bar order
  ItemCanvas* _vol_cv = nullptr;  // volume indicator: icon tagged "vi"...
  QLabel* _vol_lbl = nullptr;     // ...and its label
  ItemCanvas* _vocal_cv = nullptr;
  ItemCanvas* _mute_cv = nullptr;
  bool _vocal_mode = false;  // "Lancer" plays the sung voice
  // When "Suivant" last launched the queue's head: the second click of a
  // double click is not a step through the catalogue.
  QElapsedTimer queue_launched_;
};
