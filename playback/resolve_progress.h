#pragma once
#include <QDialog>
#include <QElapsedTimer>
#include <QString>
#include <string_view>

#include "playback/video_resolve.h"

class QLabel;
class QPushButton;

// The window of a long video search. The search runs on the UI thread; this
// window appears once it has run for `show_after_ms`, keeps itself (and the
// rest of the program) repainting while the search goes on, and its
// "Annuler" button, Escape or its close button cancel the search.
class ResolveProgress : public QDialog {
  Q_OBJECT
 public:
  static constexpr int SHOW_AFTER_MS = 300;
  // How often the window repaints while the search runs.
  static constexpr int REPAINT_MS = 30;

  ResolveProgress(QWidget* parent, const QString& filename, int show_after_ms = SHOW_AFTER_MS);

  // The search's progress callback; the clock starts at its first call.
  // False once the user cancelled.
  bool step(std::string_view folder);
  SearchProgress callback() {
    return [this](std::string_view folder) { return step(folder); };
  }

  bool cancelled() const { return cancelled_; }
  bool was_shown() const { return shown_; }
  QLabel* title_label() const { return title_; }
  QLabel* folder_label() const { return folder_; }
  QPushButton* cancel_button() const { return cancel_; }

 public slots:
  void reject() override;

 private:
  void show_folder(std::string_view folder);

  QLabel* title_ = nullptr;
  QLabel* folder_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QElapsedTimer clock_;
  qint64 last_repaint_ = 0;
  int show_after_ms_;
  bool shown_ = false;
  bool cancelled_ = false;
};
