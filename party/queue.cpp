/*
 * Holds the songs waiting to be sung, decides whose turn comes next, and keeps the whole state in
 * a JSON file. items_ is stored in no meaningful order: the order shown and played is worked out
 * on demand from each item's key (arrival), round and slot (rotation). A public change takes
 * mutex_, edits items_ and its companion tables, hands a full copy to save_locked(), and calls
 * notify() once the lock is released. Methods ending in _locked expect the caller to hold mutex_.
 * The disk is written by one background thread under write_mutex_, which is taken after mutex_ and
 * never before it.
 */
#include "party/queue.h"

#include <QFile>
#include <QStandardPaths>
#include <algorithm>
#include <climits>
#include <nlohmann/json.hpp>
#include <numeric>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "core/json_reader.h"
#include "core/safe_file.h"
#include "members/data_mgr.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace {

// load() refuses a file carrying another number and has it moved aside at the next save, so
// raising this gives up the queues already on disk. A file with no number is still read.
constexpr int FILE_VERSION = 1;
// Far beyond any night's rounds; keeps a hostile file's numbers harmless.
constexpr long long MAX_ROUND = 1 << 20;

// Counted after composition, so a plain "é" has no mark left to count. A letter may carry two more
// marks that do not compose; the third is refused.
constexpr int MAX_MARKS_PER_CHAR = 2;
// A block holds for one night.
constexpr qint64 BLOCK_SECONDS = 12 * 3600;

// Unicode's default-ignorable code points: drawn as nothing (zero-width
// spaces and joiners, fillers, variation selectors, tags…).
bool ignorable(char32_t c) {
  // A point listed here vanishes from the singer key, so adding one merges names that differed
  // only by it. The keys under "singers" in the file are read back as they were saved, not
  // computed again.
  return c == 0x00AD || c == 0x034F || c == 0x061C || c == 0x115F || c == 0x1160 || c == 0x17B4 ||
         c == 0x17B5 || (c >= 0x180B && c <= 0x180F) || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || c == 0x3164 ||
         (c >= 0xFE00 && c <= 0xFE0F) || c == 0xFEFF || c == 0xFFA0 || (c >= 0xFFF0 && c <= 0xFFF8) ||
         (c >= 0x1BCA0 && c <= 0x1BCA3) || (c >= 0x1D173 && c <= 0x1D17A) || (c >= 0xE0000 && c <= 0xE0FFF);
}

// What belongs to the character before it, even at the end of a name: the
// variation selectors of an emoji, the tags of a flag.
bool attached(char32_t c) {
  // These ranges overlap ignorable(), hence the exception at the end of a name: a heart followed
  // by U+FE0F keeps its selector. At the start of a name there is no character for them to belong
  // to, and they are trimmed.
  return (c >= 0xFE00 && c <= 0xFE0F) || (c >= 0xE0020 && c <= 0xE007F) || (c >= 0xE0100 && c <= 0xE01EF);
}

// Trimmed from the ends of a name; the bidirectional controls are not: a
// name holding one is refused, as a member's is.
bool trimmed_away(char32_t c) {
  return QChar::isSpace(c) || (ignorable(c) && !DataMgr::forbidden_in_name(c));
}

// U+2800 is the Braille pattern with no dots: neither a space nor ignorable to Unicode, yet it
// shows as nothing.
bool blank(char32_t c) { return QChar::isSpace(c) || ignorable(c) || c == 0x2800; }

// One person however the name is cased, spaced or composed, and whatever
// invisible characters it holds.
QString singer_key_of(const QString& trimmed) {
  // Expects a name already through clean_name(), since the ends are not trimmed here. Invisible
  // characters go first because one sitting between a letter and its accent would stop the two
  // from composing. "E" followed by U+0301 and a ready-made "é" both end up as the same key.
  QString visible;
  visible.reserve(trimmed.size());
  for (char32_t c : trimmed.toUcs4())
    if (!ignorable(c)) visible.append(QString::fromUcs4(&c, 1));
  return visible.normalized(QString::NormalizationForm_C).toCaseFolded();
}

// The pointer leads into `obj`, which must outlive it. A key present with a JSON null gives a
// pointer to that null, not nullptr.
const Json* member(const Json& obj, const char* key) {
  const auto it = obj.find(key);
  return it == obj.end() ? nullptr : &*it;
}

// Absent and of the wrong kind look the same to the caller: a number where text is due counts as
// no field at all.
const std::string* text_member(const Json& obj, const char* key) {
  const Json* v = member(obj, key);
  return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

QString qt(const std::string& s) { return QString::fromStdString(s); }

// The switch has no default, so that a compiler can warn when a new state is added without a name.
// state_of() must learn the same name, or the state is lost on the next start.
const char* state_name(SingerQueue::State state) {
  switch (state) {
    case SingerQueue::State::playing:
      return "playing";
    case SingerQueue::State::missing:
      return "missing";
    case SingerQueue::State::unreadable:
      return "unreadable";
    case SingerQueue::State::waiting:
      break;
  }
  return "waiting";
}

// The file leaves the state out for waiting entries, so no name means waiting. An unknown name
// does too, which keeps the song in the queue.
SingerQueue::State state_of(const std::string* name) {
  if (!name) return SingerQueue::State::waiting;
  if (*name == "playing") return SingerQueue::State::playing;
  if (*name == "missing") return SingerQueue::State::missing;
  if (*name == "unreadable") return SingerQueue::State::unreadable;
  return SingerQueue::State::waiting;
}

// Far beyond any night's singers; keeps a hostile file's numbers harmless.
constexpr long long MAX_JOIN = 1LL << 40;

}  // namespace

// AppDataLocation is built from the application's name, so that has to be set before this is
// called. encodeName gives the bytes the file system uses, which keeps accents in the folder's
// name intact.
fs::path SingerQueue::default_path() {
  const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  return fs::path(QFile::encodeName(dir).toStdString()) / "queue.json";
}

// The limit given here is only a default: load() replaces it with a saved one, and it is not
// written to the file until set_max_per_singer() is called. No lock is needed yet, and the writer
// thread starts only with the first save.
SingerQueue::SingerQueue(fs::path file, int max_per_singer)
    : file_(std::move(file)), max_per_singer_(std::max(1, max_per_singer)) {
  load();
}

QString SingerQueue::clean_name(const QString& singer) {
  // Not text at all (a lone surrogate): left for name_refusal to refuse.
  if (!singer.isValidUtf16()) return singer.trimmed();
  // Works on whole code points, because tags and many emoji take two UTF-16 units and could
  // otherwise be cut in half. A name made only of trimmed characters ends with begin equal to end,
  // and comes out empty.
  const QList<uint> c = singer.toUcs4();
  qsizetype begin = 0;
  qsizetype end = c.size();
  while (begin < end && trimmed_away(c[begin])) ++begin;
  while (end > begin && trimmed_away(c[end - 1]) && !attached(c[end - 1])) --end;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(c.data()) + begin, end - begin);
}

// Cleans the name itself, so a raw name and a cleaned one get the same answer. It reads no member
// of the queue, and callers run it before taking mutex_. An empty result means the name is
// accepted.
QString SingerQueue::name_refusal(const QString& singer) {
  const QString name = clean_name(singer);
  // all_of is true for an empty list, so the test below also refuses a name of which nothing was
  // left.
  const QList<uint> code_points = name.toUcs4();
  // Fillers and blank signs look like nothing: an empty cell on the host's page.
  if (std::all_of(code_points.begin(), code_points.end(), [](uint c) { return blank(c); }))
    return QStringLiteral("Nom vide");
  // Accents stacked without end spill over the rows around the name.
  int marks = 0;
  for (char32_t c : name.normalized(QString::NormalizationForm_C).toUcs4()) {
    const auto category = QChar::category(c);
    // A character that is not such a mark starts the count again. Spacing marks, such as the vowel
    // signs of Indic scripts, start it again too: they take room of their own and do not pile up.
    marks = category == QChar::Mark_NonSpacing || category == QChar::Mark_Enclosing ? marks + 1 : 0;
    if (marks > MAX_MARKS_PER_CHAR) return QStringLiteral("Trop d’accents sur une lettre");
  }
  // The rules of member names: no control or bidirectional characters, at
  // most 30 characters as the eye counts them.
  static_assert(NAME_MAX_CHARS == DataMgr::NAME_MAX_CHARS);
  return DataMgr::name_refusal(name);
}

// Returns indexes into items_, not ids: they hold only while mutex_ is kept and nothing is erased.
// Songs marked missing or unreadable and those of absent singers stay in the list, so that they
// keep their place; picking the playable ones is up to the caller.
std::vector<int> SingerQueue::ordered_locked() const {
  std::vector<int> order;
  order.reserve(items_.size());
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].entry.state != State::playing) order.push_back(int(i));
  if (order_ == Order::rotation)
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      // The round comes first, then the singer's slot, then arrival. With A at slot 0 holding
      // rounds 0 and 1, and B at slot 1 holding round 0, the order is A, B, A, even if both of A's
      // songs came in before B's.
      return std::tuple(items_[a].round, items_[a].slot, items_[a].key) <
             std::tuple(items_[b].round, items_[b].slot, items_[b].key);
    });
  else
    std::sort(order.begin(), order.end(), [&](int a, int b) { return items_[a].key < items_[b].key; });
  return order;
}

// The song being sung does not count, so a singer on stage can already fill the whole allowance
// again. Missing and unreadable songs do count.
int SingerQueue::count_of_locked(const QString& singer_key) const {
  return int(std::count_if(items_.begin(), items_.end(), [&](const Item& i) {
    return i.singer_key == singer_key && i.entry.state != State::playing;
  }));
}

// absent_singers_ must equal the number of singers_ whose absent flag is set. It spares a lookup
// per song when nobody is away, but if it fell to 0 too early, absent singers would be called.
bool SingerQueue::absent_locked(const QString& singer_key) const {
  if (absent_singers_ == 0) return false;
  const auto s = singers_.find(singer_key);
  return s != singers_.end() && s->second.absent;
}

bool SingerQueue::playable_locked(const Item& item) const {
  return item.entry.state == State::waiting && !absent_locked(item.singer_key);
}

// Absence and the remembered key are filled in on the copy handed out. A change to either thus
// shows on all the songs concerned at the next read, with nothing to update in items_. A key of 0
// stands for none remembered.
SingerQueue::Entry SingerQueue::entry_locked(const Item& item) const {
  Entry e = item.entry;
  e.absent = absent_locked(item.singer_key);
  if (!key_of_.empty()) {
    const auto k = key_of_.find(pair_key(item.singer_key, e.song));
    e.key = k == key_of_.end() ? 0 : k->second;
  }
  return e;
}

void SingerQueue::index_keys_locked() {
  key_of_.clear();
  for (const RememberedKey& k : keys_) key_of_[pair_key(k.singer, k.song)] = k.key;
}

// At most one item is in this state: start() erases the previous one first, and load() turns a
// second one back into a waiting song. -1 when nobody sings.
int SingerQueue::playing_index_locked() const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].entry.state == State::playing) return int(i);
  return -1;
}

// The first call for a singer gives out the next number, and later calls return the same one.
// Songs take it as their slot, so singers come in the same order in each round however late a
// given song was added.
std::int64_t SingerQueue::join_locked(const QString& singer_key) {
  const auto [it, fresh] = singers_.try_emplace(singer_key);
  if (fresh) it->second.joined = next_join_++;
  return it->second.joined;
}

int SingerQueue::count_of_address_locked(const QString& address) const {
  return int(std::count_if(items_.begin(), items_.end(), [&](const Item& i) {
    return i.entry.source == Source::guest && i.entry.address == address;
  }));
}

int SingerQueue::index_of_locked(std::uint64_t id) const {
  for (std::size_t i = 0; i < items_.size(); ++i)
    if (items_[i].entry.id == id) return int(i);
  return -1;
}

// A song leaves in one of three ways: sung, cut short while playing, or withdrawn. Only the
// withdrawn one is kept in removed_, for restore(), and it replaces the one kept before. Later
// indexes shift down by one, so a caller holding several must erase from the end.
void SingerQueue::erase_locked(int index, bool sung) {
  Item gone = std::move(items_[index]);
  items_.erase(items_.begin() + index);
  // A song sung counts for its singer's turns as it did while waiting; one
  // withdrawn no longer does: the singer's later songs come a round closer.
  if (sung) {
    // round_ is the furthest round reached, and next_round_locked() starts from it. Someone
    // arriving late joins the current round instead of passing ahead of everybody with round 0.
    round_ = std::max(round_, gone.round);
    Singer& singer = singers_[gone.singer_key];
    singer.sung_round = std::max(singer.sung_round, gone.round);
    return;
  }
  // A song being sung already took its turn.
  if (gone.entry.state == State::playing) return;
  // With a singer's songs in rounds 2, 3 and 4, withdrawing the one in 3 brings the 4 down to 3.
  // restore() does the exact reverse, so the two must change together.
  for (Item& i : items_)
    if (i.singer_key == gone.singer_key && i.round > gone.round) --i.round;
  removed_ = std::move(gone);
}

// No round is touched here, because start() already counted the song when it began. The song does
// not go to removed_ either, so a finished song cannot be restored.
void SingerQueue::finish_playing_locked() {
  const int index = playing_index_locked();
  if (index >= 0) items_.erase(items_.begin() + index);
}

// Takes the highest round in use plus one rather than a count of songs, since the host's moves can
// leave gaps. With round_ at 3, a singer last heard in round 3 who has a song waiting in round 4
// gets 5, while a newcomer gets 3. A sung_round of -1 means the singer has not sung yet.
int SingerQueue::next_round_locked(const QString& singer_key) const {
  int round = round_;
  if (const auto s = singers_.find(singer_key); s != singers_.end() && s->second.sung_round >= 0)
    round = std::max(round, s->second.sung_round + 1);
  for (const Item& i : items_)
    if (i.singer_key == singer_key && i.entry.state != State::playing) round = std::max(round, i.round + 1);
  return round;
}

SingerQueue::Added SingerQueue::add(const QString& singer, int song, Version version, Source source,
                                    const QString& guest, const QString& address) {
  Added result;
  const QString name = clean_name(singer);
  if (result.refusal = name_refusal(name); !result.refusal.isEmpty()) return result;
  // An address counts only for songs sent by a guest, so the block and the phone limit never apply
  // to what the host adds.
  const bool from_phone = source == Source::guest && !address.isEmpty();
  {
    std::lock_guard lock(mutex_);
    const QString key = singer_key_of(name);
    // The limits are checked under the same lock as the insertion. Two phones adding at once
    // cannot both take the last place.
    if (result.refusal = refusal_locked(name, key, from_phone ? address : QString());
        !result.refusal.isEmpty())
      return result;
    Item item;
    item.entry = {.id = next_id_++,
                  .singer = name,
                  .song = song,
                  .version = version,
                  .source = source,
                  .guest = source == Source::guest ? guest : QString(),
                  .added = QDateTime::currentDateTimeUtc(),
                  .address = source == Source::guest ? address : QString()};
    item.singer_key = key;
    item.key = next_key_++;
    // Must come before the push: with the new song already in items_, the search for the singer's
    // highest round would find it too.
    item.round = next_round_locked(key);
    item.slot = join_locked(key);
    items_.push_back(std::move(item));
    result.id = items_.back().entry.id;
    remember_locked(name);
    const std::vector<int> order = ordered_locked();
    // The new item is the last of items_, but in rotation it may stand well before the end of the
    // order, so its place is looked up. Positions are shown from 1: index 2 in the order gives 3.
    result.position = int(std::find(order.begin(), order.end(), int(items_.size()) - 1) - order.begin()) + 1;
    result.save_error = save_locked();
  }
  // notify() takes mutex_ itself and runs callbacks that may call back into the queue, so the lock
  // above has to be released first. The other changing methods end the same way.
  notify();
  return result;
}

// Returns the first reason found: queue full, singer's limit, blocked phone, phone's limit. An
// empty name skips the singer's check and an empty address the two phone checks.
QString SingerQueue::refusal_locked(const QString& name, const QString& key, const QString& address) const {
  // The song on stage does not use up a place, so items_ may hold MAX_ENTRIES waiting songs plus
  // that one.
  if (int(items_.size()) - (playing_index_locked() >= 0 ? 1 : 0) >= MAX_ENTRIES)
    return QStringLiteral("File pleine (%1 chansons)").arg(MAX_ENTRIES);
  if (!name.isEmpty() && count_of_locked(key) >= max_per_singer_)
    return max_per_singer_ == 1
               ? QStringLiteral("%1 a déjà 1 chanson en attente").arg(name)
               : QStringLiteral("%1 a déjà %2 chansons en attente").arg(name).arg(max_per_singer_);
  if (address.isEmpty()) return {};
  if (blocked_locked(address)) return QStringLiteral("Ce téléphone ne peut plus ajouter de chansons ce soir");
  if (count_of_address_locked(address) >= max_per_phone_)
    return max_per_phone_ == 1
               ? QStringLiteral("Ce téléphone a déjà 1 chanson en attente")
               : QStringLiteral("Ce téléphone a déjà %1 chansons en attente").arg(max_per_phone_);
  return {};
}

// Only tells what add() would answer now and reserves nothing; add() checks again under its own
// lock. An empty name is not an error here: it asks about the queue and the phone before a name
// has been typed.
QString SingerQueue::add_refusal(const QString& singer, const QString& address) const {
  const QString name = clean_name(singer);
  if (!name.isEmpty())
    if (QString refused = name_refusal(name); !refused.isEmpty()) return refused;
  std::lock_guard lock(mutex_);
  return refusal_locked(name, singer_key_of(name), address);
}

SingerQueue::Changed SingerQueue::remove(std::uint64_t id) {
  Changed result;
  {
    std::lock_guard lock(mutex_);
    const int index = index_of_locked(id);
    // An unknown id or the song on stage leaves everything as it was, with no save and no
    // notification. finish_playing() is the way to end a song being sung.
    if (index < 0 || items_[index].entry.state == State::playing) return result;
    erase_locked(index, false);
    result.changed = true;
    result.save_error = save_locked();
  }
  notify();
  return result;
}

SingerQueue::Changed SingerQueue::move_up(std::uint64_t id) { return move(id, -1); }
SingerQueue::Changed SingerQueue::move_down(std::uint64_t id) { return move(id, +1); }

SingerQueue::Changed SingerQueue::move(std::uint64_t id, int step) {
  Changed result;
  {
    std::lock_guard lock(mutex_);
    // A step is one place in the order in force now, so the same click can act differently in
    // rotation and in arrival order. A move past either end changes nothing.
    const std::vector<int> order = ordered_locked();
    const auto at = std::find_if(order.begin(), order.end(), [&](int i) { return items_[i].entry.id == id; });
    if (at == order.end()) return result;
    const long other = long(at - order.begin()) + step;
    if (other < 0 || other >= long(order.size())) return result;
    // ↓ is ↑ on the entry below.
    const int lower = step < 0 ? *at : order[other];
    const int upper = step < 0 ? order[other] : *at;
    Item& a = items_[lower];
    Item& b = items_[upper];
    if (a.singer_key == b.singer_key) {
      // Two songs of one singer simply trade places in both orders. Key, round and slot go
      // together: with only the keys swapped, rotation would still sort the two by their rounds.
      std::swap(a.key, b.key);
      std::swap(a.round, b.round);
      std::swap(a.slot, b.slot);
    } else {
      // `a` goes right before `b` in arrival order; the others keep theirs.
      std::vector<int> arrival(items_.size());
      std::iota(arrival.begin(), arrival.end(), 0);
      std::sort(arrival.begin(), arrival.end(), [&](int x, int y) { return items_[x].key < items_[y].key; });
      arrival.erase(std::find(arrival.begin(), arrival.end(), lower));
      arrival.insert(std::find(arrival.begin(), arrival.end(), upper), lower);
      // Numbering the keys again from 0 makes room between two neighbours without fractions. It
      // covers all of items_, the song being sung included, so no old key is left among the new
      // ones.
      for (std::size_t k = 0; k < arrival.size(); ++k) items_[arrival[k]].key = std::int64_t(k);
      // In rotation `a` takes `b`'s turn; in arrival order it takes its
      // place within the round, so that the move shows in rotation too.
      if (order_ == Order::rotation) a.round = b.round;
      // With round and slot equal, the sort falls to the key, which was just set right below that
      // of `b`. In rotation, an `a` at round 1 slot 0 moved above a `b` at round 0 slot 2 becomes
      // round 0 slot 2 and comes right before it.
      if (a.round == b.round) a.slot = b.slot;
    }
    result.changed = true;
    result.save_error = save_locked();
  }
  notify();
  return result;
}

SingerQueue::Changed SingerQueue::clear() {
  Changed result;
  {
    std::lock_guard lock(mutex_);
    const int playing = playing_index_locked();
    if (int(items_.size()) == (playing >= 0 ? 1 : 0)) return result;
    // The song being sung stays until it ends; the night starts afresh.
    std::erase_if(items_, [](const Item& i) { return i.entry.state != State::playing; });
    // Rounds, join numbers and absences go together, since each only has a meaning within the
    // night. The remembered keys, durations, blocks, recent names and limits are kept.
    round_ = 0;
    singers_.clear();
    absent_singers_ = 0;
    next_join_ = 0;
    removed_.reset();
    // Emptying singers_ also dropped the singer on stage, who is entered again here as the first
    // of the new night.
    for (Item& i : items_) i.slot = join_locked(i.singer_key);
    result.changed = true;
    result.save_error = save_locked();
  }
  notify();
  return result;
}

// Takes the song out of the queue for good and counts its round as sung at once. start() differs
// in that it leaves the song in items_, in the playing state. Songs that cannot be played now are
// stepped over and keep their place.
SingerQueue::Taken SingerQueue::take_next() {
  Taken result;
  {
    std::lock_guard lock(mutex_);
    const std::vector<int> order = ordered_locked();
    const auto head =
        std::find_if(order.begin(), order.end(), [&](int i) { return playable_locked(items_[i]); });
    if (head == order.end()) return result;
    // Copied before the erasure, which moves the item's content away.
    result.entry = entry_locked(items_[*head]);
    erase_locked(*head, true);
    result.save_error = save_locked();
  }
  notify();
  return result;
}

std::optional<SingerQueue::Entry> SingerQueue::next_waiting() const {
  std::lock_guard lock(mutex_);
  for (int i : ordered_locked())
    if (playable_locked(items_[i])) return entry_locked(items_[i]);
  return std::nullopt;
}

// Lets others go ahead of a singer who is not ready. The first pass costs one turn: the song goes
// behind the next playable song of somebody else. From the second pass on, it goes to the end of
// its round.
SingerQueue::Changed SingerQueue::pass(std::uint64_t id) {
  Changed result;
  {
    std::lock_guard lock(mutex_);
    const std::vector<int> order = ordered_locked();
    const auto at = std::find_if(order.begin(), order.end(), [&](int i) { return items_[i].entry.id == id; });
    if (at == order.end()) return result;
    const Item& passed = items_[*at];
    // Where it goes: behind the next singer who would play, or, passed
    // before, behind the last other singer's song of its round.
    auto anchor = order.end();
    for (auto it = at + 1; it != order.end(); ++it) {
      const Item& i = items_[*it];
      if (i.singer_key == passed.singer_key) continue;
      if (passed.entry.passes == 0 && playable_locked(i)) {
        anchor = it;
        break;
      }
      if (passed.entry.passes > 0 && i.round == passed.round) anchor = it;
    }
    // With nobody to let ahead, the song stays put and its count of passes does not rise either.
    if (anchor == order.end()) return result;
    // The singer's songs on the way go with it, in their order.
    std::vector<int> block;
    // In arrival order with A, A, B waiting, passing the first song gives B, A, A. Moving that
    // song alone would put the singer's second song in front of B and cost the singer no turn.
    for (auto it = at; it != anchor; ++it)
      if (items_[*it].singer_key == passed.singer_key) block.push_back(*it);
    Item& behind = items_[*anchor];
    // Right behind `behind` in arrival order, the others keeping theirs…
    std::vector<int> arrival(items_.size());
    std::iota(arrival.begin(), arrival.end(), 0);
    std::sort(arrival.begin(), arrival.end(), [&](int x, int y) { return items_[x].key < items_[y].key; });
    std::erase_if(arrival, [&](int x) { return std::find(block.begin(), block.end(), x) != block.end(); });
    // The anchor belongs to another singer, so removing the block cannot have removed it, and the
    // search finds it.
    arrival.insert(std::find(arrival.begin(), arrival.end(), *anchor) + 1, block.begin(), block.end());
    for (std::size_t k = 0; k < arrival.size(); ++k) items_[arrival[k]].key = std::int64_t(k);
    // …and in rotation, in its round, right after it (slots tie by key).
    bool raised = false;
    for (int b : block) {
      Item& i = items_[b];
      if (order_ == Order::rotation && i.round < behind.round) {
        // Happens when the next playable song is already in a later round. The passed song joins
        // that round and then takes the anchor's slot, so the keys set above place it right
        // behind.
        i.round = behind.round;
        raised = true;
      }
      if (i.round == behind.round) i.slot = behind.slot;
    }
    // Taken into the next round, the singer's later songs keep a round
    // apart from it.
    const auto in_block = [&](const Item& i) {
      return std::any_of(block.begin(), block.end(), [&](int b) { return &items_[b] == &i; });
    };
    // If A's song of round 0 goes behind B's in round 1 and A has another song in round 1, that
    // one moves to 2 and one in round 2 moves to 3. Without this, A would sing twice in round 1.
    // When A has nothing else in that round, no shift is needed.
    if (raised && std::any_of(items_.begin(), items_.end(), [&](const Item& i) {
          return i.singer_key == passed.singer_key && !in_block(i) && i.round == behind.round;
        }))
      for (Item& i : items_)
        if (i.singer_key == passed.singer_key && !in_block(i) && i.entry.state != State::playing &&
            i.round >= behind.round)
          ++i.round;
    Entry& e = items_[*at].entry;
    // Only zero or more than zero matters when choosing the anchor, so the count stops at 2, the
    // same bound stored_entry() applies to the file.
    e.passes = std::min(e.passes + 1, 2);
    result.changed = true;
    result.save_error = save_locked();
  }
  notify();
  return result;
}

// Works for a singer with no song waiting too: the mark then applies to songs added later. An
// unknown singer already counts as present, so marking one present changes nothing and creates no
// record.
SingerQueue::Changed SingerQueue::set_absent(const QString& singer, bool absent) {
  Changed result;
  const QString name = clean_name(singer);
  if (!name_refusal(name).isEmpty()) return result;
  {
    std::lock_guard lock(mutex_);
    const QString key = singer_key_of(name);
    if (absent_locked(key) == absent) return result;
    // The record must be created by join_locked(). Created by singers_[key] on the next line, it
    // would never be given a join number, since a later join would find it already there.
    join_locked(key);
    singers_[key].absent = absent;
    absent_singers_ += absent ? 1 : -1;
    result.changed = true;
    result.save_error = save_locked();
  }
  notify();
  return result;
}

bool SingerQueue::absent(const QString& singer) const {
  const QString key = singer_key_of(clean_name(singer));
  std::lock_guard lock(mutex_);
  return absent_locked(key);
}

int SingerQueue::remembered_key(const QString& singer, int song) const {
  const QString key = singer_key_of(clean_name(singer));
  std::lock_guard lock(mutex_);
  const auto k = key_of_.find(pair_key(key, song));
  return k == key_of_.end() ? 0 : k->second;
}

// keys_ lists the pairs from oldest to newest, and key_of_ is the same set indexed for lookup: the
// two must change together. A key of 0 forgets the pair.
SingerQueue::Changed SingerQueue::remember_key(const QString& singer, int song, int key) {
  Changed result;
  const QString name = clean_name(singer);
  if (key < KEY_MIN || key > KEY_MAX || !name_refusal(name).isEmpty()) return result;
  const QString singer_key = singer_key_of(name);
  {
    std::lock_guard lock(mutex_);
    const auto old = std::find_if(keys_.begin(), keys_.end(), [&](const RememberedKey& k) {
      return k.song == song && k.singer == singer_key;
    });
    if (old == keys_.end() && key == 0) return result;
    // The same key given again still counts as a change unless the pair is already the newest. It
    // moves to the end of keys_, so that what is in use is the last to be dropped.
    if (old != keys_.end() && old->key == key && old + 1 == keys_.end()) return result;
    if (old != keys_.end()) keys_.erase(old);
    if (key != 0) keys_.push_back({singer_key, song, key});
    if (keys_.size() > std::size_t(MAX_KEYS)) {
      // The pair to drop is read from the front of keys_, so the index has to be cleaned before
      // that element is erased.
      key_of_.erase(pair_key(keys_.front().singer, keys_.front().song));
      keys_.erase(keys_.begin());
    }
    if (key != 0)
      key_of_[pair_key(singer_key, song)] = key;
    else
      key_of_.erase(pair_key(singer_key, song));
    result.changed = true;
    result.save_error = save_locked();
  }
  notify();
  return result;
}

// Starts the song the host chose, whatever its place: a missing or unreadable mark or the singer's
// absence does not stop it here. Starting the song already on stage is refused, so its clock is
// not set back to zero.
SingerQueue::Changed SingerQueue::start(std::uint64_t id) {
  Changed result;
  {
    std::lock_guard lock(mutex_);
    int index = index_of_locked(id);
    if (index < 0 || items_[index].entry.state == State::playing) return result;
    finish_playing_locked();
    // Erasing the previous song may have shifted the items after it by one, so the index is looked
    // up again.
    index = index_of_locked(id);
    Item& item = items_[index];
    item.entry.state = State::playing;
    // A steady clock is not moved by a change of the system's time. It has no meaning in another
    // run and is not saved; after a restart the song goes back to waiting.
    playing_since_ = std::chrono::steady_clock::now();
    round_ = std::max(round_, item.round);
    Singer& singer = singers_[item.singer_key];
    singer.sung_round = std::max(singer.sung_round, item.round);
    result.changed = true;
    result.save_error = save_locked();
  }
  notify();
  return result;
}

SingerQueue::Changed SingerQueue::finish_playing() {
  Changed result;
  {
    std::lock_guard lock(mutex_);
    if (playing_index_locked() < 0) return result;
    finish_playing_locked();
    result.changed = true;
    result.save_error = save_locked();
  }
  notify();
  return result;
}

std::optional<SingerQueue::Entry> SingerQueue::playing() const {
  std::lock_guard lock(mutex_);
  const int index = playing_index_locked();
  if (index < 0) return std::nullopt;
  return entry_locked(items_[index]);
}

SingerQueue::Changed SingerQueue::mark(std::uint64_t id, State state) {
  Changed result;
  // The other two states have their own ways in: start() for playing, set_file() and unmark_all()
  // for waiting. Marking the song on stage takes it off the stage and puts it back in the order.
  if (state != State::missing && state != State::unreadable) return result;
  {
    std::lock_guard lock(mutex_);
    const int index = index_of_locked(id);
    if (index < 0 || items_[index].entry.state == state) return result;
    items_[index].entry.state = state;
    result.changed = true;
    result.save_error = save_locked();
  }
  notify();
  return result;
}

SingerQueue::Changed SingerQueue::set_file(std::uint64_t id, const QString& file) {
  Changed result;
  {
    std::lock_guard lock(mutex_);
    const int index = index_of_locked(id);
    if (index < 0 || items_[index].entry.state == State::playing) return result;
    items_[index].entry.file = file;
    // A new file is a fresh chance, so a missing or unreadable mark is lifted and the song can be
    // called again at the place it kept.
    items_[index].entry.state = State::waiting;
    result.changed = true;
    result.save_error = save_locked();
  }
  notify();
  return result;
}

SingerQueue::Changed SingerQueue::unmark_all(State state) {
  Changed result;
  if (state == State::waiting || state == State::playing) return result;
  {
    std::lock_guard lock(mutex_);
    for (Item& i : items_)
      if (i.entry.state == state) {
        i.entry.state = State::waiting;
        result.changed = true;
      }
    // One save and one notification cover the whole batch, and there are none when no song bore
    // the mark.
    if (!result.changed) return result;
    result.save_error = save_locked();
  }
  notify();
  return result;
}

SingerQueue::Changed SingerQueue::restore(std::uint64_t id) {
  Changed result;
  {
    std::lock_guard lock(mutex_);
    // Only the last withdrawn song can come back, and only by its own id: a late undo for an older
    // one changes nothing rather than restoring the wrong song.
    if (!removed_ || removed_->entry.id != id || index_of_locked(id) >= 0) return result;
    Item back = std::move(*removed_);
    removed_.reset();
    // Its singer's later songs had come a round closer: they go back.
    for (Item& i : items_)
      if (i.singer_key == back.singer_key && i.entry.state != State::playing && i.round >= back.round)
        ++i.round;
    // Pushed after the loop, which would otherwise raise the round of the restored song too. It
    // kept its key, round and slot, and so returns to its former place.
    items_.push_back(std::move(back));
    result.changed = true;
    result.save_error = save_locked();
  }
  notify();
  return result;
}

SingerQueue::Changed SingerQueue::set_order(Order order) {
  Changed result;
  {
    std::lock_guard lock(mutex_);
    if (order_ == order) return result;
    // Only the flag changes. Keys, rounds and slots are kept up in both orders, so switching there
    // and back loses nothing.
    order_ = order;
    result.changed = true;
    result.save_error = save_locked();
  }
  notify();
  return result;
}

SingerQueue::Order SingerQueue::order() const {
  std::lock_guard lock(mutex_);
  return order_;
}

SingerQueue::Changed SingerQueue::set_max_per_singer(int max) {
  Changed result;
  {
    std::lock_guard lock(mutex_);
    const int limit = std::clamp(max, 1, MAX_ENTRIES);
    // Setting the limit to the value it already has still counts once, while it is only the
    // default: from then on it is written to the file and outlives a change of the constructor's
    // default.
    if (limit == max_per_singer_ && per_singer_saved_) return result;
    max_per_singer_ = limit;
    per_singer_saved_ = true;
    result.changed = true;
    result.save_error = save_locked();
  }
  notify();
  return result;
}

int SingerQueue::max_per_singer() const {
  std::lock_guard lock(mutex_);
  return max_per_singer_;
}

SingerQueue::Changed SingerQueue::set_max_per_phone(int max) {
  Changed result;
  {
    std::lock_guard lock(mutex_);
    const int limit = std::clamp(max, 1, MAX_ENTRIES);
    if (limit == max_per_phone_ && per_phone_saved_) return result;
    max_per_phone_ = limit;
    per_phone_saved_ = true;
    result.changed = true;
    result.save_error = save_locked();
  }
  notify();
  return result;
}

int SingerQueue::max_per_phone() const {
  std::lock_guard lock(mutex_);
  return max_per_phone_;
}

SingerQueue::Changed SingerQueue::block_address(const QString& address) {
  Changed result;
  if (address.isEmpty()) return result;
  {
    std::lock_guard lock(mutex_);
    // Goes from the end because erase_locked() shifts the items after the one it removes.
    for (int i = int(items_.size()) - 1; i >= 0; --i)
      if (items_[i].entry.source == Source::guest && items_[i].entry.address == address)
        erase_locked(i, false);
    // The date is kept for load(), which drops blocks that are too old. Blocking the same phone
    // again does not renew it.
    if (!blocked_locked(address)) blocked_.emplace_back(address, QDateTime::currentDateTimeUtc());
    result.changed = true;
    result.save_error = save_locked();
  }
  notify();
  return result;
}

bool SingerQueue::blocked_locked(const QString& address) const {
  return std::any_of(blocked_.begin(), blocked_.end(), [&](const auto& b) { return b.first == address; });
}

bool SingerQueue::blocked(const QString& address) const {
  std::lock_guard lock(mutex_);
  return blocked_locked(address);
}

std::vector<SingerQueue::Entry> SingerQueue::entries() const {
  std::lock_guard lock(mutex_);
  std::vector<Entry> out;
  out.reserve(items_.size());
  for (int i : ordered_locked()) out.push_back(entry_locked(items_[i]));
  return out;
}

SingerQueue::Changed SingerQueue::set_duration(int song, Version version, std::int64_t ms) {
  Changed result;
  // The upper bound on `song` keeps song * 4 plus the version within an int.
  if (ms < SONG_MS_MIN || ms > SONG_MS_MAX || song < 0 || song > INT_MAX / 4 - 1) return result;
  {
    std::lock_guard lock(mutex_);
    // Song and version are packed into one number: song 10 with version index 3 gives 43.
    // serialize() splits it again with / 4 and % 4, which holds only while index() stays between 0
    // and 3.
    const int key = song * 4 + version.index();
    const auto old = durations_.find(key);
    if (old != durations_.end() && old->second == ms) return result;
    // At the limit, an arbitrary entry makes room: the table keeps no age, and a lost duration
    // only makes the estimated waits fall back to the default length.
    if (old == durations_.end() && durations_.size() >= std::size_t(MAX_DURATIONS))
      durations_.erase(durations_.begin());
    durations_[key] = ms;
    result.changed = true;
    result.save_error = save_locked();
  }
  notify();
  return result;
}

std::optional<std::int64_t> SingerQueue::duration(int song, Version version) const {
  std::lock_guard lock(mutex_);
  const auto d = durations_.find(song * 4 + version.index());
  if (d == durations_.end()) return std::nullopt;
  return d->second;
}

// wait_ms runs parallel to entries. With 60 s left on stage and a countdown of 10 s, the first
// playable song waits 70 s; if it lasts 180 s, the next one waits 260 s. A song that cannot be
// played now gets an empty wait and adds nothing to those behind it.
SingerQueue::Timed SingerQueue::entries_with_waits(std::chrono::milliseconds countdown) const {
  std::lock_guard lock(mutex_);
  const auto length = [&](const Entry& e) {
    const auto d = durations_.find(e.song * 4 + e.version.index());
    return d == durations_.end() ? DEFAULT_SONG_MS : d->second;
  };
  Timed out;
  std::int64_t clock = 0;  // when the next playable entry starts
  if (const int p = playing_index_locked(); p >= 0) {
    const auto sung = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                            playing_since_);
    // A song that runs past its known length counts as 0 ms left, so the waits never turn
    // negative.
    out.playing_left_ms = std::max<std::int64_t>(0, length(items_[p].entry) - sung.count());
    clock = *out.playing_left_ms + countdown.count();
  }
  const std::vector<int> order = ordered_locked();
  out.entries.reserve(order.size());
  out.wait_ms.reserve(order.size());
  for (int i : order) {
    out.entries.push_back(entry_locked(items_[i]));
    if (!playable_locked(items_[i])) {
      out.wait_ms.emplace_back();
      continue;
    }
    out.wait_ms.emplace_back(clock);
    clock += length(out.entries.back()) + countdown.count();
  }
  return out;
}

QString SingerQueue::wait_text(std::int64_t ms) {
  if (ms < 60 * 1000) return QStringLiteral("< 1 min");
  // Adding half a minute rounds to the nearest one: 89 999 ms gives 1 and 90 000 ms gives 2.
  return QStringLiteral("~%1 min").arg((ms + 30 * 1000) / (60 * 1000));
}

int SingerQueue::size() const {
  std::lock_guard lock(mutex_);
  return int(items_.size()) - (playing_index_locked() >= 0 ? 1 : 0);
}

// Counts from 1, like the position add() gives. 0 stands for an unknown id and for the song being
// sung, which is not in the order.
int SingerQueue::position_of(std::uint64_t id) const {
  std::lock_guard lock(mutex_);
  const std::vector<int> order = ordered_locked();
  for (std::size_t p = 0; p < order.size(); ++p)
    if (items_[order[p]].entry.id == id) return int(p) + 1;
  return 0;
}

std::vector<std::pair<QString, int>> SingerQueue::waiting_per_singer() const {
  std::lock_guard lock(mutex_);
  std::vector<std::pair<QString, int>> out;
  // Maps a singer's key to a row number in `out` rather than to a pointer, because `out` moves its
  // rows as it grows. Rows come in the order of each singer's first song, under the name as
  // written on that song.
  std::unordered_map<QString, std::size_t> row_of;
  for (int i : ordered_locked()) {
    const auto [row, fresh] = row_of.try_emplace(items_[i].singer_key, out.size());
    if (fresh) out.emplace_back(items_[i].entry.singer, 0);
    ++out[row->second].second;
  }
  return out;
}

// Newest first, with one spelling per person: "LÉA" takes the place of "Léa" instead of standing
// beside it. Since that holds after each call, the search can stop at the first match.
void SingerQueue::remember_locked(const QString& name) {
  for (qsizetype i = 0; i < recent_.size(); ++i)
    if (singer_key_of(recent_[i]) == singer_key_of(name)) {
      recent_.removeAt(i);
      break;
    }
  recent_.prepend(name);
  while (recent_.size() > RECENT_MAX) recent_.removeLast();
}

QStringList SingerQueue::recent_singers() const {
  std::lock_guard lock(mutex_);
  return recent_;
}

void SingerQueue::set_on_change(std::function<void()> on_change) {
  std::lock_guard lock(mutex_);
  on_change_ = std::move(on_change);
}

int SingerQueue::add_listener(std::function<void()> listener) {
  std::lock_guard lock(listeners_mutex_);
  listeners_.emplace_back(next_listener_, std::move(listener));
  return next_listener_++;
}

void SingerQueue::remove_listener(int id) {
  std::lock_guard lock(listeners_mutex_);
  // notify() holds the same mutex while it runs the listeners. Called from another thread, this
  // waits for them to finish, and the listener is not called again after it returns.
  std::erase_if(listeners_, [id](const auto& l) { return l.first == id; });
}

// Must be called without mutex_. The revision goes up before any callback, so they see the new
// number, and on_change_ is copied out to run unlocked. Listeners run on the thread that made the
// change, under listeners_mutex_, and must not add or remove listeners themselves.
void SingerQueue::notify() {
  std::function<void()> call;
  {
    std::lock_guard lock(mutex_);
    ++revision_;
    call = on_change_;
  }
  if (call) call();
  std::lock_guard lock(listeners_mutex_);
  for (const auto& [id, listener] : listeners_) listener();
}

// Rises a moment after the change it stands for. A reader that polls should read it before the
// entries: the other way round, a change between the two reads would go unnoticed.
std::uint64_t SingerQueue::revision() const {
  std::lock_guard lock(mutex_);
  return revision_;
}

// --- the file ---

struct SingerQueue::Snapshot {
  // A full copy made under mutex_, so that the writer thread can work on it without holding up the
  // queue.
  std::vector<Item> items;
  Order order;
  std::uint64_t next_id;
  int round;
  // Empty while the limit is only the default, so that the file does not fix a value nobody chose.
  std::optional<int> max_per_singer;
  std::optional<int> max_per_phone;
  QStringList recent;
  std::vector<std::pair<QString, QDateTime>> blocked;
  std::unordered_map<QString, Singer> singers;
  std::vector<RememberedKey> keys;
  std::unordered_map<int, std::int64_t> durations;
  // The file on disk could not be read as a queue and must be moved away before this state is
  // written in its place.
  bool move_aside;
};

SingerQueue::~SingerQueue() {
  {
    std::lock_guard lock(write_mutex_);
    // Set under the mutex: otherwise the writer could test its condition, miss the notification
    // and sleep on, and the join below would never end. A state still pending is written before
    // the thread stops.
    write_stop_ = true;
  }
  write_cv_.notify_all();
  if (writer_.joinable()) writer_.join();
}

// Runs on the writer thread without mutex_, so it may use nothing but the snapshot.
std::string SingerQueue::serialize(const Snapshot& state) {
  const std::vector<Item>& items_ = state.items;
  // The keys themselves are not saved: entries are written in order of arrival, and load() numbers
  // them again in the order it reads them. Written in another order, the arrivals would be lost.
  std::vector<int> arrival(items_.size());
  std::iota(arrival.begin(), arrival.end(), 0);
  std::sort(arrival.begin(), arrival.end(), [&](int a, int b) { return items_[a].key < items_[b].key; });
  Json entries = Json::array();
  for (int i : arrival) {
    const Item& item = items_[i];
    const Entry& e = item.entry;
    entries.push_back({
        {"id", e.id},
        {"singer", e.singer.toStdString()},
        {"song", e.song},
        {"voice", e.version.voix().toStdString()},
        {"lyrics", e.version.lyrics == Lyrics::shown},
        {"source", e.source == Source::guest ? "guest" : "host"},
        {"guest", e.guest.toStdString()},
        {"added", e.added.toString(Qt::ISODateWithMs).toStdString()},
        {"round", item.round},
        {"slot", item.slot},
    });
    // Fields at their usual value are left out, and stored_entry() takes their absence for that
    // value.
    if (e.state != State::waiting) entries.back()["state"] = state_name(e.state);
    if (!e.file.isEmpty()) entries.back()["file"] = e.file.toStdString();
    if (!e.address.isEmpty()) entries.back()["address"] = e.address.toStdString();
    if (e.passes > 0) entries.back()["passes"] = e.passes;
  }
  Json singers = Json::object();
  for (const auto& [key, singer] : state.singers) {
    singers[key.toStdString()] = {{"joined", singer.joined}, {"sung_round", singer.sung_round}};
    if (singer.absent) singers[key.toStdString()]["absent"] = true;
  }
  Json doc = {
      {"version", FILE_VERSION},
      {"order", state.order == Order::rotation ? "rotation" : "arrival"},
      {"next_id", state.next_id},
      {"round", state.round},
      {"max_per_singer", state.max_per_singer ? Json(*state.max_per_singer) : Json()},
      {"entries", std::move(entries)},
      {"singers", std::move(singers)},
  };
  Json recent = Json::array();
  for (const QString& n : state.recent) recent.push_back(n.toStdString());
  doc["recent"] = std::move(recent);
  if (state.max_per_phone) doc["max_per_phone"] = *state.max_per_phone;
  Json blocked = Json::array();
  for (const auto& [address, since] : state.blocked)
    blocked.push_back(
        {{"address", address.toStdString()}, {"since", since.toString(Qt::ISODateWithMs).toStdString()}});
  doc["blocked"] = std::move(blocked);
  Json keys = Json::array();
  for (const RememberedKey& k : state.keys)
    keys.push_back({{"singer", k.singer.toStdString()}, {"song", k.song}, {"key", k.key}});
  doc["keys"] = std::move(keys);
  // [song, version, ms], by song: the file reads the same for the same state.
  std::vector<std::pair<int, std::int64_t>> lengths(state.durations.begin(), state.durations.end());
  std::sort(lengths.begin(), lengths.end());
  Json durations = Json::array();
  // The reverse of the packing in set_duration(): 43 is written as song 10, version 3.
  for (const auto& [key, ms] : lengths) durations.push_back({key / 4, key % 4, ms});
  doc["durations"] = std::move(durations);
  // Text that is not valid UTF-8 is replaced rather than thrown on. The writer thread catches only
  // SaveError, and any other exception leaving it would end the program.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace);
}

// Hands a copy to the writer and returns without waiting for the disk. It takes write_mutex_ while
// the caller holds mutex_, and the writer never takes mutex_, so the two cannot block each other
// for good.
std::optional<SaveError> SingerQueue::save_locked() {
  auto state = std::make_unique<Snapshot>(Snapshot{
      .items = items_,
      .order = order_,
      .next_id = next_id_,
      .round = round_,
      .max_per_singer = per_singer_saved_ ? std::optional(max_per_singer_) : std::nullopt,
      .max_per_phone = per_phone_saved_ ? std::optional(max_per_phone_) : std::nullopt,
      .recent = recent_,
      .blocked = blocked_,
      .singers = singers_,
      .keys = keys_,
      .durations = durations_,
      .move_aside = std::exchange(unreadable_on_disk_, false),
  });
  std::lock_guard lock(write_mutex_);
  // A state still waiting is replaced: only the newest is worth writing,
  // unless it was to move a damaged file aside first.
  if ((pending_ && pending_->move_aside) || std::exchange(damaged_on_disk_, false)) state->move_aside = true;
  pending_ = std::move(state);
  // Counts the states handed over, including those replaced before being written; flush() waits
  // for written_ to catch up.
  ++queued_;
  if (!writer_.joinable()) writer_ = std::thread([this] { write_loop(); });
  write_cv_.notify_all();
  // Tells how the last finished write went, not the one just queued, whose result is known only
  // after flush().
  return last_failure_;
}

void SingerQueue::write_loop() {
  std::unique_lock lock(write_mutex_);
  for (;;) {
    write_cv_.wait(lock, [this] { return pending_ || write_stop_; });
    // Woken to stop with a state still pending, the loop writes it first and leaves on the next
    // turn.
    if (!pending_) return;
    const std::unique_ptr<Snapshot> state = std::move(pending_);
    // Read together with the state, under the lock. If states 3, 4 and 5 came in a row and only 5
    // was left to take, written_ becomes 5 and covers the two that were replaced.
    const std::uint64_t taken = queued_;
    lock.unlock();
    std::optional<SaveError> failure;
    bool still_damaged = state->move_aside;
    try {
      const std::string bytes = serialize(*state);
      if (file_.has_parent_path()) {
        std::error_code ignored;  // a failure shows in the write below
        fs::create_directories(file_.parent_path(), ignored);
      }
      // Comes after serialize() and before the write: nothing on disk is touched until the bytes
      // are ready, and the damaged file is out of the way before a new one takes its name.
      if (state->move_aside) safe_file::move_aside(file_);
      // From here a failure concerns only the write, and the next attempt must not move anything
      // aside again.
      still_damaged = false;
      safe_file::write_atomically(file_, bytes);
    } catch (const SaveError& e) {
      failure = e;
    }
    lock.lock();
    // A damaged file not moved aside yet is moved before the next write.
    if (still_damaged) {
      if (pending_)
        pending_->move_aside = true;
      else
        damaged_on_disk_ = true;
    }
    last_failure_ = std::move(failure);
    // Raised after a failed write too; flush() would otherwise wait forever on a full disk instead
    // of returning the failure.
    written_ = taken;
    write_cv_.notify_all();
  }
}

std::optional<SaveError> SingerQueue::flush() {
  std::unique_lock lock(write_mutex_);
  // States queued while this waits are waited for as well, since both counters are compared afresh
  // at each wake-up.
  write_cv_.wait(lock, [this] { return written_ == queued_; });
  return last_failure_;
}

namespace {

struct StoredEntry {
  SingerQueue::Entry entry;
  std::optional<int> round;  // missing or out of range: counted afresh
  std::optional<std::int64_t> slot;
};

// One entry of the file, or nothing when a field is missing or of the wrong
// kind, or the name breaks the rules.
std::optional<StoredEntry> stored_entry(const Json& e) {
  const Json* id = member(e, "id");
  const Json* song = member(e, "song");
  const Json* lyrics = member(e, "lyrics");
  const std::string* singer = text_member(e, "singer");
  const std::string* voice = text_member(e, "voice");
  const std::string* source = text_member(e, "source");
  const std::string* guest = text_member(e, "guest");
  const std::string* added = text_member(e, "added");
  const std::string* address = text_member(e, "address");
  // Each fallback is a value the checks below refuse: 0 for the id, which must be positive, and
  // LLONG_MIN for the song, where 0 and negative numbers are accepted.
  const long long id_value = id ? integer_of(*id).value_or(0) : 0;
  const long long song_value = song ? integer_of(*song).value_or(LLONG_MIN) : LLONG_MIN;
  const QDateTime when = added ? QDateTime::fromString(qt(*added), Qt::ISODateWithMs) : QDateTime();
  const bool good = id_value > 0 && song_value >= INT_MIN && song_value <= INT_MAX && lyrics &&
                    lyrics->is_boolean() && singer && voice && (*voice == "normal" || *voice == "chante") &&
                    (!source || *source == "host" || *source == "guest") && when.isValid() &&
                    SingerQueue::name_refusal(qt(*singer)).isEmpty();
  if (!good) return std::nullopt;
  const bool from_guest = source && *source == "guest";
  StoredEntry out;
  out.entry = {.id = std::uint64_t(id_value),
               .singer = SingerQueue::clean_name(qt(*singer)),
               .song = int(song_value),
               .version = {*voice == "chante" ? Voice::sung : Voice::original,
                           lyrics->get<bool>() ? Lyrics::shown : Lyrics::hidden},
               .source = from_guest ? SingerQueue::Source::guest : SingerQueue::Source::host,
               .guest = from_guest && guest ? qt(*guest) : QString(),
               .added = when.toUTC(),
               .address = from_guest && address ? qt(*address) : QString()};
  const Json* round = member(e, "round");
  const long long round_value = round ? integer_of(*round).value_or(-1) : -1;
  if (round_value >= 0 && round_value <= MAX_ROUND) out.round = int(round_value);
  const Json* slot = member(e, "slot");
  const long long slot_value = slot ? integer_of(*slot).value_or(LLONG_MIN) : LLONG_MIN;
  // A slot may be negative: load() gives the interrupted song one less than the lowest slot of its
  // round, which can be -1, and that has to survive the next restart.
  if (slot_value >= -MAX_JOIN && slot_value <= MAX_JOIN) out.slot = slot_value;
  out.entry.state = state_of(text_member(e, "state"));
  // A path too long to be believed is dropped, but the song itself stays in the queue.
  if (const std::string* file = text_member(e, "file"); file && file->size() <= 4096)
    out.entry.file = qt(*file);
  if (const Json* passes = member(e, "passes"))
    out.entry.passes = int(std::clamp<long long>(integer_of(*passes).value_or(0), 0, 2));
  return out;
}

}  // namespace

// Entries of the wrong shape are skipped one by one; a file that is not a
// queue at all is damaged. The limits hold for what is read as for adds.
// Each field of a file written by an earlier run (or by hand) is checked
// where it is read.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
void SingerQueue::load() {
  safe_file::remove_stale_temporaries(file_);
  safe_file::Bytes bytes;
  switch (safe_file::read_data_file(file_, bytes, MAX_FILE_BYTES)) {
    case safe_file::FileState::Missing:
    case safe_file::FileState::Folder:
      return;
    case safe_file::FileState::Unreadable:
      // Nothing is touched on disk yet: the flag makes the first save move the file aside, so its
      // content is not overwritten.
      unreadable_on_disk_ = true;
      return;
    case safe_file::FileState::Read:
      break;
  }
  const std::optional<Json> doc = read_json(bytes.view());
  // The parsed document holds its own copies, so the raw bytes can be freed before the rest is
  // built.
  bytes = {};
  const Json* listed = doc && doc->is_object() ? member(*doc, "entries") : nullptr;
  const Json* version = doc && doc->is_object() ? member(*doc, "version") : nullptr;
  // Another version's file may mean other things by the same fields.
  if (!listed || !listed->is_array() || (version && integer_of(*version) != FILE_VERSION)) {
    unreadable_on_disk_ = true;
    return;
  }

  if (const std::string* order = text_member(*doc, "order"); order && *order == "rotation")
    order_ = Order::rotation;
  std::uint64_t next_id = 1;
  // An empty optional compares as less than any number, so a value that is not an integer fails
  // the test here, as it does in the range checks below.
  if (const Json* n = member(*doc, "next_id"); n && integer_of(*n) > 0)
    next_id = std::uint64_t(*integer_of(*n));
  if (const Json* m = member(*doc, "max_per_singer");
      m && integer_of(*m) >= 1 && integer_of(*m) <= MAX_ENTRIES) {
    max_per_singer_ = int(*integer_of(*m));
    per_singer_saved_ = true;
  }
  if (const Json* r = member(*doc, "round"); r && integer_of(*r) >= 0 && integer_of(*r) <= MAX_ROUND)
    round_ = int(*integer_of(*r));
  if (const Json* m = member(*doc, "max_per_phone");
      m && integer_of(*m) >= 1 && integer_of(*m) <= MAX_ENTRIES) {
    max_per_phone_ = int(*integer_of(*m));
    per_phone_saved_ = true;
  }
  if (const Json* blocked = member(*doc, "blocked"); blocked && blocked->is_array()) {
    // A block from 11 hours ago is kept and one from 13 hours ago is dropped. A date in the
    // future, left by a clock since set back, gives a negative age and is kept.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const Json& b : *blocked) {
      const std::string* address = b.is_object() ? text_member(b, "address") : nullptr;
      const std::string* since = b.is_object() ? text_member(b, "since") : nullptr;
      const QDateTime when = since ? QDateTime::fromString(qt(*since), Qt::ISODateWithMs) : QDateTime();
      if (address && !address->empty() && when.isValid() && when.secsTo(now) < BLOCK_SECONDS &&
          blocked_.size() < std::size_t(MAX_ENTRIES))
        blocked_.emplace_back(qt(*address), when.toUTC());
    }
  }

  std::unordered_set<std::uint64_t> ids;
  // One entry dropped, or one without a usable round or slot, is enough to have the turns of all
  // waiting songs counted again below.
  bool rounds_as_stored = true;
  for (const Json& e : *listed) {
    if (!e.is_object()) {
      rounds_as_stored = false;
      continue;
    }
    std::optional<StoredEntry> stored = stored_entry(e);
    if (!stored || ids.contains(stored->entry.id)) {
      rounds_as_stored = false;
      continue;
    }
    const QString key = singer_key_of(stored->entry.singer);
    // The per-singer limit is for new songs: a host who lowered it keeps
    // the songs already waiting, across a restart too.
    if (int(items_.size()) >= MAX_ENTRIES) {
      rounds_as_stored = false;
      continue;
    }
    Item item;
    item.entry = std::move(stored->entry);
    item.singer_key = key;
    item.key = next_key_++;
    if (stored->round)
      item.round = *stored->round;
    else
      rounds_as_stored = false;
    if (stored->slot)
      item.slot = *stored->slot;
    else
      rounds_as_stored = false;
    // One song at most was being sung.
    if (item.entry.state == State::playing && playing_index_locked() >= 0) item.entry.state = State::waiting;
    ids.insert(item.entry.id);
    // Raised past each id read, so that a next_id too low in the file cannot give a new song an id
    // already in use.
    next_id = std::max(next_id, item.entry.id + 1);
    items_.push_back(std::move(item));
  }
  next_id_ = next_id;
  if (const Json* recent = member(*doc, "recent"); recent && recent->is_array()) {
    // Read from the end because remember_locked() puts each name in front: the newest, first in
    // the file, is added last and is first again.
    for (auto it = recent->rbegin(); it != recent->rend(); ++it)
      if (it->is_string() && name_refusal(qt(it->get_ref<const std::string&>())).isEmpty())
        remember_locked(clean_name(qt(it->get_ref<const std::string&>())));
  }
  if (const Json* singers = member(*doc, "singers"); singers && singers->is_object()) {
    for (const auto& [name, value] : singers->items()) {
      if (singers_.size() >= std::size_t(MAX_ENTRIES) * 8 || !value.is_object()) break;
      const Json* joined = member(value, "joined");
      const Json* sung = member(value, "sung_round");
      const long long j = joined ? integer_of(*joined).value_or(-1) : -1;
      // -1 is a valid value, for a singer who has not sung yet, so an absent field is given -2 to
      // be refused.
      const long long r = sung ? integer_of(*sung).value_or(-2) : -2;
      if (j < 0 || j > MAX_JOIN || r < -1 || r > MAX_ROUND) continue;
      Singer& singer = singers_[qt(name)];
      singer.joined = j;
      singer.sung_round = int(r);
      const Json* absent = member(value, "absent");
      singer.absent = absent && absent->is_boolean() && absent->get<bool>();
      absent_singers_ += singer.absent ? 1 : 0;
      // Kept above every number read, so that a singer who joins later does not share a slot with
      // an earlier one.
      next_join_ = std::max<std::int64_t>(next_join_, j + 1);
    }
  }
  // Remembered keys, oldest first: a pair of the wrong shape or out of range
  // is left out; of too many, the newest are kept (a pair given twice: its
  // last).
  if (const Json* keys = member(*doc, "keys"); keys && keys->is_array()) {
    for (auto it = keys->rbegin(); it != keys->rend() && keys_.size() < std::size_t(MAX_KEYS); ++it) {
      const Json& k = *it;
      const std::string* singer = k.is_object() ? text_member(k, "singer") : nullptr;
      const Json* song = singer ? member(k, "song") : nullptr;
      const Json* key = singer ? member(k, "key") : nullptr;
      const long long song_value = song ? integer_of(*song).value_or(LLONG_MIN) : LLONG_MIN;
      const long long key_value = key ? integer_of(*key).value_or(0) : 0;
      if (!singer || song_value < INT_MIN || song_value > INT_MAX || key_value < KEY_MIN ||
          key_value > KEY_MAX || key_value == 0 || singer->size() > 4096)
        continue;
      const QString name = clean_name(qt(*singer));
      if (!name_refusal(name).isEmpty()) continue;
      const QString singer_key = singer_key_of(name);
      // Fills the index and detects duplicates in one step. As the list is read from the end, the
      // newest of two equal pairs is met first and wins.
      if (!key_of_.try_emplace(pair_key(singer_key, int(song_value)), int(key_value)).second) continue;
      keys_.push_back({singer_key, int(song_value), int(key_value)});
    }
    // Collected newest first, the list is turned back to oldest first, which remember_key() relies
    // on to drop the oldest.
    std::reverse(keys_.begin(), keys_.end());
  }
  // Songs' durations: a triple of the wrong shape or out of range is left out.
  if (const Json* lengths = member(*doc, "durations"); lengths && lengths->is_array()) {
    for (const Json& d : *lengths) {
      if (durations_.size() >= std::size_t(MAX_DURATIONS)) break;
      if (!d.is_array() || d.size() != 3) continue;
      const long long song = integer_of(d[0]).value_or(-1);
      const long long version = integer_of(d[1]).value_or(-1);
      const long long ms = integer_of(d[2]).value_or(0);
      if (song < 0 || song > INT_MAX / 4 - 1 || version < 0 || version > 3 || ms < SONG_MS_MIN ||
          ms > SONG_MS_MAX)
        continue;
      durations_[int(song) * 4 + int(version)] = ms;
    }
  }
  // Turns kept by the host's moves only mean something in the queue they
  // were made in: with entries missing, each song's turn is counted afresh.
  if (!rounds_as_stored) {
    // Counts each singer's songs in order of arrival: with round_ at 2, the songs A, A, B get
    // rounds 2, 3 and 2. The singers were read before this, so their saved join numbers serve as
    // slots.
    std::unordered_map<QString, int> seen;
    for (Item& i : items_) {
      if (i.entry.state == State::playing) continue;
      i.round = round_ + seen[i.singer_key]++;
      i.slot = join_locked(i.singer_key);
    }
  }
  // Gives a record to any singer the file did not list, because start() and erase_locked() reach
  // into singers_ directly and would otherwise create one without a join number.
  for (Item& i : items_) join_locked(i.singer_key);
  // The song that was being sung when the program stopped: back at the head.
  if (const int p = playing_index_locked(); p >= 0) {
    // First in both orders: a key below all the others for arrival; for rotation, the lowest round
    // and a slot below those in it. If the others in round 2 have slots 0 and 1, it gets round 2
    // and slot -1. The slot needs a second loop because the round is final only after the first.
    Item& back = items_[p];
    back.entry.state = State::waiting;
    for (const Item& i : items_) {
      if (&i == &back) continue;
      back.key = std::min(back.key, i.key - 1);
      back.round = std::min(back.round, i.round);
    }
    for (const Item& i : items_)
      if (&i != &back && i.round == back.round) back.slot = std::min(back.slot, i.slot - 1);
  }
}
