#pragma once
#include <functional>

class Dialogs;

// Runs an event handler body. A member data file that cannot be written
// shows one error box and ends the action; any other failure ends the
// action and is logged. The UI loop carries on in both cases.
void run_guarded(Dialogs& dialogs, const std::function<void()>& body);
