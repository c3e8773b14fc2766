#include "core/json_reader.h"

#include <locale.h>
#include <stdlib.h>

#include <array>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "core/huge_pages.h"

using Json = nlohmann::ordered_json;

namespace {

// What a byte is inside a string: copied as it is, the closing quote, an
// escape, a control character (refused), or the lead of a UTF-8 sequence.
enum : unsigned char { PLAIN, QUOTE, ESCAPE, CONTROL, MULTI };

constexpr auto STRING_CLASS = [] {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) t[c] = c < 0x20 ? CONTROL : c < 0x80 ? PLAIN : MULTI;
  t['"'] = QUOTE;
  t['\\'] = ESCAPE;
  return t;
}();

// Number text, C locale whatever the program's (the decimal point is ".").
locale_t c_locale() {
  static const locale_t loc = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
  return loc;
}

class Reader {
 public:
  Reader(std::string_view text, const JsonLimits& limits)
      : p_(text.data()), end_(text.data() + text.size()), limits_(limits) {}

  std::optional<Json> run() {
    // A UTF-8 byte-order mark may open the text.
    if (end_ - p_ >= 3 && std::string_view(p_, 3) == "\xEF\xBB\xBF") p_ += 3;
    if (!value()) return std::nullopt;
    while (!open_.empty())
      if (!next_in_open()) return std::nullopt;
    // Nothing may follow but space, or a NUL byte and whatever is after it,
    // which nlohmann's lexer takes for the end of the text.
    skip_space();
    if (p_ != end_ && *p_ != '\0') return std::nullopt;
    return std::move(root_);
  }

 private:
  using Members = Json::object_t::Container;  // ordered_map as the vector it is

  struct Open {
    Json* json;
    bool object;
    bool empty;  // nothing read in it yet
    // Objects past a few keys: open addressing over the members, member
    // number + 1, 0 when free.
    std::vector<std::uint32_t> index;
  };

  const char* p_;
  const char* const end_;
  const JsonLimits limits_;
  Json root_;
  std::vector<Open> open_;
  Json* slot_ = nullptr;  // the value place of the last key read
  std::size_t count_ = 0;

  static constexpr std::size_t LINEAR_KEYS = 8;
  static constexpr std::size_t HUGE_RUN = std::size_t(4) << 20;

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool counted() { return ++count_ <= limits_.max_values; }

  // Where the next value goes: the root, the end of the open array, or the
  // place of the last key.
  Json* place(Json&& v) {
    if (open_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Json& top = *open_.back().json;
    if (!open_.back().object) {
      auto& items = top.get_ref<Json::array_t&>();
      items.push_back(std::move(v));
      return &items.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }

  // The close of the innermost open object or array, or its next member.
  // Iterative, so that nesting costs no stack.
  bool next_in_open() {
    Open& top = open_.back();
    skip_space();
    if (p_ == end_) return false;
    if (*p_ == (top.object ? '}' : ']')) {
      ++p_;
      open_.pop_back();
      return true;
    }
    if (top.empty)
      top.empty = false;
    else if (*p_++ != ',')
      return false;
    return top.object ? key() : value();
  }

  // One value; an object or array is only opened, next_in_open goes on.
  bool value() {
    skip_space();
    if (p_ == end_ || !counted()) return false;
    switch (*p_) {
      case '{':
      case '[': {
        const bool object = *p_++ == '{';
        if (int(open_.size()) >= limits_.max_depth) return false;
        open_.push_back({place(object ? Json::object() : Json::array()), object, true, {}});
        return true;
      }
      case '"': {
        ++p_;
        std::string s;
        if (!string(s)) return false;
        place(Json(std::move(s)));
        return true;
      }
      case 't':
        return literal("true", Json(true));
      case 'f':
        return literal("false", Json(false));
      case 'n':
        return literal("null", Json(nullptr));
      default:
        return number();
    }
  }

  bool literal(std::string_view word, Json v) {
    if (std::size_t(end_ - p_) < word.size() || std::string_view(p_, word.size()) != word) return false;
    p_ += word.size();
    place(std::move(v));
    return true;
  }

  static bool digit(char c) { return c >= '0' && c <= '9'; }

  bool number() {
    const char* start = p_;
    const char* q = p_;
    if (q != end_ && *q == '-') ++q;
    if (q == end_ || !digit(*q)) return false;
    if (*q++ != '0')
      while (q != end_ && digit(*q)) ++q;
    bool integer = true;
    if (q != end_ && *q == '.') {
      integer = false;
      if (++q == end_ || !digit(*q)) return false;
      while (q != end_ && digit(*q)) ++q;
    }
    if (q != end_ && (*q == 'e' || *q == 'E')) {
      integer = false;
      ++q;
      if (q != end_ && (*q == '+' || *q == '-')) ++q;
      if (q == end_ || !digit(*q)) return false;
      while (q != end_ && digit(*q)) ++q;
    }
    p_ = q;
    // Integers that fit 64 bits: unsigned unless negative; others are read
    // as a double, which must be finite.
    if (integer) {
      if (*start == '-') {
        std::int64_t v;
        if (const auto r = std::from_chars(start, q, v); r.ec == std::errc() && r.ptr == q) {
          place(Json(v));
          return true;
        }
      } else {
        std::uint64_t v;
        if (const auto r = std::from_chars(start, q, v); r.ec == std::errc() && r.ptr == q) {
          place(Json(v));
          return true;
        }
      }
    }
    const std::string text(start, q);  // strtod wants a terminated text
    const double v = ::strtod_l(text.c_str(), nullptr, c_locale());
    if (!std::isfinite(v)) return false;
    place(Json(v));
    return true;
  }

  static int hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  }

  // Four hexadecimal digits after "\u"; -1 when they are not.
  int code_unit() {
    if (end_ - p_ < 4) return -1;
    int v = 0;
    for (int i = 0; i < 4; ++i) {
      const int h = hex(p_[i]);
      if (h < 0) return -1;
      v = v << 4 | h;
    }
    p_ += 4;
    return v;
  }

  static void put_utf8(std::string& out, std::uint32_t cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | cp >> 6);
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | cp >> 12);
      out += char(0x80 | (cp >> 6 & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | cp >> 18);
      out += char(0x80 | (cp >> 12 & 0x3F));
      out += char(0x80 | (cp >> 6 & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }

  // Length of the well-formed UTF-8 sequence at p_ (RFC 3629: no overlong
  // forms, no surrogates, nothing past U+10FFFF), 0 when there is none.
  std::size_t utf8_length() const {
    const auto b = [&](std::ptrdiff_t i) { return static_cast<unsigned char>(p_[i]); };
    const auto cont = [&](std::ptrdiff_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
      return i < end_ - p_ && b(i) >= lo && b(i) <= hi;
    };
    const unsigned c = b(0);
    if (c >= 0xC2 && c <= 0xDF) return cont(1) ? 2 : 0;
    if (c == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
    if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return cont(1) && cont(2) ? 3 : 0;
    if (c == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
    if (c == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
    if (c >= 0xF1 && c <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
    if (c == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
    return 0;
  }

  // The first byte from `p` on that is not PLAIN, eight at a time while
  // none of them is (a quote, a backslash, below 0x20 or above 0x7f).
  static const char* plain_run(const char* p, const char* end) {
    constexpr std::uint64_t ones = 0x0101010101010101, highs = 0x8080808080808080;
    const auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    while (end - p >= 8) {
      std::uint64_t w;
      std::memcpy(&w, p, 8);
      if ((w & highs) | has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\')) |
          ((w - ones * 0x20) & ~w & highs))
        break;
      p += 8;
    }
    while (p != end && STRING_CLASS[static_cast<unsigned char>(*p)] == PLAIN) ++p;
    return p;
  }

  // The rest of a string whose opening quote is read.
  // The escape after a backslash, written out as UTF-8 into `out`.
  bool escape(std::string& out) {
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"':
        out += '"';
        return true;
      case '\\':
        out += '\\';
        return true;
      case '/':
        out += '/';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'n':
        out += '\n';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'u': {
        int cp = code_unit();
        if (cp < 0 || (cp >= 0xDC00 && cp <= 0xDFFF)) return false;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          // A high surrogate must be followed by "\u" and a low one.
          if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
          p_ += 2;
          const int low = code_unit();
          if (low < 0xDC00 || low > 0xDFFF) return false;
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        put_utf8(out, std::uint32_t(cp));
        return true;
      }
      default:
        return false;
    }
  }

  bool string(std::string& out) {
    // Most strings are plain to their closing quote: one allocation, one copy.
    const char* q = plain_run(p_, end_);
    const std::size_t run = std::size_t(q - p_);
    out.reserve(q != end_ && *q == '"' ? run : run + 16);
    if (run >= HUGE_RUN) advise_huge_pages(out.data(), run);
    if (q != end_ && *q == '"') {
      out.assign(p_, q);
      p_ = q + 1;
      return true;
    }
    for (;;) {
      const char* run = p_;
      p_ = plain_run(p_, end_);
      out.append(run, p_);
      if (p_ == end_) return false;
      switch (STRING_CLASS[static_cast<unsigned char>(*p_)]) {
        case QUOTE:
          ++p_;
          return true;
        case CONTROL:
          return false;
        case MULTI: {
          const std::size_t n = utf8_length();
          if (!n) return false;
          out.append(p_, n);
          p_ += n;
          break;
        }
        case ESCAPE:
          ++p_;
          if (!escape(out)) return false;
          break;
      }
    }
  }

  static std::size_t hash_of(const std::string& k) { return std::hash<std::string_view>{}(k); }

  static void rehash(Open& o, std::size_t size) {
    const Members& members = o.json->get_ref<Json::object_t&>();
    o.index.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t m = 0; m < members.size(); ++m) {
      std::size_t i = hash_of(members[m].first) & mask;
      while (o.index[i]) i = (i + 1) & mask;
      o.index[i] = std::uint32_t(m + 1);
    }
  }

  // A key and its colon; the value's place is left in slot_.
  bool key() {
    skip_space();
    if (p_ == end_ || *p_ != '"' || !counted()) return false;
    ++p_;
    std::string k;
    if (!string(k)) return false;
    skip_space();
    if (p_ == end_ || *p_++ != ':') return false;

    Open& top = open_.back();
    Members& members = top.json->get_ref<Json::object_t&>();
    if (top.index.empty() && members.size() >= LINEAR_KEYS) rehash(top, 64);
    if (top.index.empty()) {
      for (auto& m : members) {
        if (m.first == k) {  // repeated key: first place, last value
          slot_ = &m.second;
          return value();
        }
      }
      members.emplace_back(std::move(k), nullptr);
      slot_ = &members.back().second;
      return value();
    }
    const std::size_t mask = top.index.size() - 1;
    std::size_t i = hash_of(k) & mask;
    while (top.index[i] && members[top.index[i] - 1].first != k) i = (i + 1) & mask;
    if (top.index[i]) {
      slot_ = &members[top.index[i] - 1].second;
      return value();
    }
    members.emplace_back(std::move(k), nullptr);
    top.index[i] = std::uint32_t(members.size());
    if (members.size() * 2 > top.index.size()) rehash(top, top.index.size() * 2);
    slot_ = &members.back().second;
    return value();
  }
};

}  // namespace

std::optional<Json> read_json(std::string_view text, const JsonLimits& limits) {
  return Reader(text, limits).run();
}

std::optional<long long> integer_of(const nlohmann::ordered_json& j) {
  if (j.is_number_unsigned()) {
    const auto v = j.get<std::uint64_t>();
    if (v > std::uint64_t(LLONG_MAX)) return std::nullopt;
    return static_cast<long long>(v);
  }
  if (j.is_number_integer()) return j.get<std::int64_t>();
  return std::nullopt;
}
