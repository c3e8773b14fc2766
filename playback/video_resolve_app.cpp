// The player page's side of the video file resolution: the context's
// dialogs and video folder, and the progress window of a long search.
#include "catalogue/catalogue.h"
#include "core/dialogs.h"
#include "playback/player_page.h"
#include "playback/resolve_progress.h"
#include "playback/video_library.h"
#include "playback/video_resolve.h"

std::optional<QString> PlayerPage::find_video_asking(const Song& song, Version version) {
  // A NAS walk can take seconds: past a moment, a window shows the search
  // and lets the user give up on it.
  const TreeSearch search = [this](const QString& folder, const QString& filename,
                                   const FolderFilter& accept) {
    ResolveProgress progress(window_, filename);
    return find_in_tree(folder, filename, progress.callback(), accept);
  };
  return resolve_video_path(catalogue_, guard_.dialogs(), videos_.folder.get(),
                            {song.piste, song.title, song.album, version.voix(), version.ext()}, search);
}
