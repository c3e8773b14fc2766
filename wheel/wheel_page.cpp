#include "app/app.h"

void App::_build_wheel() { _new_page(QStringLiteral("wheel")); }
