#pragma once
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalogue/version.h"
#include "core/save_error.h"

// The night's queue of singers and their songs. No widgets.
//
// Play order. Every entry holds an arrival key (its place in arrival
// order) and a round (its turn in the rotation). In arrival order the queue
// is sorted by key; in rotation by (round, key). A new entry's round is one
// past its singer's last waiting round (before any song is sung: the number
// of the singer's songs waiting before it), and never below the round of
// the last song taken, and past the round of the singer's last song sung,
// so that a newcomer joins the rotation where it stands and nobody sings
// twice in a round. Within a round, singers keep one order from round to
// round: the order in which each first joined the night (a newcomer joins
// the end of the current round). A song taken to be sung changes no other
// round: the queue plays exactly as it was shown. A song removed unsung no
// longer counts: its singer's later songs come a round closer.
//
// "Passer" (the singer is not there yet): the entry goes right behind the
// next entry of another singer that would play, with the singer's own songs
// in between (a singer's songs keep their order); it keeps its round unless
// that entry is in a later one (the last of a round passed goes to the next).
// Passed a second time, it goes to the end of its round. Absent singers keep
// every song and their place, and are passed over until they are back.
//
// The song being sung stays in the file, marked as playing, until it ends or
// another launch replaces it: after a crash it is back at the head. A song
// whose video could not be played stays in the queue, marked, and is passed
// over until the host gives it a file or removes it.
//
// The host's moves. ↑ puts an entry right before the one shown above it: it
// takes that entry's place in arrival order and, in rotation, its round too,
// so the two swap places in the order shown and nothing else moves. Two songs
// of the same singer swap their keys and rounds instead, so that a singer's
// songs keep their turns in order. ↓ is ↑ on the entry below. Rotation
// cannot be derived from arrival alone once the host has moved a song across
// a round, which is why the rounds are stored (in the file too): a move
// survives later additions, departures, a switch of order and a restart.
//
// Singers are one person whatever the case, the spaces around the name, the
// invisible characters in it and the way its accents are written: "Léa",
// "léa " and "Lé\u200Ba" share the per-singer limit and the rotation.
//
// Phones share the queue fairly too: a guest's song carries the address of
// the phone that sent it, and an address has at most max_per_phone() songs
// waiting. The host may block an address for the night: its songs leave the
// queue and it adds no more.
//
// Every change is written to the queue file (crash-safe, owner-only, as the
// member file) by one writer thread: the state is copied under the lock and
// written outside it, so that readers never wait on the disk, and a burst
// of changes is written once, as it ends. A save that fails does not undo
// the change: it stays in memory and goes out with the next save that
// succeeds; until one does, every change returns the SaveError in its
// result for the caller to show. A damaged file is moved aside at the first
// save, never overwritten.
//
// Thread-safe: every operation takes an internal lock. The change callback
// and the listeners run after each change, outside the lock, on the thread
// that made it.
class SingerQueue {
 public:
  enum class Order { arrival, rotation };
  enum class Source { host, guest };
  // waiting: plays in its turn; playing: being sung (not in entries());
  // missing / unreadable: its video could not be played, passed over.
  enum class State { waiting, playing, missing, unreadable };

  struct Entry {
    std::uint64_t id = 0;  // unique, increasing, never reused
    QString singer;        // trimmed, as typed
    int song = 0;          // catalogue id
    Version version;
    Source source = Source::host;
    QString guest;    // the phone's id when the source is a guest
    QDateTime added;  // UTC
    State state = State::waiting;
    QString file;         // the video the host picked for it; empty: found as every launch finds it
    QString address;      // the phone's network address when the source is a guest
    int passes = 0;       // how often "Passer" moved it: 0, 1, 2 (more count as 2)
    bool absent = false;  // its singer is away: passed over until back
    int key = 0;          // the key remembered for its singer and song

    bool operator==(const Entry&) const = default;
  };

  struct Added {
    std::uint64_t id = 0;  // 0 when refused
    int position = 0;      // 1-based, in the order of the moment
    QString refusal;       // French, for the user
    std::optional<SaveError> save_error;
    bool ok() const { return id != 0; }
  };
  struct Changed {
    bool changed = false;  // false: nothing to do, nothing saved
    std::optional<SaveError> save_error;
  };
  struct Taken {
    std::optional<Entry> entry;
    std::optional<SaveError> save_error;
  };

  static constexpr int MAX_ENTRIES = 200;
  static constexpr int MAX_PER_SINGER = 3;
  static constexpr int MAX_PER_PHONE = 3;
  static constexpr int NAME_MAX_CHARS = 30;
  // Remembered keys (singer × song), the oldest forgotten beyond this.
  static constexpr int MAX_KEYS = 2000;
  static constexpr int KEY_MIN = -6;
  static constexpr int KEY_MAX = 6;
  // A larger file is not ours: treated as damaged, unread.
  static constexpr std::size_t MAX_FILE_BYTES = std::size_t(4) << 20;

  // "queue.json" in the application's data folder.
  static std::filesystem::path default_path();

  // Loads `file` (a missing one is an empty queue).
  explicit SingerQueue(std::filesystem::path file = default_path(), int max_per_singer = MAX_PER_SINGER);

  ~SingerQueue();
  SingerQueue(const SingerQueue&) = delete;
  SingerQueue& operator=(const SingerQueue&) = delete;

  // Why `singer` cannot be a singer's name, or an empty text when it can.
  static QString name_refusal(const QString& singer);
  // The name as it is kept: without the spaces and invisible characters
  // around it.
  static QString clean_name(const QString& singer);

  Added add(const QString& singer, int song, Version version, Source source = Source::host,
            const QString& guest = {}, const QString& address = {});
  Changed remove(std::uint64_t id);
  Changed move_up(std::uint64_t id);
  Changed move_down(std::uint64_t id);
  Changed clear();
  // The head of the queue in the current order leaves it (marked entries
  // are passed over).
  Taken take_next();

  // "Passer": the entry goes behind the next singer's entry, or, passed
  // before, to the end of its round. Unchanged when there is nowhere to go.
  Changed pass(std::uint64_t id);
  // The singer (compared as the queue compares singers) is away, or back.
  Changed set_absent(const QString& singer, bool absent);
  bool absent(const QString& singer) const;

  // The key (semitones) `singer` last sang `song` in; 0 when none is
  // remembered.
  int remembered_key(const QString& singer, int song) const;
  // Remembers it, newest last (0 forgets it). A key out of range or a name
  // that is refused changes nothing.
  Changed remember_key(const QString& singer, int song, int key);

  // How long a song's video lasts, once a launch or a look at its file has
  // read it; kept in the file for later nights. A figure out of range
  // changes nothing.
  static constexpr std::int64_t SONG_MS_MIN = 1000;
  static constexpr std::int64_t SONG_MS_MAX = std::int64_t(3) * 3600 * 1000;
  static constexpr int MAX_DURATIONS = 4000;
  Changed set_duration(int song, Version version, std::int64_t ms);
  std::optional<std::int64_t> duration(int song, Version version) const;

  // Waiting times. Each entry that will play waits for the songs before it
  // (what is left of the one being sung, then each whole song: its
  // duration, DEFAULT_SONG_MS while unknown) and for the countdown between
  // two singers. Marked entries and those of absent singers play at no
  // known time: nothing. The song being sung counts from its start(), as
  // if it had played without a pause.
  static constexpr std::int64_t DEFAULT_SONG_MS = 4 * 60 * 1000;
  struct Timed {
    std::vector<Entry> entries;                        // in play order
    std::vector<std::optional<std::int64_t>> wait_ms;  // one per entry
  };
  Timed entries_with_waits(std::chrono::milliseconds countdown) const;
  // "~12 min"; "< 1 min" under a minute.
  static QString wait_text(std::int64_t ms);

  // The first entry in play order that is not marked and whose singer is
  // not absent.
  std::optional<Entry> next_waiting() const;
  // The entry starts to be sung: it leaves the waiting list (its turn is
  // taken, as take_next's) but stays in the file, marked as playing, until
  // finish_playing(). A song that was playing is finished first.
  Changed start(std::uint64_t id);
  // The song being sung ended, or another launch replaced it.
  Changed finish_playing();
  std::optional<Entry> playing() const;
  // Marks an entry whose video could not be played (missing or unreadable);
  // a playing one goes back to its place in the list, marked.
  Changed mark(std::uint64_t id, State state);
  // The host's own pick of the video: the entry waits again and plays it.
  Changed set_file(std::uint64_t id, const QString& file);
  // Every entry marked `state` waits again (a new video folder may hold them).
  Changed unmark_all(State state);
  // Puts back the entry that remove() took last, in its place, while
  // nothing else was removed since.
  Changed restore(std::uint64_t id);
  Changed set_order(Order order);
  Order order() const;

  // The limit for later additions (1 to MAX_ENTRIES); entries already
  // waiting stay. The host's choice is kept in the file; the constructor's
  // value holds until there is one.
  Changed set_max_per_singer(int max);
  int max_per_singer() const;
  // The same for the songs of one phone address.
  Changed set_max_per_phone(int max);
  int max_per_phone() const;

  // Every waiting song sent from `address` leaves the queue, and the
  // address adds nothing more tonight (the block is kept in the file, for
  // 12 hours).
  Changed block_address(const QString& address);
  bool blocked(const QString& address) const;

  std::vector<Entry> entries() const;  // in play order
  int size() const;
  // 1-based place in play order; 0 when the id is not waiting.
  int position_of(std::uint64_t id) const;
  // Each singer with a waiting song and their count, in the order of their
  // first song; named as in that song.
  std::vector<std::pair<QString, int>> waiting_per_singer() const;

  // The night's latest singers, newest first, each once (whatever the case),
  // at most RECENT_MAX: the names the host is offered when adding a song.
  // Clearing the queue keeps them; they go with the file.
  static constexpr int RECENT_MAX = 10;
  QStringList recent_singers() const;

  // Runs after every change (outside the lock, on the changing thread).
  void set_on_change(std::function<void()> on_change);
  // More listeners of the changes, called as the change callback is. A
  // listener removed is no longer running when remove_listener returns.
  int add_listener(std::function<void()> listener);
  void remove_listener(int id);

  // Waits until every change made so far is on disk (or failed to be);
  // the error of the last save, if it failed.
  std::optional<SaveError> flush();

  // Counts the changes: a reader that saw one revision knows, by asking
  // again, whether it must read the queue again. It moves once a change is
  // visible, before the change callback runs.
  std::uint64_t revision() const;

  const std::filesystem::path& path() const { return file_; }

 private:
  struct Item {
    Entry entry;
    QString singer_key;
    std::int64_t key = 0;
    int round = 0;
    // Its place within the round in rotation: its singer's join order,
    // unless the host moved it.
    std::int64_t slot = 0;
  };
  struct Singer {
    std::int64_t joined = 0;  // the order in which singers first queued
    int sung_round = -1;      // the round of their last song sung
    bool absent = false;
  };
  struct RememberedKey {
    QString singer;  // the singer's key
    int song = 0;
    int key = 0;
  };

  // Indexes into items_, in play order.
  std::vector<int> ordered_locked() const;
  int count_of_locked(const QString& singer_key) const;
  int index_of_locked(std::uint64_t id) const;
  void erase_locked(int index, bool sung);
  int next_round_locked(const QString& singer_key) const;
  std::int64_t join_locked(const QString& singer_key);
  int playing_index_locked() const;
  bool absent_locked(const QString& singer_key) const;
  // Waiting, and its singer here: what a launch may take.
  bool playable_locked(const Item& item) const;
  Entry entry_locked(const Item& item) const;
  void finish_playing_locked();
  Changed move(std::uint64_t id, int step);
  int count_of_address_locked(const QString& address) const;
  bool blocked_locked(const QString& address) const;
  // Hands a copy of the state to the writer; the error of the last save
  // if it failed (the file is behind).
  std::optional<SaveError> save_locked();
  void write_loop();
  struct Snapshot;  // what the file holds, copied for the writer
  static std::string serialize(const Snapshot& state);
  void load();
  void notify();
  // `name` first among the recent singers.
  void remember_locked(const QString& name);

  mutable std::mutex mutex_;
  const std::filesystem::path file_;
  std::vector<Item> items_;  // in no particular order
  Order order_ = Order::arrival;
  int max_per_singer_;
  bool per_singer_saved_ = false;  // the host chose the limit: it goes in the file
  std::uint64_t next_id_ = 1;
  std::int64_t next_key_ = 0;
  // The round of the last song taken: a newcomer joins the rotation there.
  int round_ = 0;
  // The file on disk could not be read: it is moved aside before the first
  // save instead of being overwritten.
  bool unreadable_on_disk_ = false;
  std::function<void()> on_change_;
  std::uint64_t revision_ = 0;
  QStringList recent_;
  std::unordered_map<QString, Singer> singers_;
  std::int64_t next_join_ = 0;
  // What remove() took last, for restore().
  std::optional<Item> removed_;
  int max_per_phone_ = MAX_PER_PHONE;
  bool per_phone_saved_ = false;
  std::vector<std::pair<QString, QDateTime>> blocked_;  // address, since (UTC)
  std::vector<RememberedKey> keys_;                     // oldest first
  using PairKey = std::pair<int, QString>;              // song, singer's key
  struct PairHash {
    std::size_t operator()(const PairKey& k) const noexcept {
      return qHash(k.second) ^ (std::size_t(k.first) * 0x9E3779B97F4A7C15ULL);
    }
  };
  std::unordered_map<PairKey, int, PairHash> key_of_;  // the same, by pair
  static PairKey pair_key(const QString& singer_key, int song) { return {song, singer_key}; }
  std::unordered_map<int, std::int64_t> durations_;  // song × 4 + version: ms
  std::chrono::steady_clock::time_point playing_since_{};
  int absent_singers_ = 0;  // how many singers are absent: none, no look-ups
  void index_keys_locked();

  std::mutex listeners_mutex_;  // held while listeners run
  std::vector<std::pair<int, std::function<void()>>> listeners_;
  int next_listener_ = 1;

  // The writer: the newest state not yet written (older ones merged away).
  std::mutex write_mutex_;
  std::condition_variable write_cv_;
  std::unique_ptr<Snapshot> pending_;
  std::uint64_t queued_ = 0;   // states handed to the writer
  std::uint64_t written_ = 0;  // of which written (or failed)
  bool write_stop_ = false;
  bool damaged_on_disk_ = false;  // a damaged file that could not be moved aside yet
  std::optional<SaveError> last_failure_;
  std::thread writer_;
};
