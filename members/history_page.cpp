#include "app/app.h"

void App::_build_history() { _new_page(QStringLiteral("history")); }
void App::_refresh_history() {}
