#include "core/safe_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>

#include "core/huge_pages.h"
#include "core/save_error.h"

namespace fs = std::filesystem;

namespace safe_file {

QString reason_text(int err) {
  switch (err) {
    case EACCES:
    case EPERM:
      return QStringLiteral("Permission refusée");
    case EROFS:
      return QStringLiteral("Système de fichiers en lecture seule");
    case ENOSPC:
      return QStringLiteral("Disque plein");
    case EDQUOT:
      return QStringLiteral("Quota disque dépassé");
    case ENOENT:
      return QStringLiteral("Dossier introuvable");
    case EISDIR:
      return QStringLiteral("Le chemin désigne un dossier");
    case EIO:
      return QStringLiteral("Erreur d'entrée/sortie");
    default:
      return QString::fromLocal8Bit(std::strerror(err));
  }
}

QString path_text(const fs::path& p) { return QFile::decodeName(p.native().c_str()); }

[[noreturn]] void fail(const fs::path& file, int err) { throw SaveError(path_text(file), reason_text(err)); }

namespace {

std::string timestamp_now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
  return buf;
}

}  // namespace

// Moves an unreadable data file to "<name>.corrupt-YYYYMMDD-HHMMSS" (plus
// "-2", "-3"... when taken) without replacing anything already there.
void move_aside(const fs::path& file) {
  // An old version wrote clear-text passwords to a world-readable file: what
  // is kept aside is for the owner only. A symlink's target is not ours to
  // change (the link itself is what moves).
  ::fchmodat(AT_FDCWD, file.c_str(), 0600, AT_SYMLINK_NOFOLLOW);
  const std::string base = file.native() + ".corrupt-" + timestamp_now();
  for (int n = 1;; ++n) {
    const std::string target = n == 1 ? base : base + "-" + std::to_string(n);
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) return;
    const int err = errno;
    if (err == EEXIST) continue;
    if (err == ENOENT) return;  // gone already: nothing left to keep
    if (err == EINVAL) {        // file system without RENAME_NOREPLACE
      std::error_code ec;
      if (fs::exists(target, ec)) continue;
      if (::rename(file.c_str(), target.c_str()) == 0) return;
    }
    fail(file, errno);
  }
}

namespace {

struct Fd {
  int fd = -1;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

// Saves write ".<name>.XXXXXX" (mkstemp's six letters or digits) beside the
// data file, then rename it over the file.
std::string temp_prefix(const fs::path& file) { return "." + file.filename().native() + "."; }

bool is_temp_name(const std::string& name, const std::string& prefix) {
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  return std::all_of(name.begin() + prefix.size(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
  });
}

}  // namespace

// A save killed between its write and its rename leaves its temporary file,
// a whole copy of the document, hashes included. Removes those: our name
// pattern, our own regular files, and no longer locked by a save under way
// (another copy of the program may be saving right now).
void remove_stale_temporaries(const fs::path& file) {
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  const std::string prefix = temp_prefix(file);
  std::unique_ptr<DIR, int (*)(DIR*)> d(::opendir(dir.c_str()), ::closedir);
  if (!d) return;
  while (const dirent* e = ::readdir(d.get())) {
    if (!is_temp_name(e->d_name, prefix)) continue;
    const std::string path = (dir / e->d_name).native();
    Fd f{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
    struct stat st {};
    struct stat now {};
    if (f.fd < 0 || ::fstat(f.fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
    if (::flock(f.fd, LOCK_EX | LOCK_NB) != 0) continue;
    // Still the file we checked, not one made since under the same name.
    if (::lstat(path.c_str(), &now) == 0 && now.st_ino == st.st_ino && now.st_dev == st.st_dev)
      ::unlink(path.c_str());
  }
}

// Reads the data file into `out`. Only a regular file is read (a symlink to
// one is followed): a FIFO would block the start, a device such as
// /dev/zero would never end. Nothing past max_bytes is read.
FileState read_data_file(const fs::path& file, Bytes& out, std::size_t max_bytes) {
  struct stat st {};
  // As before: a path that cannot even be looked at counts as no file.
  if (::stat(file.c_str(), &st) != 0) return FileState::Missing;
  // A folder in the file's place is not a damaged file: leave it, saves fail.
  if (S_ISDIR(st.st_mode)) return FileState::Folder;
  if (!S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > max_bytes) return FileState::Unreadable;
  // Non-blocking: should a FIFO take the file's place meanwhile, the open
  // returns at once and fstat tells.
  Fd in{::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC)};
  if (in.fd < 0 || ::fstat(in.fd, &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > max_bytes)
    return FileState::Unreadable;
  // One byte past the limit tells a file that grew meanwhile. The buffer is
  // not cleared first: the read fills it.
  const std::size_t room = max_bytes + 1;
  std::size_t size = std::min<std::size_t>(std::size_t(st.st_size) + 1, room);
  auto buf = std::make_unique_for_overwrite<char[]>(size);
  advise_huge_pages(buf.get(), size);
  std::size_t done = 0;
  for (;;) {
    if (done == size) {
      if (size == room) return FileState::Unreadable;
      const std::size_t bigger = std::min(size * 2, room);
      auto grown = std::make_unique_for_overwrite<char[]>(bigger);
      advise_huge_pages(grown.get(), bigger);
      std::memcpy(grown.get(), buf.get(), done);
      buf = std::move(grown);
      size = bigger;
    }
    const ssize_t n = ::read(in.fd, buf.get() + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return FileState::Unreadable;
    if (n == 0) break;
    done += std::size_t(n);
  }
  out = {std::move(buf), done};
  return FileState::Read;
}

// Writes `bytes` to a new owner-only file in the folder of `file`, flushes it
// to disk and renames it over `file`: a crash leaves the old or the new file.
void write_atomically(const fs::path& file, const std::string& bytes) {
  const fs::path dir = file.has_parent_path() ? file.parent_path() : fs::path(".");
  std::string tmp = (dir / (temp_prefix(file) + "XXXXXX")).native();
  Fd out{::mkostemp(tmp.data(), O_CLOEXEC)};
  if (out.fd < 0) fail(file, errno);
  // Held until the file is closed, or its process dies: tells a save under
  // way from one a crash left behind (remove_stale_temporaries).
  ::flock(out.fd, LOCK_EX | LOCK_NB);
  auto abandon = [&](int err) {
    ::close(out.fd);
    out.fd = -1;
    ::unlink(tmp.c_str());
    fail(file, err);
  };
  if (::fchmod(out.fd, 0600) != 0) abandon(errno);
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(out.fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      abandon(errno);
    }
    done += size_t(n);
  }
  if (::fsync(out.fd) != 0) abandon(errno);
  const int fd = out.fd;
  out.fd = -1;
  if (::close(fd) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    fail(file, err);
  }
  if (::rename(tmp.c_str(), file.c_str()) != 0) {
    const int err = errno;
    ::unlink(tmp.c_str());
    fail(file, err);
  }
  // Makes the rename itself durable; the new file is in place either way.
  Fd d{::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)};
  if (d.fd >= 0) ::fsync(d.fd);
}

}  // namespace safe_file
