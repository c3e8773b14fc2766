#pragma once
#include <QString>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

#include "catalogue/catalogue.h"
#include "core/dialogs.h"

// Turning a song and a version into the video file to play. No widgets: the
// questions go through Dialogs, and a long search reports through a callback.

// The folder of an album in the video folder: its row of the album-folder
// table, else the album name in lower case.
QString video_folder_name(const Catalogue& cat, const QString& album);

// "VIDEO_TS_{piste}.{ext}"
QString video_file_name(int piste, const QString& ext);

// How paths are spelt: forward slashes, or drive letters, UNC shares and
// backslashes.
enum class PathStyle { posix, windows };
constexpr PathStyle native_path_style() {
#ifdef _WIN32
  return PathStyle::windows;
#else
  return PathStyle::posix;
#endif
}

// Lexical clean-up: repeated separators merged, "." parts dropped, "name/.."
// pairs dropped. Links are not resolved and the path is not made absolute;
// an empty result is ".".
QString normalize_path(const QString& path, PathStyle style = native_path_style());

// The parts joined with the separator of `style`, then normalised.
QString join_path(std::initializer_list<QString> parts, PathStyle style = native_path_style());

// Called when the search enters a folder and every SEARCH_PROGRESS_EVERY
// entries within one, with the folder being read (file-system encoding, UTF-8 where
// the system speaks UTF-16).
// Returning false cancels the search.
using SearchProgress = std::function<bool(std::string_view folder)>;
inline constexpr int SEARCH_PROGRESS_EVERY = 512;

// The folder passed to a SearchProgress, for showing.
QString search_folder_text(std::string_view folder);

struct SearchResult {
  std::optional<QString> path;  // normalised; set when found
  bool cancelled = false;
};

// Whether a folder may hold the file searched for, by the folder's own name
// (the last part of its path).
using FolderFilter = std::function<bool(const QString& folder_name)>;

// Searches the tree under `root` for a file named exactly `filename`:
// `root` first, then each sub-folder depth first, in the order the file
// system lists them. Links to folders are not followed; folders that cannot
// be read are skipped. The first folder holding the name, among those that
// `accept` takes (all when empty), ends the search.
SearchResult find_in_tree(const QString& root, const QString& filename, const SearchProgress& progress = {},
                          const FolderFilter& accept = {});

// How the resolution searches the video folder: the plain walk, or the
// program's walk with its progress window.
using TreeSearch =
    std::function<SearchResult(const QString& root, const QString& filename, const FolderFilter& accept)>;

// Whether `folder_name` is the album folder `base` or its sung-voice twin
// (`base` and " chanté"), whatever the Unicode form and letter case.
bool is_album_folder(const QString& folder_name, const QString& base);

struct VideoRequest {
  int piste = 0;
  QString title;
  QString album;
  QString voix;  // "normal" or "chante"
  QString ext;   // "mp4" or "avi"
};

// Where a launch looks first for the video file of `req` under
// `video_folder`, in its order: the album folder (the sung-voice one for
// "chante"), then the original-voice folder. Names only: nothing is read
// from the disk. Empty without a video folder.
std::vector<QString> direct_video_paths(const Catalogue& cat, const QString& video_folder,
                                        const VideoRequest& req);

// Where the video file for `req` lies under `video_folder`, without asking
// anything: the album folder (the sung-voice one for "chante"), the
// original-voice folder, then a search of the whole video folder for a
// folder of the album's name (either voice). Nothing when it is not found
// or the search was cancelled.
SearchResult locate_video_path(const Catalogue& cat, const QString& video_folder, const VideoRequest& req,
                               const TreeSearch& search = {});

// The video file to play for `req` under `video_folder`: the album folder
// (the sung-voice one for "chante"), the original-voice folder, a search of
// the whole video folder for a folder of the album's name (either voice),
// and last the user's own pick, starting in the video folder. Nothing when
// there is no video folder, or the user declined or cancelled.
std::optional<QString> resolve_video_path(const Catalogue& cat, Dialogs& dialogs, const QString& video_folder,
                                          const VideoRequest& req, const TreeSearch& search = {});
