// The shell's audio entry points, kept for the pages that still reach the
// audio through App; each one hands over to the context's Playback.
#include "app/app.h"
#include "playback/playback.h"

void App::_set_audio_status(const QString& text) { ctx().audio_status.set(text); }
void App::_ensure_vlc_instance() { ctx().playback().ensure_instance(); }
bool App::_get_vlc_active() const { return ctx_->playback().active(); }
void App::_on_vol_general(int) { ctx().playback().on_vol_general(); }
void App::_on_vol_micro(int) { ctx().playback().on_vol_micro(); }
void App::_on_eq_bass(int) { _apply_vlc_eq(); }
void App::_on_eq_mid(int) { _apply_vlc_eq(); }
void App::_on_eq_treble(int) { _apply_vlc_eq(); }
void App::_apply_vlc_eq() { ctx().playback().apply_eq(); }
void App::_apply_pitch() { ctx().playback().apply_pitch(); }
