#pragma once
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>
#include <vector>

#include "members/data_mgr.h"

// The member document as JSON, for the member store's own code, its tests,
// fuzzer and benchmarks. The pages see DataMgr's value types instead.
struct DataMgr::Doc {
  using Json = nlohmann::ordered_json;
  Json json;

  // Parses member-file bytes as nlohmann's parser would, in time linear in
  // their size, within the limits of core/json_reader.h.
  static std::optional<Json> parse(std::string_view bytes);
  // The current member's object, or nullptr for nobody. A user value that is
  // not an object counts as nobody.
  const Json* current_user() const;
  Json* current_user();

  // Safe readers of one user object.
  static std::vector<HistoryEntry> history_of(const Json& user);
  static std::vector<int> favorites_of(const Json& user);
  static long long songs_sung_of(const Json& user);
};
