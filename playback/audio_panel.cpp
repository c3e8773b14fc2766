#include "app/app.h"
void App::_build_audio_bar() {}
