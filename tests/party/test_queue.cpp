/*
 * Checks SingerQueue both in memory and through the JSON file it keeps, with a temporary folder
 * for each test. The usual path is to change a queue, wait for its save with flush or by letting
 * the queue go out of scope, then open a second queue on the same file or parse the bytes
 * directly. Saves run on another thread, so a file read before either of those steps may still
 * show the old content. Small scripts drive the tables of play orders, and hand-written JSON
 * drives the loading checks. Later parts make a save fail, hold it at its rename or kill it there,
 * and change one queue from several threads.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>
#include <thread>

#include "party/queue.h"
#include "tests/support/killed_save.h"
#include "tests/support/test_env.h"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;
using Order = SingerQueue::Order;
using Source = SingerQueue::Source;

namespace {

// Reaches the file as voice "chante" with lyrics false, and as version number 3 in the list of
// durations.
constexpr Version SUNG_HIDDEN{Voice::sung, Lyrics::hidden};

// Gives an empty string when the file can't be opened, so a missing file and an empty one look the
// same to the caller.
std::string read_bytes(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the whole content. The stream is a temporary, so it is flushed and closed when the
// statement ends and a queue opened on the next line reads all the bytes. The parent folder must
// already exist.
void put_bytes(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

// GoogleTest builds a new fixture for each test, so no file passes from one test to another. Tests
// that loop over cases share one folder across the loop and have to empty it themselves.
class Queue : public ::testing::Test {
 protected:
  fs::path dir() const { return tmp_.path().toStdString(); }
  fs::path file() const { return dir() / "queue.json"; }
  // Sorted because a directory iterator gives names in no set order. Callers rely on it:
  // "queue.json" comes before "queue.json.corrupt-..." since a prefix sorts first.
  std::vector<std::string> listing() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir())) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  // Keeps the permission bits and drops the file type. A file that can't be read by stat gives 0,
  // which fails a comparison with 0600 instead of passing unnoticed.
  mode_t mode_of(const fs::path& p) const {
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  }

  // Removes the folder and what is in it when the fixture is destroyed, after the queues local to
  // the test body are gone.
  QTemporaryDir tmp_;
};

// "A1 B2": each entry as its singer and its song.
QString shown(const SingerQueue& q) {
  // Entries come in play order, with absent singers' and marked ones included; the song being sung
  // is not among them.
  QStringList out;
  for (const auto& e : q.entries()) out << e.singer + QString::number(e.song);
  return out.join(' ');
}

// Runs a script on `q`: "A1" adds singer A's song 1, "-A1" removes it, "^A1"
// and "vA1" move it up and down, ">" takes the next, "R" and "F" switch to
// rotation and to arrival order; "~A1" passes it ("Passer"), "?A" and "!A"
// say singer A is absent and back.
void run(SingerQueue& q, const QString& script) {
  // Links a script label to the id its add returned, for this run alone. Steps that name an entry
  // need an earlier add with the same label in the same script, and adding a label twice would
  // leave the first entry out of reach.
  std::map<QString, std::uint64_t> ids;
  for (const QString& step : script.split(' ', Qt::SkipEmptyParts)) {
    // The operator letters are tested before an add is considered, so R, F and v can't serve as
    // singers' names in a script.
    const QChar op = step[0];
    const QString label = step.mid(1);
    if (op == 'R' || op == 'F') {
      q.set_order(op == 'R' ? Order::rotation : Order::arrival);
    } else if (op == '>') {
      // A failed ASSERT leaves run but not the test that called it; the caller goes on to compare
      // orders and reports the case's label.
      ASSERT_TRUE(q.take_next().entry);
    } else if (op == '?' || op == '!') {
      // Absence belongs to a singer and not to an entry, so the label is a bare name and needs no
      // id. That is how "?C C1" can mark C absent before C has a song.
      EXPECT_TRUE(q.set_absent(label, op == '?').changed) << step.toStdString();
    } else if (op == '~') {
      ASSERT_TRUE(ids.count(label)) << label.toStdString();
      EXPECT_TRUE(q.pass(ids[label]).changed) << step.toStdString();
    } else if (op == '-' || op == '^' || op == 'v') {
      ASSERT_TRUE(ids.count(label)) << label.toStdString();
      const std::uint64_t id = ids[label];
      // Checks the save error but not whether anything changed, because scripts also move an entry
      // past an end: in "A1 B1 ^A1 vB1" both moves leave the queue as it is.
      const auto r = op == '-' ? q.remove(id) : op == '^' ? q.move_up(id) : q.move_down(id);
      EXPECT_FALSE(r.save_error);
    } else {
      // The name is one character and the rest is the song number, so "A12" is singer A with song
      // 12. The default version and the host as source apply.
      const auto r = q.add(step.left(1), step.mid(1).toInt(), {});
      ASSERT_TRUE(r.ok()) << step.toStdString() << ": " << r.refusal.toStdString();
      ids[step] = r.id;
    }
  }
}

// Rotation gives each singer one song per round. "A1 A2 A3 B1 B2 C1" makes the rounds A1 B1 C1,
// then A2 B2, then A3. Removing a singer's song pulls that singer's later ones forward: with "-A1"
// on A1 A2 A3 B1 B2, A2 takes the first turn and A3 the second, hence A2 B1 A3 B2. Moves across
// rounds must survive both a late joiner and a switch of order.
TEST_F(Queue, PlayOrders) {
  struct Case {
    const char* label;
    Order order;
    const char* script;
    const char* expected;
  } cases[] = {
      {"arrival", Order::arrival, "A1 A2 B1 C1 A3", "A1 A2 B1 C1 A3"},
      {"arrival, moves", Order::arrival, "A1 B1 C1 ^C1 vA1", "C1 A1 B1"},
      {"arrival, moves past the ends do nothing", Order::arrival, "A1 B1 ^A1 vB1", "A1 B1"},
      {"arrival, take", Order::arrival, "A1 A2 B1 >", "A2 B1"},
      {"rotation, three singers", Order::rotation, "A1 A2 A3 B1 B2 C1", "A1 B1 C1 A2 B2 A3"},
      {"rotation, a singer joins late", Order::rotation, "A1 B1 A2 B2 A3 C1", "A1 B1 C1 A2 B2 A3"},
      {"rotation, three singers, one song taken", Order::rotation, "A1 A2 A3 B1 B2 C1 >", "B1 C1 A2 B2 A3"},
      {"rotation, a newcomer after a song taken", Order::rotation, "A1 A2 B1 > C1", "B1 C1 A2"},
      {"rotation, a newcomer once the first round is sung", Order::rotation, "A1 B1 A2 > > C1", "C1 A2"},
      {"rotation, a singer back after singing waits for a newcomer's first turn", Order::rotation,
       "A1 B1 C1 > A2 D1", "B1 C1 D1 A2"},
      {"rotation, singers keep their first order in every round", Order::rotation, "A1 B1 B2 A2",
       "A1 B1 A2 B2"},
      {"rotation, a late joiner ends the current round", Order::rotation, "A1 B1 B2 A2 > C1", "B1 C1 A2 B2"},
      {"rotation, a singer who sang keeps their place in the next round", Order::rotation, "A1 B1 > > B2 A2",
       "A2 B2"},
      {"rotation, a first song removed", Order::rotation, "A1 A2 A3 B1 B2 -A1", "A2 B1 A3 B2"},
      {"rotation, a middle song removed", Order::rotation, "A1 A2 A3 B1 B2 -A2", "A1 B1 A3 B2"},
      {"rotation, another singer's removal changes no round", Order::rotation, "A1 B1 A2 C1 -B1", "A1 C1 A2"},
      {"rotation, move within a round", Order::rotation, "A1 B1 C1 ^C1", "A1 C1 B1"},
      {"rotation, move up across rounds holds for a late joiner", Order::rotation, "A1 B1 A2 B2 ^A2 C1",
       "A1 A2 B1 C1 B2"},
      {"rotation, move down across rounds", Order::rotation, "A1 B1 A2 vB1 C1", "A1 A2 B1 C1"},
      {"rotation, one singer's songs swap turns", Order::rotation, "A1 A2 ^A2 B1", "A2 B1 A1"},
      {"rotation, a departure after a move across rounds", Order::rotation, "A1 B1 A2 B2 ^A2 >", "A2 B1 B2"},
      {"a rotation move shows in arrival order", Order::rotation, "A1 B1 A2 B2 ^A2 F", "A1 A2 B1 B2"},
      {"an arrival move shows in rotation", Order::arrival, "A1 B1 C1 A2 ^C1 R", "A1 C1 B1 A2"},
      {"switching back and forth changes nothing", Order::rotation, "A1 A2 B1 F R", "A1 B1 A2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The cases share one folder, and a queue opened on the previous case's file would start with
    // its entries and order.
    fs::remove(file());
    SingerQueue q(file());
    // Set before the script, so that adds are placed under the order being tested. The two
    // back-and-forth cases switch again later with F and R.
    q.set_order(c.order);
    run(q, c.script);
    EXPECT_EQ(shown(q), QString(c.expected));
    // The first queue is still alive when the second one opens the file, so its pending save has
    // to be on disk first.
    q.flush();
    // What is shown is what plays.
    QStringList taken;
    // Takes everything from the reloaded queue, which checks the stored places as well as the ones
    // held in memory. The first queue makes no more changes and so doesn't write over this one's
    // file.
    SingerQueue again(file());
    EXPECT_EQ(shown(again), QString(c.expected));  // and what a restart finds
    while (auto e = again.take_next().entry) taken << e->singer + QString::number(e->song);
    EXPECT_EQ(taken.join(' '), QString(c.expected));
  }
}

// "Passer" and absent singers: the order shown, then what every path that
// takes the head takes (next_waiting, take_next) until only absent singers'
// songs are left, the same after a restart.
TEST_F(Queue, PassedEntriesAndAbsentSingers) {
  // The two expected orders differ only when someone is absent: the shown one keeps the absent
  // singer's songs in place, the taken one leaves them out. For "A1 B1 A2 C1 ?A" the list shows A1
  // B1 C1 A2 while B1 C1 are taken. A pass at the end of a round moves the singer's next song too:
  // C1 A2 B2 C2 becomes A2 C1 B2 C2, with C2 one round later.
  struct Case {
    const char* label;
    Order order;
    const char* script;
    const char* shown;
    const char* taken;
  } cases[] = {
      {"rotation, the head passed goes behind the next singer", Order::rotation, "A1 B1 C1 ~A1", "B1 A1 C1",
       "B1 A1 C1"},
      {"rotation, passed twice: the end of its round", Order::rotation, "A1 B1 C1 A2 ~A1 ~A1", "B1 C1 A1 A2",
       "B1 C1 A1 A2"},
      {"rotation, passed again once the next singer sang", Order::rotation, "A1 B1 C1 ~A1 > ~A1", "C1 A1",
       "C1 A1"},
      {"rotation, a row in the middle", Order::rotation, "A1 B1 C1 D1 ~B1", "A1 C1 B1 D1", "A1 C1 B1 D1"},
      {"rotation, the last of a round goes behind the next round's first, its next song a round later",
       Order::rotation, "A1 B1 C1 A2 B2 C2 > > ~C1", "A2 C1 B2 C2", "A2 C1 B2 C2"},
      {"rotation, the last song of all has nowhere to go", Order::rotation, "A1 B1", "A1 B1", "A1 B1"},
      {"rotation, passed behind the next singer who is here", Order::rotation, "A1 B1 C1 ?B ~A1", "B1 C1 A1",
       "C1 A1"},
      {"arrival, the singer's songs on the way go with it", Order::arrival, "A1 A2 B1 C1 ~A1", "B1 A1 A2 C1",
       "B1 A1 A2 C1"},
      {"arrival, passed twice", Order::arrival, "A1 B1 C1 ~A1 ~A1", "B1 C1 A1", "B1 C1 A1"},
      {"arrival, twice after a song", Order::arrival, "A1 B1 C1 ~A1 > ~A1", "C1 A1", "C1 A1"},
      {"a pass shows in the other order", Order::rotation, "A1 B1 C1 ~A1 F", "B1 A1 C1", "B1 A1 C1"},
      {"rotation, an absent singer keeps every song in place", Order::rotation, "A1 B1 A2 C1 ?A",
       "A1 B1 C1 A2", "B1 C1"},
      {"rotation, back in place after two songs", Order::rotation, "A1 B1 C1 A2 B2 ?A > > !A", "A1 A2 B2",
       "A1 A2 B2"},
      {"arrival, absent then back", Order::arrival, "A1 B1 ?A B2 !A", "A1 B1 B2", "A1 B1 B2"},
      {"one person whatever the spelling", Order::arrival, "A1 B1 ?a", "A1 B1", "B1"},
      {"a newcomer's song of an absent singer waits too", Order::rotation, "A1 B1 ?C C1", "A1 B1 C1",
       "A1 B1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    fs::remove(file());
    {
      // Scoped so that this queue has gone before the second one loads the file.
      SingerQueue q(file());
      q.set_order(c.order);
      run(q, c.script);
      EXPECT_EQ(shown(q), QString(c.shown));
      q.flush();
    }
    SingerQueue again(file());
    EXPECT_EQ(shown(again), QString(c.shown));
    QStringList taken;
    // Looks first and takes second, so the id comparison proves both agree on who is next. The
    // loop ends when next_waiting finds nobody, which may be well before the queue is empty.
    while (const auto next = again.next_waiting()) {
      const auto e = again.take_next().entry;
      // Stops the test here, since the lines below read the entry and a take that gave nothing
      // would leave the loop turning on the same head.
      ASSERT_TRUE(e);
      EXPECT_EQ(e->id, next->id);
      EXPECT_FALSE(e->absent);
      taken << e->singer + QString::number(e->song);
    }
    EXPECT_EQ(taken.join(' '), QString(c.taken));
    // What is left must all belong to absent singers; a present singer's song here would have been
    // skipped by mistake.
    for (const auto& e : again.entries()) EXPECT_TRUE(e.absent) << e.singer.toStdString();
  }
}

TEST_F(Queue, PassAndAbsenceAreInTheFileAndOldFilesLoadAsBefore) {
  {
    SingerQueue q(file());
    // Three singers in arrival order. The pass puts Léa behind Bob and no further, which gives
    // Bob2 Léa1 Zoé3 and a count of one pass on her entry.
    const auto a = q.add("Léa", 1, {});
    q.add("Bob", 2, {});
    q.add("Zoé", 3, {});
    q.pass(a.id);
    // Another spelling than the one added, to show that absence is kept under the folded name. The
    // file has it under "léa".
    q.set_absent("LÉA", true);
    EXPECT_TRUE(q.absent("léa"));
    EXPECT_FALSE(q.set_absent("Léa", true).changed);  // no change, nothing saved
    q.flush();
  }
  const Json doc = Json::parse(read_bytes(file()));
  EXPECT_EQ(doc["entries"][1]["singer"], "Léa");
  EXPECT_EQ(doc["entries"][1]["passes"], 1);
  // A count of zero and an absence of false are left out of the file, so an entry nobody passed
  // looks the same as one from a file without these fields.
  EXPECT_FALSE(doc["entries"][0].contains("passes"));
  EXPECT_EQ(doc["singers"]["léa"]["absent"], true);
  EXPECT_FALSE(doc["singers"]["bob"].contains("absent"));
  {
    SingerQueue q(file());
    EXPECT_EQ(shown(q), "Bob2 Léa1 Zoé3");
    EXPECT_EQ(q.entries()[1].passes, 1);
    EXPECT_TRUE(q.entries()[1].absent);
    // Zoé is not reached: Bob is at the head and present, while Léa behind him is absent.
    EXPECT_EQ(q.next_waiting()->singer, "Bob");
  }
  // A file of an earlier run: no passes, no absences, no keys.
  put_bytes(file(), R"({"version": 1, "order": "arrival", "next_id": 3, "round": 0, "entries": [
    {"id": 1, "singer": "Léa", "song": 4, "voice": "normal", "lyrics": true, "source": "host",
     "guest": "", "added": "2024-06-21T20:15:00.000Z", "round": 0, "slot": 0},
    {"id": 2, "singer": "Bob", "song": 5, "voice": "normal", "lyrics": true, "source": "host",
     "guest": "", "added": "2024-06-21T20:16:00.000Z", "round": 0, "slot": 1}],
    "singers": {"léa": {"joined": 0, "sung_round": -1}, "bob": {"joined": 1, "sung_round": -1}},
    "recent": ["Bob", "Léa"], "blocked": []})");
  // Missing fields read as zero passes, nobody absent and key 0, and the stored round and slot
  // still decide the order. A new field must have such a default, or files already on disk would
  // load differently.
  SingerQueue old(file());
  EXPECT_EQ(shown(old), "Léa4 Bob5");
  EXPECT_EQ(old.next_waiting()->id, 1u);
  for (const auto& e : old.entries()) {
    EXPECT_EQ(e.passes, 0);
    EXPECT_FALSE(e.absent);
    EXPECT_EQ(e.key, 0);
  }
  EXPECT_EQ(old.recent_singers(), QStringList({"Bob", "Léa"}));
}

TEST_F(Queue, KeysAreRememberedPerSingerAndSong) {
  {
    SingerQueue q(file());
    // Zero means both "nothing remembered" and "the song's own key", so callers need no separate
    // check for an unknown pair.
    EXPECT_EQ(q.remembered_key("Léa", 12), 0);
    EXPECT_TRUE(q.remember_key("Léa", 12, 2).changed);
    EXPECT_TRUE(q.remember_key("Bob", 12, -3).changed);
    // Keys from -6 to 6 are accepted. A refused value leaves the earlier one alone, which is why 2
    // is still found a few lines down.
    EXPECT_FALSE(q.remember_key("Léa", 12, 7).changed);  // out of range
    EXPECT_FALSE(q.remember_key("Léa", 12, -7).changed);
    EXPECT_FALSE(q.remember_key("​", 12, 1).changed);  // no name
    EXPECT_FALSE(q.remember_key("Zoé", 3, 0).changed);   // 0 is no key to remember
    EXPECT_EQ(q.remembered_key(" LÉA ", 12), 2);         // one singer whatever the spelling
    EXPECT_EQ(q.remembered_key("Léa", 13), 0);
    EXPECT_EQ(q.remembered_key("Bob", 12), -3);
    // Adding a song looks up the key remembered for that singer and song and puts it on the new
    // entry, under a different spelling here too.
    q.add("léa", 12, {});
    EXPECT_EQ(q.entries()[0].key, 2);
    q.flush();
  }
  {
    SingerQueue q(file());
    EXPECT_EQ(q.remembered_key("Léa", 12), 2);
    EXPECT_EQ(q.entries()[0].key, 2);
    // Setting 0 erases the pair, so it frees a place under the limit. Bob's is then the one pair
    // left, which the count below depends on.
    EXPECT_TRUE(q.remember_key("Léa", 12, 0).changed);  // back to the song's own key: forgotten
    EXPECT_EQ(q.remembered_key("Léa", 12), 0);
    // At most MAX_KEYS pairs: the oldest goes; one used again is the newest.
    for (int i = 0; i < SingerQueue::MAX_KEYS - 1; ++i) q.remember_key("Chanteur", i, 1 + i % 6);
    // The loop added MAX_KEYS - 1 pairs to Bob's, so the list is exactly full. Setting Bob's again
    // moves it to the newest end and leaves Chanteur's song 0 as the oldest; the next new pair
    // pushes that one out. Song 1 stays with 1 + 1 % 6 = 2. Without the move to the end, Bob's
    // pair would have gone instead.
    q.remember_key("Bob", 12, -2);  // Bob's pair was the oldest; now the newest
    q.remember_key("Chanteur", SingerQueue::MAX_KEYS, 4);
    EXPECT_EQ(q.remembered_key("Chanteur", 0), 0);
    EXPECT_EQ(q.remembered_key("Chanteur", 1), 2);
    EXPECT_EQ(q.remembered_key("Bob", 12), -2);
    EXPECT_EQ(q.remembered_key("Chanteur", SingerQueue::MAX_KEYS), 4);
    q.flush();
  }
  Json doc = Json::parse(read_bytes(file()));
  EXPECT_EQ(doc["keys"].size(), std::size_t(SingerQueue::MAX_KEYS));
  // The list runs from oldest to newest, so the last pair added is at the back, and the singer is
  // stored in folded form. Objects in ordered_json compare in order, so the order of the three
  // fields is part of the check.
  EXPECT_EQ(doc["keys"].back(), Json({{"singer", "chanteur"}, {"song", SingerQueue::MAX_KEYS}, {"key", 4}}));

  // Hostile values: each bad pair is left out, never applied out of range.
  doc["keys"] = Json::parse(R"([
    {"singer": "Max", "song": 1, "key": 99}, {"singer": "Max", "song": 2, "key": -7},
    {"singer": "Max", "song": 3, "key": "2"}, {"singer": "Max", "song": 4, "key": 2.5},
    {"singer": "Max", "song": 5, "key": true}, {"singer": 7, "song": 6, "key": 1},
    {"singer": "Max", "song": "7", "key": 1}, {"singer": "Max", "song": 99999999999, "key": 1},
    {"singer": "M\nax", "song": 9, "key": 1}, {"singer": "", "song": 10, "key": 1},
    {"song": 11, "key": 1}, "Max", 42, null, [1, 2],
    {"singer": "Max", "song": 12, "key": 1}, {"singer": "MAX", "song": 12, "key": -6},
    {"singer": "Max", "song": 13, "key": 6}])");
  // The document was parsed from a real save and changed in one field only, so whatever goes wrong
  // on loading comes from the keys.
  put_bytes(file(), doc.dump());
  SingerQueue q(file());
  // Songs 1 to 11 have one bad pair each: key out of range, not an integer or of another type, a
  // singer or song that isn't usable, or no singer at all. Zero shows that the pair was dropped
  // and not clamped to the nearest valid key.
  for (int song = 1; song <= 11; ++song) EXPECT_EQ(q.remembered_key("Max", song), 0) << song;
  EXPECT_EQ(q.remembered_key("Max", 12), -6);  // the later of a pair given twice
  EXPECT_EQ(q.remembered_key("Max", 13), 6);
  EXPECT_EQ(q.entries().size(), 1u);  // the rest of the file as it was
  // Not a list at all: no keys, the queue still read.
  doc["keys"] = {{"Max", 3}};
  // The nested braces above make the object {"Max": 3} and not a list, because nlohmann's
  // initializer lists turn pairs that begin with a string into object members.
  put_bytes(file(), doc.dump());
  SingerQueue other(file());
  EXPECT_EQ(other.remembered_key("Max", 13), 0);
  EXPECT_EQ(other.entries().size(), 1u);
}

// A wait is the sum of the songs before an entry plus one countdown for each. With a 180 000 ms
// song and a 10 000 ms countdown, the second entry waits 190 000 ms.
TEST_F(Queue, WaitingTimesCountTheSongsBeforeAndTheCountdowns) {
  using std::chrono::milliseconds;
  constexpr std::int64_t MIN = 60 * 1000;
  constexpr milliseconds COUNTDOWN(10 * 1000);
  const std::int64_t cd = COUNTDOWN.count();
  // Stands in for a song whose length isn't known in the version queued. Songs 2, 3 and 4 all
  // count this much here.
  const std::int64_t unknown = SingerQueue::DEFAULT_SONG_MS;
  SingerQueue q(file());
  EXPECT_TRUE(q.set_duration(1, {}, 3 * MIN).changed);
  EXPECT_FALSE(q.set_duration(1, {}, 3 * MIN).changed);  // the same figure again
  const Version sung_voice{Voice::sung, Lyrics::shown};
  // Durations are held per song and version. Bob's entry has the default version, so these five
  // minutes must not show up in the waits behind him.
  q.set_duration(2, sung_voice, 5 * MIN);  // another version than the one queued
  const auto a = q.add("Ana", 1, {});
  const auto b = q.add("Bob", 2, {});
  const auto c = q.add("Cléo", 3, {});
  const auto d = q.add("Dan", 4, {});
  // Reads the waits anew at each call, since the expectations below follow changes of absence,
  // marks and what is playing.
  const auto waits = [&] {
    std::vector<std::optional<std::int64_t>> out = q.entries_with_waits(COUNTDOWN).wait_ms;
    return out;
  };
  // Nothing sung yet: the head plays when the host launches it.
  EXPECT_EQ(waits(), (std::vector<std::optional<std::int64_t>>{0, 3 * MIN + cd, 3 * MIN + unknown + 2 * cd,
                                                               3 * MIN + 2 * unknown + 3 * cd}));
  // An absent singer and a marked entry wait for nothing known, and hold
  // nobody up.
  q.set_absent("Bob", true);
  // Bob and Cléo both drop out of the sum. Dan then waits for Ana's song and one countdown, 190
  // 000 ms, the same as Bob did before.
  q.mark(c.id, SingerQueue::State::missing);
  EXPECT_EQ(waits(), (std::vector<std::optional<std::int64_t>>{0, std::nullopt, std::nullopt, 3 * MIN + cd}));
  q.set_absent("Bob", false);
  q.unmark_all(SingerQueue::State::missing);
  // Ana sings: what is left of her song, then the countdown.
  ASSERT_TRUE(q.start(a.id).changed);
  // Entries and waits come from one call, so index i means the same entry in both lists. Two
  // separate calls could see different queues.
  const auto timed = q.entries_with_waits(COUNTDOWN);
  ASSERT_EQ(timed.entries.size(), 3u);
  EXPECT_EQ(timed.entries[0].id, b.id);
  ASSERT_TRUE(timed.wait_ms[0]);
  // Ana's song is running, so the figure shrinks with the clock and can't be compared exactly. It
  // must lie above 130 000 ms and at most at 190 000 ms, which leaves a minute for a slow machine.
  EXPECT_LE(*timed.wait_ms[0], 3 * MIN + cd);
  EXPECT_GT(*timed.wait_ms[0], 2 * MIN + cd);
  // Differences are exact, because both waits come from the same reading of the clock and the time
  // already sung cancels out.
  EXPECT_EQ(*timed.wait_ms[1] - *timed.wait_ms[0], unknown + cd);
  EXPECT_EQ(*timed.wait_ms[2] - *timed.wait_ms[1], unknown + cd);
  EXPECT_EQ(timed.entries[2].id, d.id);

  // Under a minute there is no figure. From there the text rounds to the nearest minute, so 89 999
  // ms gives 1 and 90 000 ms gives 2, and long waits stay in minutes with no hours.
  for (const auto& [ms, text] : std::vector<std::pair<std::int64_t, QString>>{{0, "< 1 min"},
                                                                              {59'999, "< 1 min"},
                                                                              {60'000, "~1 min"},
                                                                              {89'999, "~1 min"},
                                                                              {90'000, "~2 min"},
                                                                              {12 * MIN, "~12 min"},
                                                                              {125 * MIN, "~125 min"}})
    EXPECT_EQ(SingerQueue::wait_text(ms), text) << ms;
}

TEST_F(Queue, DurationsAreKeptAndHostileOnesIgnored) {
  const Version sung_voice{Voice::sung, Lyrics::hidden};
  {
    SingerQueue q(file());
    // Both ends of the range are tried from outside, 999 ms and one past SONG_MS_MAX, then a
    // negative song number. A refused duration is not stored, as the saved list below shows.
    EXPECT_FALSE(q.set_duration(1, {}, 999).changed);  // out of range
    EXPECT_FALSE(q.set_duration(1, {}, SingerQueue::SONG_MS_MAX + 1).changed);
    EXPECT_FALSE(q.set_duration(-1, {}, 60'000).changed);
    EXPECT_TRUE(q.set_duration(7, sung_voice, 201'500).changed);
    EXPECT_TRUE(q.set_duration(7, {}, 199'000).changed);
    q.flush();
  }
  Json doc = Json::parse(read_bytes(file()));
  // Each row is the song, the version as a number and the milliseconds. Rows are sorted by song
  // then version: the default version, 0, comes first although it was set second.
  EXPECT_EQ(doc["durations"], Json::parse("[[7, 0, 199000], [7, 3, 201500]]"));
  {
    SingerQueue q(file());
    EXPECT_EQ(q.duration(7, sung_voice), 201'500);
    EXPECT_EQ(q.duration(7, {}), 199'000);
    // An unknown duration is reported as absent; the default length is used in waiting times and
    // not given out here.
    EXPECT_EQ(q.duration(8, {}), std::nullopt);
  }
  // Each of the first rows breaks one rule: duration too short or too long, version outside 0 to
  // 3, negative song, text or a fraction for the length, a row cut short, or no row at all. The
  // last one is valid, and its version 2 is the sung voice with lyrics shown.
  doc["durations"] = Json::parse(R"([[1, 0, 999], [2, 4, 60000], [3, -1, 60000], [-4, 0, 60000],
    [5, 0, "60000"], [6, 0, 1e12], [7, 0], "x", null, {"song": 8}, [9, 1, 60000.5],
    [10, 2, 61000]])");
  put_bytes(file(), doc.dump());
  SingerQueue q(file());
  // Looks under all versions, so a bad row can't hide by being stored under another version than
  // the one written.
  for (int song = 1; song <= 9; ++song)
    for (Version v : ALL_VERSIONS) EXPECT_EQ(q.duration(song, v), std::nullopt) << song;
  EXPECT_EQ(q.duration(10, Version{Voice::sung, Lyrics::shown}), 61'000);
  // Not a list: none, and the rest of the file as it was.
  doc["durations"] = {{"1", 60000}};
  // The braces above build an object here as well, which has to be read as no durations.
  put_bytes(file(), doc.dump());
  EXPECT_EQ(SingerQueue(file()).duration(10, Version{Voice::sung, Lyrics::shown}), std::nullopt);
}

TEST_F(Queue, IdsAndPositionsFollowTheEntries) {
  SingerQueue q(file());
  q.set_order(Order::rotation);
  const auto a1 = q.add("Léa", 1, {});
  const auto a2 = q.add("Léa", 2, {});
  const auto b1 = q.add("Bob", 3, {});
  // The position is the one at the time of the add, counted from 1. Léa's second song is told 2,
  // then Bob's first goes in before it and is told 2 as well, which leaves hers at 3.
  EXPECT_EQ(std::vector<int>({a1.position, a2.position, b1.position}), std::vector<int>({1, 2, 2}));
  EXPECT_LT(a1.id, a2.id);
  EXPECT_LT(a2.id, b1.id);
  EXPECT_EQ(q.position_of(a2.id), 3);
  EXPECT_TRUE(q.move_up(a2.id).changed);
  EXPECT_EQ(q.position_of(a2.id), 2);
  EXPECT_EQ(q.position_of(b1.id), 3);
  // Zero means the id isn't waiting; real positions start at 1. The same unknown id makes remove
  // and move_up report no change instead of failing.
  EXPECT_EQ(q.position_of(999), 0);
  EXPECT_FALSE(q.remove(999).changed);
  EXPECT_FALSE(q.move_up(999).changed);
  EXPECT_EQ(q.take_next().entry->id, a1.id);
  // An id is never given again, even once its entry has left.
  q.clear();
  // Clearing the queue must not reset the counter, or a stale id still held somewhere could act on
  // a newer entry.
  EXPECT_GT(q.add("Léa", 1, {}).id, b1.id);
}

TEST_F(Queue, OneSingerWhateverTheSpelling) {
  // No order is set, so arrival applies, and Bob's song below is fourth behind Léa's three. In
  // rotation it would be second.
  SingerQueue q(file());
  for (const QString& name : {QStringLiteral("Léa"), QStringLiteral("léa "), QStringLiteral(" LE\u0301A")})
    ASSERT_TRUE(q.add(name, 1, {}).ok()) << name.toStdString();
  EXPECT_EQ(q.add("Bob", 2, {}).position, 4);
  // The refusal repeats the name as typed this time, trimmed, and not the spelling already in the
  // queue.
  const auto refused = q.add("  lÉa\t", 3, {});
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(refused.refusal, "lÉa a déjà 3 chansons en attente");
  EXPECT_EQ(q.size(), 4);
  EXPECT_EQ(q.entries()[1].singer, "léa");  // trimmed, as typed
  // Invisible characters make no other singer, and none are kept around a name.
  EXPECT_EQ(q.add("L\u200Béa\u2060", 5, {}).refusal, QString("L\u200Béa a déjà 3 chansons en attente"));
  EXPECT_EQ(SingerQueue::clean_name(" \u200B\uFEFFZoé\u200C \u3164"), "Zoé");
  EXPECT_EQ(SingerQueue::clean_name("Zoé ❤\uFE0F"), "Zoé ❤\uFE0F");  // the emoji's own selector stays
  using Counts = std::vector<std::pair<QString, int>>;
  // The three spellings are counted together and shown under the first of them.
  EXPECT_EQ(q.waiting_per_singer(), Counts({{"Léa", 3}, {"Bob", 1}}));

  // A song that leaves makes room.
  q.take_next();
  EXPECT_TRUE(q.add("LÉA", 4, {}).ok());

  // The limit is a setting; songs already waiting stay.
  q.set_max_per_singer(2);
  EXPECT_EQ(q.add("Léa", 5, {}).refusal, "Léa a déjà 2 chansons en attente");
  EXPECT_EQ(q.size(), 4);
  // The second constructor argument is the limit per singer. With 1, the message switches to the
  // singular.
  SingerQueue one(dir() / "other.json", 1);
  EXPECT_TRUE(one.add("Bob", 1, {}).ok());
  EXPECT_EQ(one.add("bob", 2, {}).refusal, "bob a déjà 1 chanson en attente");
}

TEST_F(Queue, AtMostTwoHundredEntries) {
  SingerQueue q(file());
  // Dividing by three gives each name three songs, the most allowed, so the 200 adds meet the
  // limit on entries and not the one per singer.
  for (int i = 0; i < SingerQueue::MAX_ENTRIES; ++i)
    ASSERT_TRUE(q.add(QStringLiteral("Chanteur %1").arg(i / 3), i, {}).ok()) << i;
  const auto full = q.add("Nouveau", 1, {});
  EXPECT_EQ(full.refusal, "File pleine (200 chansons)");
  EXPECT_EQ(q.size(), 200);
  // The limit counts what is waiting, so one song taken leaves room for one more.
  q.take_next();
  EXPECT_TRUE(q.add("Nouveau", 1, {}).ok());
}

TEST_F(Queue, RefusedAndAcceptedNames) {
  const QString empty = "Nom vide";
  const QString marks = "Trop d’accents sur une lettre";
  const QString bad = "Caractères non autorisés dans le nom";
  const QString long_name = "Nom trop long (30 caractères maximum)";
  // Shows that length is counted in characters as a reader sees them: 60 code points here make 30,
  // and the name is accepted.
  QString accented;
  for (int i = 0; i < 30; ++i) accented += "e\u0301";  // 30 characters, 60 code points
  QString stacked;
  // Each letter has four marks. The length alone would pass at 30 characters, so a separate limit
  // on marks has to refuse it.
  for (int i = 0; i < 30; ++i) stacked += "e\u0301\u0302\u0303\u0304";  // marks without end
  // An empty refusal means the name is accepted. Names made of blanks or invisible characters
  // alone count as empty, whichever characters they use, while direction marks, control characters
  // and half of a surrogate pair are refused even inside a usable name.
  struct Case {
    const char* label;
    QString name;
    QString refusal;
  } cases[] = {
      {"empty", "", empty},
      {"spaces only", " \t \u00a0 ", empty},
      {"line break inside", "Lé\na", bad},
      {"control character", QString("L\x01") + "éa", bad},
      {"DEL", "Léa\x7f", bad},
      {"bidirectional override", "\u202eLéa", bad},
      {"right-to-left mark", "Lé\u200fa", bad},
      {"isolate", "Léa\u2067", bad},
      {"lone surrogate", QString("Léa") + QChar(0xd800), bad},
      {"31 characters", QString(31, 'a'), long_name},
      {"30 characters", QString(30, 'a'), {}},
      {"30 characters with combining accents", accented, {}},
      {"30 characters of stacked marks", stacked, marks},
      {"Hangul filler", "\u3164", empty},
      {"Braille blank", "\u2800\u2800", empty},
      {"zero-width non-joiner", "\u200C", empty},
      {"invisible between spaces", " \u200B \uFEFF\u2060 \u00AD ", empty},
      {"two accents on a letter", "Nguye\u0302\u0303n", {}},
      {"three accents on a letter", "Le\u0301\u0302\u0303\u0304a", marks},
      {"forty accents", "Z" + QString(40, QChar(0x0301)), marks},
      {"30 characters between spaces", "  " + QString(30, 'a') + "\n", {}},
      {"emoji sequence", "👩‍🎤 Zoé", {}},
  };
  SingerQueue q(file());
  int calls = 0;
  q.set_on_change([&] { ++calls; });
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The static check and add must give the same answer, since a form can ask the first before
    // sending to the second.
    EXPECT_EQ(SingerQueue::name_refusal(c.name), c.refusal);
    const int before = q.size();
    // Read again for each case, so whatever the clear at the end adds to the count doesn't matter.
    const int calls_before = calls;
    const auto r = q.add(c.name, 1, {});
    EXPECT_EQ(r.refusal, c.refusal);
    EXPECT_EQ(r.ok(), c.refusal.isEmpty());
    EXPECT_EQ(q.size(), before + (r.ok() ? 1 : 0));
    EXPECT_EQ(calls, calls_before + (r.ok() ? 1 : 0));  // a refusal is no change
    // Some cases come down to the same singer, such as the two with 30 letters "a"; without this
    // their songs would add up towards the limit.
    if (r.ok()) q.clear();
  }
}

// --- the file ---

TEST_F(Queue, FileRoundTrip) {
  // Copied out while the first queue is alive, then compared whole with what the second one loads,
  // so a field that isn't saved shows up here.
  std::vector<SingerQueue::Entry> before;
  std::uint64_t last_id = 0;
  {
    SingerQueue q(file());
    q.add("Léa", 12, {});
    q.add("Bob", 826, SUNG_HIDDEN, Source::guest, "phone-7f3a");
    q.add("Léa", 40, {Voice::sung, Lyrics::shown});
    q.add("Zoé", 5, {Voice::original, Lyrics::hidden}, Source::guest, "phone-b2");
    last_id = q.add("Zoé", 6, {}).id;
    q.add("Bob", 7, {});
    q.set_order(Order::rotation);
    // In rotation the entries run Léa 12, Bob 826, Zoé 5, Léa 40, Bob 7, Zoé 6. Index 3 is Léa's
    // second song, which moves from the second round to just before Zoé's first.
    q.move_up(q.entries()[3].id);  // across a round: only the stored rounds keep it
    q.remove(last_id + 1);         // the highest id leaves; it is not given again
    // There is no flush before the block ends: the destructor has to finish the pending save, and
    // the second queue depends on it.
    before = q.entries();
  }
  ASSERT_EQ(before.size(), 5u);
  SingerQueue q(file());
  EXPECT_EQ(q.order(), Order::rotation);
  EXPECT_EQ(q.entries(), before);
  EXPECT_EQ(q.entries()[1].guest, "phone-7f3a");
  EXPECT_EQ(q.entries()[1].version, SUNG_HIDDEN);
  // Bob's last song had last_id + 1 and was removed, so the next id is last_id + 2. An id worked
  // out from the entries still present would come out lower and be used twice. The saved next_id
  // is then last_id + 3.
  EXPECT_EQ(q.add("Max", 1, {}).id, last_id + 2);
  q.flush();

  const Json doc = Json::parse(read_bytes(file()));
  EXPECT_EQ(doc["version"], 1);
  EXPECT_EQ(doc["order"], "rotation");
  EXPECT_EQ(doc["next_id"], last_id + 3);
  const Json& bob = doc["entries"][1];
  EXPECT_EQ(bob["singer"], "Bob");
  EXPECT_EQ(bob["song"], 826);
  EXPECT_EQ(bob["voice"], "chante");
  EXPECT_EQ(bob["lyrics"], false);
  EXPECT_EQ(bob["source"], "guest");
  EXPECT_EQ(bob["guest"], "phone-7f3a");
  EXPECT_TRUE(
      QDateTime::fromString(QString::fromStdString(bob["added"].get<std::string>()), Qt::ISODateWithMs)
          .isValid());
  EXPECT_EQ(doc["entries"][0]["source"], "host");
}

// A night's song from launch to end: the sung one stays in the file until it
// ends, a marked one is passed over but kept, a removal can be taken back.
TEST_F(Queue, PlayingMarkedAndRestoredEntries) {
  std::uint64_t a1 = 0, b1 = 0, c1 = 0;
  {
    SingerQueue q(file());
    q.set_order(Order::rotation);
    a1 = q.add("A", 1, {}).id;
    b1 = q.add("B", 1, {}).id;
    c1 = q.add("C", 1, {}).id;
    q.add("A", 2, {});
    // Marked before anything plays; the mark has to outlive the restart in the next block while
    // the singer's turn stays where it was.
    EXPECT_TRUE(q.mark(b1, SingerQueue::State::missing).changed);
    EXPECT_EQ(q.next_waiting()->id, a1);
    // Starting takes the entry out of the waiting list but not out of the file, which is what lets
    // the next block find it at the head again.
    EXPECT_TRUE(q.start(a1).changed);
    EXPECT_EQ(q.playing()->id, a1);
    EXPECT_EQ(shown(q), "B1 C1 A2");      // the marked one keeps its place
    EXPECT_EQ(q.next_waiting()->id, c1);  // and is passed over
    EXPECT_EQ(q.size(), 3);
    EXPECT_FALSE(q.remove(a1).changed);  // the song being sung is not the host's to drop
  }
  {
    // A crash mid-song: the song being sung is back at the head, the mark kept.
    SingerQueue q(file());
    EXPECT_FALSE(q.playing());
    EXPECT_EQ(shown(q), "A1 B1 C1 A2");
    EXPECT_EQ(q.entries()[1].state, SingerQueue::State::missing);
    q.start(a1);
    q.start(c1);  // a new launch finishes the song that was playing
    EXPECT_EQ(q.playing()->id, c1);
    EXPECT_EQ(shown(q), "B1 A2");
    // Ends the song for good: C's entry is gone, and unlike the one interrupted above it doesn't
    // come back.
    EXPECT_TRUE(q.finish_playing().changed);
    EXPECT_FALSE(q.playing());
    // The host's pick: the entry waits again, with its file.
    EXPECT_TRUE(q.set_file(b1, "/v/VIDEO_TS_1.mp4").changed);
    EXPECT_EQ(q.next_waiting()->id, b1);
    EXPECT_EQ(q.next_waiting()->file, "/v/VIDEO_TS_1.mp4");
    // An unreadable file met while playing: back in its place, marked.
    q.start(b1);
    // Marking the song that is playing stops it and puts it back where it stood, so the list reads
    // B1 A2 as before the start, and next_waiting would pass it over until the mark is lifted.
    EXPECT_TRUE(q.mark(b1, SingerQueue::State::unreadable).changed);
    EXPECT_FALSE(q.playing());
    EXPECT_EQ(shown(q), "B1 A2");
    EXPECT_TRUE(q.unmark_all(SingerQueue::State::unreadable).changed);
    EXPECT_EQ(q.next_waiting()->id, b1);
  }
  {
    SingerQueue q(file());
    q.set_order(Order::rotation);
    const auto a3 = q.add("A", 3, {}).id;
    EXPECT_EQ(shown(q), "B1 A2 A3");
    // Read from the list because A's second song was added in an earlier block; its id came
    // through the file unchanged.
    const auto a2 = q.entries()[1].id;
    ASSERT_TRUE(q.remove(a2).changed);
    EXPECT_EQ(shown(q), "B1 A3");
    // A song still waiting can't be restored, and the attempt must not use up the removal that is
    // on record: the next line still brings A2 back.
    EXPECT_FALSE(q.restore(a3).changed);  // only what was removed last comes back
    EXPECT_TRUE(q.restore(a2).changed);
    EXPECT_EQ(shown(q), "B1 A2 A3");
    EXPECT_FALSE(q.restore(a2).changed);  // once
  }
}

TEST_F(Queue, ReadingSkipsWhatIsNotAnEntry) {
  // The fields shared by Léa's entries, without the id and the outer braces, so that each use can
  // give its own id and extra fields.
  const std::string good = R"("singer": "Léa", "song": 3, "voice": "normal", "lyrics": true,
                              "source": "host", "added": "2024-06-21T20:15:00.000Z")";
  auto entry = [&](int id, const std::string& extra = {}) {
    return "{\"id\": " + std::to_string(id) + ", " + good + extra + "}";
  };
  // Bad entries stand between good ones, to show that reading goes on after each of them. Unknown
  // fields, at the top or in an entry, are no reason to skip anything.
  put_bytes(file(), R"({"version": 1, "order": "rotation", "next_id": 50, "theme": "nuit", "entries": [)" +
                        entry(1, R"(, "colour": "red")") + "," +                    // unknown field
                        R"({"id": "2", )" + good + "}," +                           // id as text
                        R"({"id": 3, "song": 3.5, "singer": "Bob", "voice": "normal",
                            "lyrics": true, "added": "2024-06-21T20:15:00Z"},)" +   // song not an integer
                        R"({"id": 4, "song": 3, "singer": "Bob", "voice": "autre",
                            "lyrics": true, "added": "2024-06-21T20:15:00Z"},)" +   // unknown voice
                        R"({"id": 5, "song": 3, "singer": "Bob", "voice": "chante",
                            "lyrics": "oui", "added": "2024-06-21T20:15:00Z"},)" +  // lyrics not a boolean
                        R"({"id": 6, "song": 3, "singer": "Bob\u0007", "voice": "chante",
                            "lyrics": true, "added": "2024-06-21T20:15:00Z"},)" +   // refused name
                        R"({"id": 7, "song": 3, "singer": "Bob", "voice": "chante",
                            "lyrics": true, "added": "hier soir"},)" +              // no date
                        entry(1) +
                        "," +                                          // id taken
                        R"("texte", 42, null,)" +                      // not objects
                        entry(8) + "," + entry(9) + "," + entry(10) +  // Léa's 2nd to 4th
                        "," + R"({"id": 11, "song": 9, "singer": " Bob ", "voice": "chante",
                            "lyrics": false, "source": "guest", "guest": "tel-1", "round": 9,
                            "added": "2024-06-21T22:15:00+02:00"}]})");
  SingerQueue q(file());
  EXPECT_EQ(q.order(), Order::rotation);
  // Left are Léa's 1, 8, 9 and 10 and Bob's 11. Counted afresh in rotation, the first round is 1
  // and 11, and Léa's other three follow in a round each.
  std::vector<std::uint64_t> ids;
  for (const auto& e : q.entries()) ids.push_back(e.id);
  // Léa's fourth song stays (the per-singer limit holds for new songs: a
  // host may have lowered it), but she gets no fifth. With entries
  // skipped, the rounds are counted afresh (Bob's stored 9 would put him last).
  EXPECT_EQ(ids, std::vector<std::uint64_t>({1, 11, 8, 9, 10}));
  EXPECT_FALSE(q.add("Léa", 4, {}).ok());
  const auto bob = q.entries()[1];
  // Names are cleaned on loading as they are on adding: the file has spaces around this one.
  EXPECT_EQ(bob.singer, "Bob");
  EXPECT_EQ(bob.source, Source::guest);
  EXPECT_EQ(bob.guest, "tel-1");
  EXPECT_EQ(bob.version, SUNG_HIDDEN);
  // The file gives 22:15 at two hours ahead of UTC, which is the same instant as 20:15 UTC;
  // QDateTime compares instants and not the written form.
  EXPECT_EQ(bob.added, QDateTime::fromString("2024-06-21T20:15:00Z", Qt::ISODate));
  // The counter stored in the file counts even when it is far above the highest id present, which
  // is 11 here.
  EXPECT_EQ(q.add("Max", 1, {}).id, 50u);
}

// Valid JSON isn't enough to be read: a wrong top level, entries that aren't an array or another
// version number are treated like broken text. The file stays in place until the first save, which
// moves it aside before writing its own.
TEST_F(Queue, DamagedFileIsMovedAsideNeverOverwritten) {
  const std::string valid = R"({"version": 1, "order": "arrival", "next_id": 2, "entries": []})";
  struct Case {
    const char* label;
    std::string bytes;
  } cases[] = {
      {"not JSON", "Léa, Bob, Zoé"},
      {"cut short", valid.substr(0, valid.size() / 2)},
      {"empty", ""},
      {"top-level array", "[]"},
      {"entries not an array", R"({"version": 1, "entries": {}})"},
      {"another version", R"({"version": 2, "entries": []})"},
  };
  const QRegularExpression aside_name(R"(^queue\.json\.corrupt-\d{8}-\d{6}(-\d+)?$)");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // The copies moved aside in earlier cases stay in the folder, and the count of two names below
    // would be wrong with them there.
    for (const auto& name : listing()) fs::remove_all(dir() / name);
    put_bytes(file(), c.bytes);
    ::chmod(file().c_str(), 0644);
    SingerQueue q(file());
    EXPECT_EQ(q.size(), 0);
    // Opening a queue and reading it writes nothing, so a damaged file can still be looked at in
    // its place.
    EXPECT_EQ(read_bytes(file()), c.bytes);  // untouched while nothing changes
    q.add("Léa", 1, {});
    // Flush returns the save error if there is one, so false is success here. It also waits for
    // the writer, without which the listing could be read too early.
    EXPECT_FALSE(q.flush());
    const auto names = listing();
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "queue.json");
    EXPECT_TRUE(aside_name.match(QString::fromStdString(names[1])).hasMatch()) << names[1];
    EXPECT_EQ(read_bytes(dir() / names[1]), c.bytes);
    // The file was made readable to others just before, so the owner-only mode must come from the
    // move and not from what was there.
    EXPECT_EQ(mode_of(dir() / names[1]), 0600u);
    EXPECT_EQ(SingerQueue(file()).size(), 1);
  }
}

TEST_F(Queue, FileIsOwnerOnlyInAFolderMadeForIt) {
  // With no mask, files get exactly the mode they are created with, so 0600 can't come from the
  // environment. The mask belongs to the whole process; only EXPECT checks stand before it is put
  // back, so a failure can't skip that.
  const mode_t old_mask = ::umask(0);
  // Neither folder exists yet, and the first save has to make both.
  const fs::path nested = dir() / "share" / "VOXARIA" / "queue.json";
  {
    SingerQueue q(nested);
    q.add("Léa", 1, {});
    EXPECT_FALSE(q.flush());
    EXPECT_EQ(mode_of(nested), 0600u);
  }
  ::chmod(nested.c_str(), 0664);
  // The mode was widened by hand in between. The next save has to bring back 0600 and not copy the
  // mode of the file it replaces.
  SingerQueue q(nested);
  q.add("Bob", 2, {});
  q.flush();
  EXPECT_EQ(mode_of(nested), 0600u);
  ::umask(old_mask);
  EXPECT_EQ(SingerQueue(nested).size(), 2);
}

TEST_F(Queue, FailedSaveKeepsTheChangeAndSaysSo) {
  // A plain file where the queue's folder should be: every save fails.
  const fs::path blocker = dir() / "share";
  // A file in the place of a folder blocks the save for any user, where permission bits wouldn't
  // stop root.
  put_bytes(blocker, "");
  const fs::path path = blocker / "queue.json";
  SingerQueue q(path);
  int calls = 0;
  q.set_on_change([&] { ++calls; });
  ASSERT_TRUE(q.add("Léa", 1, {}).ok());
  // The writer tells of its failure; every later change says the file is behind.
  const auto failed = q.flush();
  // The add itself succeeded, and its result isn't checked for a save error, since the write may
  // not have been tried when it returns.
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->path(), QString::fromStdString(path.string()));
  EXPECT_FALSE(failed->reason().isEmpty());
  // The result carries the failure already known, so the flush above is what makes this certain.
  EXPECT_TRUE(q.add("Bob", 2, {}).save_error);
  q.flush();
  const auto taken = q.take_next();
  EXPECT_TRUE(taken.save_error);
  ASSERT_TRUE(taken.entry);  // the song still goes to the singer
  EXPECT_EQ(taken.entry->singer, "Léa");
  // Two adds and one take, each told once: a failed save neither stops the callback nor adds a
  // call.
  EXPECT_EQ(calls, 3);

  fs::remove(blocker);
  // This add may still report the old failure, as its own save comes afterwards. Success shows in
  // the flush, and then in the next add.
  q.add("Zoé", 3, {});
  EXPECT_FALSE(q.flush());
  EXPECT_FALSE(q.add("Max", 4, {}).save_error);  // caught up
  q.flush();
  // Bob's song was added while saves were failing and is in the file all the same, because a save
  // writes the whole queue and not the last change.
  EXPECT_EQ(shown(SingerQueue(path)), "Bob2 Zoé3 Max4");
}

TEST_F(Queue, TheFileIsWrittenOffTheLockAndBurstsAreMerged) {
  SingerQueue q(file(), 200);
  // The first save is held at its rename, as a slow disk would hold it.
  std::mutex gate;
  std::condition_variable opened;
  bool open = false;
  // Raised on the writer's thread and polled on this one, hence atomic.
  std::atomic<int> renames = 0;
  // Counts before it waits, so the loop below learns that the writer has reached the rename. The
  // first call blocks until the gate opens; later calls find it open and pass straight through.
  g_before_rename = [&] {
    ++renames;
    std::unique_lock lock(gate);
    opened.wait(lock, [&] { return open; });
  };
  q.add("Léa", 1, {});
  while (renames == 0) std::this_thread::yield();
  // Meanwhile readers and writers go on.
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(q.add(QStringLiteral("S%1").arg(i), i, {}).ok());
  // One entry from before the hold and 50 during it. Getting here at all shows that neither adds
  // nor reads wait for the disk.
  EXPECT_EQ(q.size(), 51);
  EXPECT_EQ(q.entries().size(), 51u);
  {
    std::lock_guard lock(gate);
    // Changed under the mutex, so the writer can't check the flag, miss the change and then sleep
    // through the notification.
    open = true;
  }
  opened.notify_all();
  EXPECT_FALSE(q.flush());
  // The hook is global and refers to locals of this test. They are destroyed before the queue,
  // which was declared first, so it has to be cleared once the flush has ended the saves.
  g_before_rename = nullptr;
  // The 50 changes made during the slow save went out as one.
  EXPECT_EQ(renames, 2);
  EXPECT_EQ(SingerQueue(file(), 200).entries(), q.entries());
}

// The limit and the block go by the address, the last argument. The guest id just before it can
// change freely without getting a phone more songs.
TEST_F(Queue, PhonesShareTheQueueFairlyAndCanBeBlocked) {
  const QString a = "192.168.1.20";
  const QString b = "192.168.1.21";
  {
    SingerQueue q(file());
    // Three songs from one phone, whatever names it types.
    for (const char* name : {"Léa", "Bob", "Zoé"})
      ASSERT_TRUE(q.add(name, 1, {}, Source::guest, "tel-a", a).ok()) << name;
    // A new name and a new guest id, but the same address, so it counts as that phone's fourth
    // song.
    const auto fourth = q.add("Max", 2, {}, Source::guest, "another-id", a);
    EXPECT_EQ(fourth.refusal, "Ce téléphone a déjà 3 chansons en attente");
    EXPECT_TRUE(q.add("Max", 2, {}, Source::guest, "tel-b", b).ok());
    EXPECT_TRUE(q.add("Max", 3, {}).ok());  // the host is no phone
    q.set_max_per_phone(4);
    EXPECT_TRUE(q.add("Ana", 4, {}, Source::guest, "tel-a", a).ok());
    // Three songs from the first phone, one from the second, one from the host and Ana's, which
    // the higher limit let in.
    EXPECT_EQ(q.size(), 6);

    // Blocked: its songs leave, the others stay, and it adds no more.
    EXPECT_TRUE(q.block_address(a).changed);
    // Léa, Bob, Zoé and Ana leave together, as all four songs came from the blocked address,
    // whatever guest id they had.
    EXPECT_EQ(shown(q), "Max2 Max3");
    EXPECT_EQ(q.add("Léa", 5, {}, Source::guest, "tel-new", a).refusal,
              "Ce téléphone ne peut plus ajouter de chansons ce soir");
    EXPECT_TRUE(q.blocked(a));
    EXPECT_FALSE(q.blocked(b));
  }
  // A restart keeps the block, the limit and each song's address.
  SingerQueue q(file());
  EXPECT_TRUE(q.blocked(a));
  EXPECT_EQ(q.max_per_phone(), 4);
  EXPECT_EQ(q.entries()[0].address, b);
  // The host's song has no address, which is why neither the limit nor a block touches it.
  EXPECT_EQ(q.entries()[1].address, "");
  // A block lasts the night, not the week.
  Json doc = Json::parse(read_bytes(file()));
  // Makes the stored block years old; on loading it is past its time and no longer counts.
  doc["blocked"][0]["since"] = "2020-01-01T20:00:00.000Z";
  put_bytes(file(), doc.dump());
  EXPECT_FALSE(SingerQueue(file()).blocked(a));
}

TEST_F(Queue, SaveKilledMidWayLeavesTheOldOrTheNewFile) {
  for (const Stop stop : {Stop::BeforeRename, Stop::AfterRename}) {
    SCOPED_TRACE(stop == Stop::BeforeRename ? "before the rename" : "after the rename");
    // The second case needs the folder as empty as the first, since the number of files is part of
    // what is checked.
    for (const auto& name : listing()) fs::remove_all(dir() / name);
    {
      // The block ends the queue so that its save is complete; the bytes read next are the known
      // state the killed save starts from.
      SingerQueue q(file());
      q.add("Léa", 1, {});
    }
    const std::string old_bytes = read_bytes(file());
    // The second change runs in a child process, so the kill stops it at the chosen moment while
    // this process lives on to look at the folder.
    ASSERT_TRUE(kill_child_at(stop, [&] { SingerQueue(file()).add("Bob", 2, {}); }));
    const std::string now = read_bytes(file());
    if (stop == Stop::BeforeRename) {
      // The new content goes to a temporary file that is then renamed over the old one. A kill
      // before that leaves the old bytes whole with a second file beside them, and a kill after it
      // leaves both entries in place.
      EXPECT_EQ(now, old_bytes);
      EXPECT_EQ(listing().size(), 2u);  // the complete temporary copy
    } else {
      EXPECT_EQ(Json::parse(now)["entries"].size(), 2u);
    }
    SingerQueue after(file());
    EXPECT_EQ(shown(after), stop == Stop::BeforeRename ? "Léa1" : "Léa1 Bob2");
    // Listed after the queue was opened, because opening it is what removes the leftover file.
    EXPECT_EQ(listing(), std::vector<std::string>{"queue.json"});  // what the kill left is gone
  }
}

// --- threads ---

TEST_F(Queue, ConcurrentChangesStayConsistent) {
  // The limit per singer is raised because the threads share five names: 160 adds make 32 per
  // name. The total stays under MAX_ENTRIES, and no address is given, so the limit per phone
  // doesn't apply either.
  SingerQueue q(file(), 200);
  q.set_order(Order::rotation);
  std::atomic<int> changes = 0;
  std::atomic<bool> reentrant_ok = true;
  // The callback may read the queue: it runs outside the lock.
  q.set_on_change([&] {
    ++changes;
    // If the callback ran with the lock held, asking for the size here would block on an ordinary
    // mutex or see a change half made.
    if (q.size() > SingerQueue::MAX_ENTRIES) reentrant_ok = false;
  });
  constexpr int THREADS = 4, EACH = 40;
  std::vector<std::thread> threads;
  threads.reserve(THREADS);
  // Sized in advance, with one list per thread. Each thread writes to its own and reads no other,
  // so they need no lock.
  std::vector<std::vector<std::uint64_t>> kept(THREADS);
  for (int t = 0; t < THREADS; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < EACH; ++i) {
        const auto r = q.add(QStringLiteral("Invité %1").arg(i % 5), t * 100 + i, {}, Source::guest,
                             QStringLiteral("tel-%1").arg(t));
        if (!r.ok()) continue;
        // Odd turns take their song back and even ones keep it, so each thread leaves 20 of its 40
        // and removes happen between other threads' adds.
        if (i % 2)
          q.remove(r.id);
        else
          kept[t].push_back(r.id);
        // The results are dropped on purpose: the calls are there to read while other threads
        // write.
        q.entries();
        q.position_of(r.id);
      }
    });
  for (auto& th : threads) th.join();
  std::set<std::uint64_t> expected;
  for (const auto& ids : kept) expected.insert(ids.begin(), ids.end());
  std::set<std::uint64_t> got;
  for (const auto& e : q.entries()) got.insert(e.id);
  EXPECT_EQ(got, expected);
  EXPECT_EQ(q.size(), THREADS * EACH / 2);
  // 160 adds and 80 removals make 240 calls. A lost or doubled notification would show, and so
  // would a refused add.
  EXPECT_EQ(changes, THREADS * EACH + THREADS * EACH / 2);
  EXPECT_TRUE(reentrant_ok);
  // The file holds the last state: saves did not cross.
  q.flush();
  SingerQueue reread(file(), 200);
  // Compares the file with memory after many overlapping changes; an older state written after a
  // newer one would differ here.
  EXPECT_EQ(reread.entries(), q.entries());
}

}  // namespace
