#include "app/app.h"

void App::_build_favorites() { _new_page(QStringLiteral("favorites")); }
void App::_refresh_favorites() {}
