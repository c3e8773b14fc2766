#include "app/app.h"
void App::_refresh_login() {}
