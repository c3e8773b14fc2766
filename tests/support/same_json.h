#pragma once
// Two JSON documents alike in every way the member file cares for: type,
// value and member order all the way down, and the sign of a zero.
#include <cmath>
#include <cstddef>
#include <nlohmann/json.hpp>

inline bool same_json(const nlohmann::ordered_json& a, const nlohmann::ordered_json& b) {
  if (a.type() != b.type() || a.size() != b.size()) return false;
  if (a.is_object()) {
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
      if (i.key() != j.key() || !same_json(*i, *j)) return false;
    return true;
  }
  if (a.is_array()) {
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_json(a[i], b[i])) return false;
    return true;
  }
  if (a.is_number_float()) return std::signbit(a.get<double>()) == std::signbit(b.get<double>()) && a == b;
  return a == b;
}
