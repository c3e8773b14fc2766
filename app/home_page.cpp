#include "app/app.h"

void App::_build_home() { _new_page(QStringLiteral("home")); }
