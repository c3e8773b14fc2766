/*
 * Turns a song's number, album, voice and extension into a path. resolve_video_path() relies on
 * locate_video_path(), which tries the expected places and then walks the tree; the user is asked
 * only when that finds nothing and was not cancelled. find_in_tree() drives the walk with its own
 * stack, while list_folder() reads one folder at a time. list_folder() has two forms, one on POSIX
 * calls and one on std::filesystem, and both report through the same Listing values. Paths are
 * cleaned as text, without touching the disk.
 */
#include "playback/video_resolve.h"

#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <string>
#include <vector>

#if defined(_WIN32) && !defined(VOXARIA_PORTABLE_WALK)
// Windows always takes the std::filesystem walk; defining the macro in the build selects it on
// other systems too.
#define VOXARIA_PORTABLE_WALK 1
#endif

#ifdef VOXARIA_PORTABLE_WALK
#include <filesystem>
#include <system_error>
#else
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#endif

QString video_folder_name(const Catalogue& cat, const QString& album) {
  if (auto folder = cat.folder_for(album)) return *folder;
  return album.toLower();
}

QString video_file_name(int piste, const QString& ext) {
  return QStringLiteral("VIDEO_TS_%1.%2").arg(piste).arg(ext);
}

namespace {

bool is_ascii_letter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// Drops "." parts and folds "name/.." pairs; ".." stays at the start of a
// relative path and goes away at the root of an absolute one.
QStringList fold_parts(const QString& rest, QChar sep, bool absolute) {
  QStringList out;
  for (const QString& part : rest.split(sep, Qt::SkipEmptyParts)) {
    if (part == u".") continue;
    if (part == u"..") {
      // A relative "a/../../b" goes through [a], [], [..] and ends as [.., b]. In an absolute path
      // the second ".." has nothing to remove and is dropped, which leaves [b].
      if (!out.isEmpty() && out.last() != u"..")
        out.removeLast();
      else if (!absolute)
        out.append(part);
      continue;
    }
    out.append(part);
  }
  return out;
}

QString normalize_posix(const QString& path) {
  const bool absolute = path.startsWith(u'/');
  const QString joined = fold_parts(path, u'/', absolute).join(u'/');
  // "//a//b/" gives "/a/b", "/" stays "/", and "a/.." leaves nothing and becomes ".".
  const QString out = absolute ? u'/' + joined : joined;
  return out.isEmpty() ? QStringLiteral(".") : out;
}

QString normalize_windows(QString path) {
  // Done first, so that the code below has one separator to look for.
  path.replace(u'/', u'\\');
  // The drive: "C:" or a share "\\server\share", kept as written.
  QString drive;
  bool unc = false;
  if (path.size() >= 2 && path[1] == u':' && is_ascii_letter(path[0])) {
    drive = path.left(2);
  } else if (path.startsWith(QStringLiteral("\\\\")) && (path.size() == 2 || path[2] != u'\\')) {
    // For "\\srv\share\a\..\b" the server ends at 5 and the share at 11: the drive is
    // "\\srv\share", the rest folds to "b", and the result is "\\srv\share\b". With no separator
    // after the server or the share, the whole path is the drive.
    unc = true;
    const qsizetype server_end = path.indexOf(u'\\', 2);
    qsizetype share_end = server_end < 0 ? -1 : path.indexOf(u'\\', server_end + 1);
    if (server_end < 0) share_end = path.size();
    if (share_end < 0) share_end = path.size();
    drive = path.left(share_end);
  }
  const QString rest = path.mid(drive.size());
  const bool rooted = rest.startsWith(u'\\');
  // A share counts as absolute even with nothing after it, so ".." cannot climb above it.
  const QString joined = fold_parts(rest, u'\\', rooted || unc).join(u'\\');
  QString out = drive;
  // "C:a" is relative to the drive's current folder and must not gain a separator; "C:\a" keeps
  // its own. A bare share stays without one.
  if (rooted || (unc && !joined.isEmpty())) out += u'\\';
  out += joined;
  return out.isEmpty() ? QStringLiteral(".") : out;
}

}  // namespace

QString normalize_path(const QString& path, PathStyle style) {
  return style == PathStyle::windows ? normalize_windows(path) : normalize_posix(path);
}

QString join_path(std::initializer_list<QString> parts, PathStyle style) {
  const QChar sep = style == PathStyle::windows ? u'\\' : u'/';
  QString out;
  for (const QString& part : parts) {
    // An empty part adds nothing: "/v", "" and "f.mp4" give "/v/f.mp4". If all are empty, the
    // result is ".".
    if (part.isEmpty()) continue;
    if (!out.isEmpty()) out += sep;
    out += part;
  }
  return normalize_path(out, style);
}

namespace {

// "listed" means read to the end without an accepted match. "unreadable" skips one folder, while
// "found" and "cancelled" end the whole walk.
enum class Listing { found, listed, unreadable, cancelled };

#ifndef VOXARIA_PORTABLE_WALK

using NativeString = std::string;

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using DirPtr = std::unique_ptr<DIR, DirCloser>;

bool is_dot_or_dotdot(const char* n) { return n[0] == '.' && (n[1] == 0 || (n[1] == '.' && n[2] == 0)); }

// The entry's type when the file system does not say it while listing.
unsigned char type_at(int dir_fd, const char* name) {
  struct stat st;
  // The link itself is examined: following it would report a linked folder as DT_DIR, and the walk
  // would enter it. What is neither folder nor link counts as a plain file.
  if (fstatat(dir_fd, name, &st, AT_SYMLINK_NOFOLLOW) != 0) return DT_UNKNOWN;
  if (S_ISDIR(st.st_mode)) return DT_DIR;
  if (S_ISLNK(st.st_mode)) return DT_LNK;
  return DT_REG;
}

bool links_to_folder(int dir_fd, const char* name) {
  struct stat st;
  return fstatat(dir_fd, name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// The walk keeps names in the system's own encoding and converts only for the filter and the
// result, so a name that does not decode cleanly can still be opened.
NativeString to_native(const QString& s) { return QFile::encodeName(s).toStdString(); }
QString from_native(const NativeString& s) { return QFile::decodeName(QByteArray::fromStdString(s)); }

// Reads one folder: whether it holds `name` as anything but a folder (and
// `accepted` takes the folder), else its sub-folders in listing order.
// Sub-folders are opened without following a link, so a folder swapped for
// a link while we walk is not entered either.
Listing list_folder(const std::string& path, bool is_root, const std::string& name,
                    const SearchProgress& progress, const std::function<bool()>& accepted,
                    std::vector<std::string>& subdirs) {
  // Asked before the folder is opened, so a cancelled search does not wait for one more slow
  // folder.
  if (progress && !progress(path)) return Listing::cancelled;
  // Only the root may be a link, since the user may have chosen one as the video folder.
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (is_root ? 0 : O_NOFOLLOW));
  if (fd < 0) return Listing::unreadable;
  // Once this succeeds the stream owns fd, and closedir() closes both. Only on failure is fd still
  // ours to close.
  DirPtr dir(fdopendir(fd));
  if (!dir) {
    ::close(fd);
    return Listing::unreadable;
  }
  int count = 0;
  for (;;) {
    // readdir() returns null both at the end and on an error; only errno tells them apart, so it
    // has to be zero before each call.
    errno = 0;
    const dirent* e = readdir(dir.get());
    if (!e) return errno == 0 ? Listing::listed : Listing::unreadable;
    if (progress && ++count % SEARCH_PROGRESS_EVERY == 0 && !progress(path)) return Listing::cancelled;
    const char* n = e->d_name;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) type = type_at(fd, n);
    if (type == DT_DIR) {
      if (!is_dot_or_dotdot(n)) subdirs.emplace_back(n);
    } else if (std::strcmp(n, name.c_str()) == 0) {
      if (type == DT_LNK && links_to_folder(fd, n)) continue;
      // After a refusal the listing goes on, because the sub-folders are still to be collected.
      if (accepted()) return Listing::found;
    }
  }
}

std::string child_path(const std::string& parent, const std::string& name) {
  std::string out;
  out.reserve(parent.size() + 1 + name.size());
  out = parent;
  // The root "/" already ends with the separator: "/" and "a" give "/a", "/v" and "a" give "/v/a".
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

#else  // VOXARIA_PORTABLE_WALK

namespace fs = std::filesystem;
using NativeString = fs::path;

std::string utf8(const fs::path& p) {
  const std::u8string s = p.u8string();
  return std::string(s.begin(), s.end());
}

Listing list_folder(const fs::path& path, bool is_root, const fs::path& name, const SearchProgress& progress,
                    const std::function<bool()>& accepted, std::vector<fs::path>& subdirs) {
  if (progress && !progress(utf8(path))) return Listing::cancelled;
  std::error_code ec;
  // A linked folder below the root is skipped, even if it became a link after its parent was
  // listed.
  if (!is_root && fs::is_symlink(fs::symlink_status(path, ec))) return Listing::unreadable;
  fs::directory_iterator it(path, ec);
  if (ec) return Listing::unreadable;
  int count = 0;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return Listing::unreadable;
    if (progress && ++count % SEARCH_PROGRESS_EVERY == 0 && !progress(utf8(path))) return Listing::cancelled;
    const fs::directory_entry& e = *it;
    // Kept apart from ec: an entry whose type cannot be read must not end the listing, and simply
    // does not count as a folder.
    std::error_code type_ec;
    const bool link = e.is_symlink(type_ec);
    const bool folder = e.is_directory(type_ec);
    if (folder) {
      // is_directory() follows links, so a linked folder comes here and is neither entered nor
      // taken for the file.
      if (!link) subdirs.push_back(e.path().filename());
    } else if (e.path().filename().native() == name.native() && accepted()) {
      return Listing::found;
    }
  }
  // A failed increment makes the iterator equal to the end, so the loop may have stopped on an
  // error rather than after the last entry.
  if (ec) return Listing::unreadable;
  return Listing::listed;
}

fs::path child_path(const fs::path& parent, const fs::path& name) { return parent / name; }
NativeString to_native(const QString& s) { return fs::path(s.toStdU16String()); }
QString from_native(const NativeString& p) { return QString::fromStdU16String(p.u16string()); }

#endif

}  // namespace

// Undoes the encoding list_folder() used for the callback: UTF-8 in the portable walk, the file
// system's bytes otherwise.
QString search_folder_text(std::string_view folder) {
#ifdef VOXARIA_PORTABLE_WALK
  return QString::fromUtf8(folder.data(), qsizetype(folder.size()));
#else
  return QFile::decodeName(QByteArray(folder.data(), qsizetype(folder.size())));
#endif
}

SearchResult find_in_tree(const QString& root, const QString& filename, const SearchProgress& progress,
                          const FolderFilter& accept) {
  struct Folder {
    NativeString path;
    NativeString leaf;  // its own name
    std::vector<NativeString> subdirs;
    // The next entry of subdirs to enter; equal to its size once the folder is finished.
    std::size_t next = 0;
  };
  const NativeString name = to_native(filename);
  std::vector<Folder> stack;
  // The top's name as typed: "videos" for "./videos/".
  const QString top = normalize_path(root);
  const QChar sep = native_path_style() == PathStyle::windows ? u'\\' : u'/';
  // The root needs a name as well, since the filter may accept the video folder itself:
  // "/mnt/videos/" is cleaned to "/mnt/videos" and gives "videos".
  Folder current{to_native(root), to_native(top.mid(top.lastIndexOf(sep) + 1))};
  bool is_root = true;
  // Asked only of a folder that holds the file, which is rare.
  const std::function<bool()> accepted = [&] { return !accept || accept(from_native(current.leaf)); };
  // Each turn reads current, then picks the next folder from the top of the stack. A root holding
  // a and b, with c inside a, is read as root, a, c, b.
  for (;;) {
    switch (list_folder(current.path, is_root, name, progress, accepted, current.subdirs)) {
      case Listing::found:
        return {join_path({from_native(current.path), filename}), false};
      case Listing::cancelled:
        return {std::nullopt, true};
      case Listing::unreadable:
        break;  // skipped, with the sub-folders it had listed
      case Listing::listed:
        // Only a folder with sub-folders is kept. The moved-from current is not read again before
        // it gets a new value below.
        if (!current.subdirs.empty()) stack.push_back(std::move(current));
        break;
    }
    is_root = false;
    while (!stack.empty() && stack.back().next == stack.back().subdirs.size()) stack.pop_back();
    if (stack.empty()) return {};
    Folder& parent = stack.back();
    // These references point into the stack's top, which stays unchanged until current has been
    // built from them.
    const NativeString& leaf = parent.subdirs[parent.next++];
    current = Folder{child_path(parent.path, leaf), leaf};
  }
}

bool is_album_folder(const QString& folder_name, const QString& base) {
  // Folders copied from another system may spell é decomposed.
  const auto key = [](const QString& s) { return s.normalized(QString::NormalizationForm_C).toCaseFolded(); };
  const QString name = key(folder_name), album = key(base);
  // The whole name has to match: for the base "rock", "Rock" and "ROCK Chanté" pass, "rock live"
  // does not.
  return name == album || name == album + QStringLiteral(" chant\u00e9");
}

std::vector<QString> direct_video_paths(const Catalogue& cat, const QString& video_folder,
                                        const VideoRequest& req) {
  const QString folder = video_folder.trimmed();
  if (folder.isEmpty()) return {};
  const QString filename = video_file_name(req.piste, req.ext);
  const QString base = video_folder_name(cat, req.album);
  // The sung voice lies in a sibling folder; é is precomposed on disk.
  const QString sub = req.voix == u"chante" ? base + QStringLiteral(" chant\u00e9") : base;
  // Where the file should be, then the original voice.
  std::vector<QString> paths{join_path({folder, sub, filename})};
  // For folder "rock", piste 3 and mp4, "chante" gives "rock chanté/VIDEO_TS_3.mp4" and then
  // "rock/VIDEO_TS_3.mp4"; any other voice gives the second alone.
  if (sub != base) paths.push_back(join_path({folder, base, filename}));
  return paths;
}

SearchResult locate_video_path(const Catalogue& cat, const QString& video_folder, const VideoRequest& req,
                               const TreeSearch& search) {
  const QString folder = video_folder.trimmed();
  if (folder.isEmpty()) return {};
  for (const QString& path : direct_video_paths(cat, folder, req))
    if (QFileInfo::exists(path)) return {path, false};

  // Every album folder holds files of the same names: only a folder named
  // after this album (either voice) may give the song, wherever it lies.
  const QString filename = video_file_name(req.piste, req.ext);
  const QString base = video_folder_name(cat, req.album);
  const FolderFilter album_only = [&base](const QString& name) { return is_album_folder(name, base); };
  // The default walk has no progress callback, so it cannot be cancelled. The filter refers to the
  // local base and is valid only during this call.
  return search ? search(folder, filename, album_only) : find_in_tree(folder, filename, {}, album_only);
}

std::optional<QString> resolve_video_path(const Catalogue& cat, Dialogs& dialogs, const QString& video_folder,
                                          const VideoRequest& req, const TreeSearch& search) {
  const QString folder = video_folder.trimmed();
  // Tested here although locate_video_path() does so too: there an empty folder looks like a file
  // not found, and the user would be asked to search by hand instead of to choose a folder.
  if (folder.isEmpty()) {
    dialogs.warning(QStringLiteral("Dossier manquant"),
                    QStringLiteral("Choisissez le dossier des vidéos avec « 📁 Dossier » en haut."));
    return std::nullopt;
  }
  const SearchResult found = locate_video_path(cat, folder, req, search);
  // A cancelled search has no path either, so this comes before the question: a user who gave up
  // is not asked again.
  if (found.cancelled) return std::nullopt;
  if (found.path) return found.path;

  // The song is named: a launch may come from anywhere, a page or the queue.
  const QString filename = video_file_name(req.piste, req.ext);
  if (!dialogs.yes_no(
          QStringLiteral("Introuvable"),
          QStringLiteral("'%1' introuvable pour « %2 ». Rechercher manuellement ?").arg(filename, req.title)))
    return std::nullopt;
  const QString picked = dialogs.choose_file(
      QStringLiteral("Vidéo : ") + req.title,
      {QStringLiteral("Vidéo (*.mp4 *.avi *.mkv)"), QStringLiteral("Tous (*.*)")}, folder);
  if (picked.isEmpty()) return std::nullopt;
  // The pick is taken whatever its name or folder, and only its spelling is normalised, like the
  // paths found by the search.
  return normalize_path(picked);
}
