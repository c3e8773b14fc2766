#include "app/app.h"

void App::_build_songs() { _new_page(QStringLiteral("songs")); }
void App::_do_search() {}
