#pragma once
#include <QFrame>

#include "app/guard.h"

class BreakMusic;
class QCheckBox;
class QLabel;
class QPushButton;
class QSlider;

// "Musique d'entracte" on the Soirée page: on or off, the folder, the
// volume, "⏭", and one line of what plays or what is wrong.
class BreakMusicBox : public QFrame {
  Q_OBJECT
 public:
  BreakMusicBox(BreakMusic& music, Guard guard, QWidget* parent);

 private:
  void refresh();
  void choose_folder();

  BreakMusic& music_;
  Guard guard_;
  QCheckBox* on_ = nullptr;
  QPushButton* folder_ = nullptr;
  QSlider* volume_ = nullptr;
  QPushButton* skip_ = nullptr;
  QLabel* status_ = nullptr;
};
