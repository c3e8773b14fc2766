#pragma once
#include <QString>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

// Crash-safe, owner-only data files: read with limits, written whole beside
// the old one and renamed over it, kept aside when damaged. The member file
// and the singer queue are saved this way. No widgets.
namespace safe_file {

enum class FileState { Missing, Folder, Unreadable, Read };

struct Bytes {
  std::unique_ptr<char[]> data;
  std::size_t size = 0;
  std::string_view view() const { return {data.get(), size}; }
};

// The French words for a failed save's errno.
QString reason_text(int err);
QString path_text(const std::filesystem::path& p);
// Throws SaveError (core/save_error.h) for `file` and `err`.
[[noreturn]] void fail(const std::filesystem::path& file, int err);

// Moves an unreadable file to "<name>.corrupt-YYYYMMDD-HHMMSS" (plus "-2",
// "-3"... when taken), owner-only, replacing nothing. Throws SaveError.
void move_aside(const std::filesystem::path& file);
// Removes the temporary files that killed saves of `file` left behind.
void remove_stale_temporaries(const std::filesystem::path& file);
// Reads a regular file of at most `max_bytes` into `out`.
FileState read_data_file(const std::filesystem::path& file, Bytes& out, std::size_t max_bytes);
// Replaces `file` by `bytes` (mode 0600) so that a crash leaves the old or
// the new file. Throws SaveError; the old file is then untouched.
void write_atomically(const std::filesystem::path& file, const std::string& bytes);

}  // namespace safe_file
