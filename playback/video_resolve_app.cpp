#include "app/app.h"
#include "playback/resolve_progress.h"
#include "playback/video_resolve.h"

QString App::_folder_name(const QString& album) const { return video_folder_name(cat, album); }

std::optional<QString> App::_resolve_video_path(int piste, const QString& title, const QString& album,
                                                const QString& voix, const QString& ext) {
  // A NAS walk can take seconds: past a moment, a window shows the search
  // and lets the user give up on it.
  const TreeSearch search = [this](const QString& folder, const QString& filename,
                                   const FolderFilter& accept) {
    ResolveProgress progress(root, filename);
    return find_in_tree(folder, filename, progress.callback(), accept);
  };
  return resolve_video_path(cat, dialogs(), video_folder.get(), {piste, title, album, voix, ext}, search);
}
