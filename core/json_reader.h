#pragma once
#include <cstddef>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

// Reads JSON text into an ordered_json document in one pass, in time and
// memory linear in its size. It accepts what nlohmann's parser accepts and
// builds the same document (member order as read; a repeated key keeps its
// first place and takes its last value; numbers typed the same way), but:
// nlohmann finds each key by a linear search of its object, which makes an
// object of n keys cost n², and its lexer reads a byte at a time.
//
// Beyond the limits the text is refused like invalid JSON.
struct JsonLimits {
  int max_depth = 256;  // open objects and arrays
  // Values and keys. Each costs a few dozen bytes of document and its
  // allocations; the bound keeps a hostile file's load short.
  std::size_t max_values = std::size_t(1) << 20;
};

std::optional<nlohmann::ordered_json> read_json(std::string_view text, const JsonLimits& limits = {});

// A JSON integer that fits in 64 signed bits; floats, booleans and the rest
// are not integers here.
std::optional<long long> integer_of(const nlohmann::ordered_json& j);
