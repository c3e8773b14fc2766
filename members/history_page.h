#pragma once
#include <QWidget>

class DataMgr;

class AppContext;
class QFrame;

// The history page ("page_history"): the current member's last songs,
// newest first, under the counter of every song they have sung. The list is
// rebuilt from the member store each time the page is shown, and when the
// member changes while it is on screen.
class HistoryPage : public QWidget {
  Q_OBJECT
 public:
  // What it works with, each owned elsewhere; of() takes them from the
  // program's context.
  struct Services {
    DataMgr& members;
    static Services of(AppContext& ctx);
  };
  explicit HistoryPage(const Services& services, QWidget* parent = nullptr);

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  void refresh_history();

  DataMgr& members_;
  QFrame* hist_f_ = nullptr;  // the list area
};
