#pragma once
#include <QObject>
#include <QString>
#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The member store: accounts, history and favourites, held as one JSON
// document and rewritten to the member data file after every change.
// UI thread only; no widgets. The document itself (members/member_doc.h)
// stays inside the store: the pages read the current member through the
// value types below.
class DataMgr : public QObject {
  Q_OBJECT

 public:
  using Result = std::pair<bool, QString>;
  struct Doc;

  // PBKDF2-HMAC-SHA256 iterations for new hashes. Each member keeps the count
  // its hash was made with, so older counts go on verifying.
  static constexpr int PBKDF2_ITERATIONS = 600000;
  // A stored count above this is refused at login rather than computed: near
  // 2^31 the hash alone would hold the window for half an hour.
  static constexpr long long MAX_ITERATIONS = 10000000;
  static constexpr int HISTORY_MAX = 50;
  // Clear-text passwords of the earlier version hashed at each start.
  static constexpr int LEGACY_HASHES_PER_START = 4;
  // A larger data file is not ours: it is treated as unreadable, unread.
  static constexpr std::size_t MAX_FILE_BYTES = std::size_t(64) << 20;
  // New member names: at most this many characters (as the eye counts them).
  static constexpr int NAME_MAX_CHARS = 30;

  // "voxaria_data.json" in the user's home folder.
  static std::filesystem::path DATA_FILE();

  // Starts empty, then loads `file`. `iterations` is the count for new
  // hashes (tests use a small one).
  explicit DataMgr(std::filesystem::path file = DATA_FILE(), int iterations = PBKDF2_ITERATIONS);
  ~DataMgr();

  // Every change is saved at once. A save that fails throws SaveError
  // (core/save_error.h); the change stays in memory and goes out with the
  // next save that succeeds.
  // A name with control or bidirectional characters, or longer than
  // NAME_MAX_CHARS, is refused; names stored before that rule keep working.
  Result create(const QString& user, const QString& pw, const QString& av = QStringLiteral("🎤"));
  Result login(const QString& user, const QString& pw);
  void logout();
  // The current member's name; empty for nobody.
  QString me() const;
  void add_history(int sid, const QString& title, const QString& artist, const QString& mode);
  // The same for the member named `name` (whatever the case and the
  // accents), logged in or not; false when no member has that name.
  bool add_history_for(const QString& name, int sid, const QString& title, const QString& artist,
                       const QString& mode);
  // One name however it is cased or accented: "Éloïse" is "eloise".
  static QString name_key(const QString& name);
  bool fav_toggle(int sid);
  bool is_fav(int sid) const;

  // The current member's lists, read safely: a member written by another
  // program may hold anything, and members of the wrong type read as their
  // defaults. Nobody logged in reads as empty.
  struct HistoryEntry {
    int id = 0;
    QString title, artist, mode, date;
  };
  std::vector<HistoryEntry> history() const;  // entries that are objects, newest first
  std::vector<int> favorites() const;         // the integer ids, in order
  long long songs_sung() const;

  // Why `name` cannot be a new member's name, or an empty text when it can.
  static QString name_refusal(const QString& name);
  // Control characters, line breaks and bidirectional controls or marks.
  static bool forbidden_in_name(uint code_point);

  // The document exactly as the file holds it.
  std::string serialize() const;
  const std::filesystem::path& path() const { return file_; }

  // The whole document (members/member_doc.h). Only the operations above
  // change it.
  const Doc& doc() const { return *doc_; }

 signals:
  // Someone logged in or out, or the current member's data changed (the
  // history and favourites, and a singer's history written by name): the
  // pages showing the account refresh. Sent even when the save failed: the
  // change stays in memory.
  void member_changed();

 private:
  void load();
  void save();
  void save_and_announce();
  void convert_legacy_passwords();

  std::unique_ptr<Doc> doc_;
  std::filesystem::path file_;
  int iterations_;
  // The file on disk could not be read: it is moved aside before the first
  // save instead of being overwritten.
  bool unreadable_on_disk_ = false;
};
