#include "app/app.h"

void App::_build_settings() { _new_page(QStringLiteral("settings")); }
