#include "app/app.h"
void App::_build_bottom_bar() {}
