#pragma once
#include <QFrame>

#include "app/guard.h"

class AudioSettings;

class AppContext;

// The collapsible audio strip of the footer: the two volumes, the equalizer,
// the pitch and the status line of the last adjustment. It edits the
// shared audio settings; the shell shows and hides it.
class AudioPanel : public QFrame {
  Q_OBJECT
 public:
  // What it works with, each owned elsewhere; of() takes them from the
  // program's context.
  struct Services {
    AudioSettings& audio;
    Guard guard;  // runs event handlers with the window's dialogs
    static Services of(AppContext& ctx);
  };
  explicit AudioPanel(const Services& services, QWidget* parent = nullptr);

 signals:
  // "✕ Fermer" was pressed.
  void close_requested();

 private:
  AudioSettings& audio_;
  Guard guard_;

  void change_key(int delta);
  void reset_key();
  void reset_audio();
};
