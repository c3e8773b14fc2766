#pragma once
#include <QDialog>

#include "app/guard.h"

class Party;

class AppContext;
class QLabel;
class QPushButton;

// "📶  Wifi": how phones reach this machine. Its addresses on the local
// network, the guests' port, whether guests are on and how many phones
// were heard from in the last minute. The phones are counted again every
// second; the rest is read when it opens and when guests are switched.
// Deletes itself when closed.
class WifiDialog : public QDialog {
  Q_OBJECT
 public:
  // What it works with, each owned elsewhere; of() takes them from the
  // program's context.
  struct Services {
    Party& party;
    Guard guard;  // runs event handlers with the window's dialogs
    static Services of(AppContext& ctx);
  };
  explicit WifiDialog(const Services& services, QWidget* parent = nullptr);

 private:
  void refresh();
  void refresh_phones();

  Party& party_;
  Guard guard_;
  QLabel* state_ = nullptr;
  QLabel* addresses_ = nullptr;
  QLabel* port_ = nullptr;
  QLabel* phones_ = nullptr;
  QPushButton* toggle_ = nullptr;
};
