#pragma once
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "catalogue/song_filter.h"
#include "core/save_error.h"

class Catalogue;
class SingerQueue;

// One request from a guest's phone, as the server read it.
struct GuestRequest {
  std::string method;  // "GET", "POST", …
  std::string target;  // as sent: the path and the query string, still encoded
  std::string body;
  std::string client;        // the sender's address
  std::string content_type;  // of the body, as sent
};

struct GuestReply {
  int status = 200;
  std::string type;  // Content-Type
  std::string body;
};

// What guests may do from their phones, without the transport: read the
// compiled-in page, search the catalogue, read the queue, add a song, take
// back their own songs (an added song may carry the key the singer wants it
// in, remembered for that singer and song). Nothing else of the program is reachable from here.
//
// Every call for data carries the token of the night (`t`): without it the
// answer is 403 and nothing else. A change must say its body is JSON (a
// page on another site cannot send that without asking first, and is
// refused when it asks). A phone names itself with a random id of its own
// (`p`, kept on the phone); it is the only key to its songs: the queue as
// the phones see it says which songs are "mine", never whose. The fair
// share of the queue goes by the phone's address, which it cannot choose.
//
// Thread-safe: the server's threads call handle() at once.
class GuestApi {
 public:
  static constexpr int SEARCH_MAX_RESULTS = 50;
  static constexpr int SEARCH_MAX_CHARS = 100;
  // How often an open page asks for the queue.
  static constexpr int POLL_MS = 500;
  static constexpr std::size_t TOKEN_BYTES = 16;

  GuestApi(SingerQueue& queue, const Catalogue& catalogue);

  // 128 random bits from the system's source, in base64url (22 characters).
  static std::string new_token();
  // An empty token refuses every call for data.
  void set_token(const std::string& token);
  std::string token() const;

  GuestReply handle(const GuestRequest& request);

  // A guest's change that the queue file did not take (the change stays in
  // memory). Runs on the server's thread; set it before serving.
  void set_on_save_failed(std::function<void(const SaveError&)> on_save_failed);
  // Which versions of a song have their video (a bit per Version::index());
  // phones see only those songs and versions. Unset: every version. Called
  // on the server's thread; set it before serving.
  void set_versions(std::function<unsigned(int sid)> versions);

  // The countdown between two singers, which the waiting times count.
  // Set it before serving.
  void set_countdown(std::chrono::milliseconds countdown) { countdown_ = countdown; }

  // Whether `given` is the night's token (in constant time).
  bool token_ok(std::string_view given) const;
  // Phones (their addresses) heard from within `window`.
  int phones_seen(std::chrono::seconds window = std::chrono::seconds(60)) const;
  void heard_from(const std::string& client);

  // The queue as the phone `phone` at `address` sees it (JSON), and its
  // revision: every entry with its waiting time in ms ("wait", left out
  // when unknown) counted from when the view was made ("age" ms ago);
  // which of the entries are this phone's ("mine", "mine_ids"); its song
  // that plays next or now ("turn"); and, for the singer's name the page
  // holds, why "Ajouter" would be refused now ("refusal").
  std::string queue_json(const std::string& phone, const std::string& singer = {},
                         const std::string& address = {}, std::uint64_t* revision = nullptr) const;
  // Whether a body of this type may carry a change: JSON only.
  static bool json_type(std::string_view content_type);

  // The query string's parameters, decoded ("+" is a space); the first of
  // a repeated name wins.
  static std::map<std::string, std::string> parse_query(std::string_view query);
  // %XX sequences decoded; anything malformed kept as it stands.
  static std::string percent_decode(std::string_view text, bool plus_is_space);

 private:
  GuestReply search(const std::map<std::string, std::string>& params) const;
  GuestReply queue_state(const std::map<std::string, std::string>& params, const std::string& client) const;
  GuestReply add(const std::string& body, const std::string& client);
  GuestReply cancel(const std::string& body);
  GuestReply info() const;
  GuestReply file(const std::string& path, bool token_given) const;
  // The queue's part that every phone sees alike, made once per revision.
  struct QueueView {
    std::uint64_t revision = 0;
    std::string head;  // {"v":…,"order":…,"entries":[…]
    struct Owned {
      std::uint64_t id;
      int position;
      QString phone;
    };
    std::vector<Owned> owned;  // the guests' songs
    // A guest's song that plays next, or plays now: its phone, and the
    // "turn" object its page is shown.
    struct Turn {
      QString phone;
      std::string json;
    };
    std::optional<Turn> next;
    std::optional<Turn> playing;
    std::chrono::steady_clock::time_point made;
  };
  std::shared_ptr<const QueueView> queue_view() const;

  SingerQueue& queue_;
  const Catalogue& catalogue_;
  const SongFilter filter_;
  mutable std::mutex mutex_;
  std::string token_;
  // Last time each phone was heard from; pruned as it grows.
  std::unordered_map<std::string, std::chrono::steady_clock::time_point> seen_;
  std::function<void(const SaveError&)> on_save_failed_;
  std::function<unsigned(int)> versions_;
  std::chrono::milliseconds countdown_{10'000};
  mutable std::mutex view_mutex_;
  mutable std::shared_ptr<const QueueView> view_;
};
