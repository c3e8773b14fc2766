#pragma once
#include <functional>

class Dialogs;

// Runs an event handler body. A member data file that cannot be written
// shows one error box and ends the action; any other failure ends the
// action and is logged. The UI loop carries on in both cases.
void run_guarded(Dialogs& dialogs, const std::function<void()>& body);

// run_guarded with one window's dialogs, for the handlers of its pages.
class Guard {
 public:
  explicit Guard(Dialogs& dialogs) : dialogs_(&dialogs) {}
  void operator()(const std::function<void()>& body) const { run_guarded(*dialogs_, body); }
  // The message boxes of that window.
  Dialogs& dialogs() const { return *dialogs_; }

 private:
  Dialogs* dialogs_;
};
