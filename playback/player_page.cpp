#include "app/app.h"

void App::_build_player() { _new_page(QStringLiteral("player")); }

void App::_launch(int, const QString&, const QString&, const QString&, const QString&, const QString&) {}
