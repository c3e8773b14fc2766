#include "app/app.h"

void App::_build_player() { _new_page(QStringLiteral("player")); }
