#pragma once
#include <QFrame>

class AppContext;

// The collapsible audio strip of the footer: the two volumes, the equalizer,
// the pitch and the status line of the last adjustment. It edits the
// context's audio values; the shell shows and hides it.
class AudioPanel : public QFrame {
  Q_OBJECT
 public:
  explicit AudioPanel(AppContext& ctx, QWidget* parent = nullptr);

 signals:
  // "✕ Fermer" was pressed.
  void close_requested();

 private:
  AppContext& ctx_;

  void change_key(int delta);
  void reset_key();
  void reset_audio();
};
