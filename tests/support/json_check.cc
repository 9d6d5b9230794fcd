#include "support/json_check.h"

#include <cctype>
#include <cstdint>

namespace vxltest {

namespace {

class Reader {
 public:
  explicit Reader(const std::string &t) : t_(t) {}

  bool Document(JsonObject *obj, std::string *error) {
    Ws();
    bool ok = Value(obj, 0);
    Ws();
    if (ok && pos_ != t_.size()) ok = Fail("trailing characters");
    if (!ok && error != nullptr) *error = err_ + " at offset " + std::to_string(pos_);
    return ok;
  }

 private:
  bool Fail(const char *why) {
    if (err_.empty()) err_ = why;
    return false;
  }
  void Ws() {
    while (pos_ < t_.size() &&
           (t_[pos_] == ' ' || t_[pos_] == '\t' || t_[pos_] == '\n' || t_[pos_] == '\r'))
      ++pos_;
  }
  bool Lit(const char *word) {
    std::string w(word);
    if (t_.compare(pos_, w.size(), w) != 0) return Fail("bad literal");
    pos_ += w.size();
    return true;
  }
  bool Value(JsonObject *obj, int depth) {
    if (depth > 64) return Fail("too deep");
    if (pos_ >= t_.size()) return Fail("unexpected end");
    char c = t_[pos_];
    if (c == '{') return Object(depth == 0 ? obj : nullptr, depth);
    if (c == '[') return Array(depth);
    if (c == '"') return String(nullptr);
    if (c == 't') return Lit("true");
    if (c == 'f') return Lit("false");
    if (c == 'n') return Lit("null");
    return Number();
  }
  bool Object(JsonObject *obj, int depth) {
    ++pos_;
    Ws();
    if (pos_ < t_.size() && t_[pos_] == '}') {
      ++pos_;
      return true;
    }
    for (;;) {
      Ws();
      std::string key;
      if (pos_ >= t_.size() || t_[pos_] != '"') return Fail("expected key");
      if (!String(&key)) return false;
      Ws();
      if (pos_ >= t_.size() || t_[pos_] != ':') return Fail("expected colon");
      ++pos_;
      Ws();
      size_t start = pos_;
      bool str = pos_ < t_.size() && t_[pos_] == '"';
      std::string decoded;
      if (str) {
        if (!String(&decoded)) return false;
      } else if (!Value(nullptr, depth + 1)) {
        return false;
      }
      if (obj != nullptr) {
        if (obj->members.count(key) != 0) return Fail("duplicate key");
        obj->members[key] = str ? decoded : t_.substr(start, pos_ - start);
        obj->is_string[key] = str;
      }
      Ws();
      if (pos_ < t_.size() && t_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < t_.size() && t_[pos_] == '}') {
        ++pos_;
        return true;
      }
      return Fail("expected comma or brace");
    }
  }
  bool Array(int depth) {
    ++pos_;
    Ws();
    if (pos_ < t_.size() && t_[pos_] == ']') {
      ++pos_;
      return true;
    }
    for (;;) {
      Ws();
      if (!Value(nullptr, depth + 1)) return false;
      Ws();
      if (pos_ < t_.size() && t_[pos_] == ',') {
        ++pos_;
        continue;
      }
      if (pos_ < t_.size() && t_[pos_] == ']') {
        ++pos_;
        return true;
      }
      return Fail("expected comma or bracket");
    }
  }
  static void AppendUtf8(std::string *out, uint32_t cp) {
    if (cp < 0x80) {
      out->push_back(static_cast<char>(cp));
    } else if (cp < 0x800) {
      out->push_back(static_cast<char>(0xc0 | (cp >> 6)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    } else {
      out->push_back(static_cast<char>(0xe0 | (cp >> 12)));
      out->push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3f)));
      out->push_back(static_cast<char>(0x80 | (cp & 0x3f)));
    }
  }
  bool String(std::string *out) {
    ++pos_;
    while (pos_ < t_.size()) {
      unsigned char c = static_cast<unsigned char>(t_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      if (c < 0x20) return Fail("control character in string");
      if (c >= 0x80) {
        size_t n = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
        if (n == 0 || pos_ + n > t_.size()) return Fail("bad UTF-8");
        for (size_t k = 1; k < n; ++k) {
          if ((static_cast<unsigned char>(t_[pos_ + k]) & 0xc0) != 0x80) return Fail("bad UTF-8");
        }
        if (out != nullptr) out->append(t_, pos_, n);
        pos_ += n;
        continue;
      }
      if (c == '\\') {
        if (pos_ + 1 >= t_.size()) return Fail("unexpected end");
        char e = t_[pos_ + 1];
        pos_ += 2;
        const char *simple = "\"\\/bfnrt";
        const char *decoded = "\"\\/\b\f\n\r\t";
        bool found = false;
        for (int i = 0; simple[i] != '\0'; ++i) {
          if (e == simple[i]) {
            if (out != nullptr) out->push_back(decoded[i]);
            found = true;
          }
        }
        if (found) continue;
        if (e != 'u' || pos_ + 4 > t_.size()) return Fail("bad escape");
        uint32_t cp = 0;
        for (int i = 0; i < 4; ++i) {
          char h = t_[pos_ + i];
          if (!isxdigit(static_cast<unsigned char>(h))) return Fail("bad \\u escape");
          cp = cp * 16 + static_cast<uint32_t>(isdigit(static_cast<unsigned char>(h))
                                                   ? h - '0'
                                                   : (tolower(h) - 'a' + 10));
        }
        pos_ += 4;
        if (out != nullptr) AppendUtf8(out, cp);
        continue;
      }
      if (out != nullptr) out->push_back(static_cast<char>(c));
      ++pos_;
    }
    return Fail("unterminated string");
  }
  bool Number() {
    size_t start = pos_;
    if (pos_ < t_.size() && t_[pos_] == '-') ++pos_;
    if (pos_ >= t_.size() || !isdigit(static_cast<unsigned char>(t_[pos_])))
      return Fail("bad value");
    if (t_[pos_] == '0') {
      ++pos_;
    } else {
      while (pos_ < t_.size() && isdigit(static_cast<unsigned char>(t_[pos_]))) ++pos_;
    }
    if (pos_ < t_.size() && t_[pos_] == '.') {
      ++pos_;
      if (pos_ >= t_.size() || !isdigit(static_cast<unsigned char>(t_[pos_])))
        return Fail("bad fraction");
      while (pos_ < t_.size() && isdigit(static_cast<unsigned char>(t_[pos_]))) ++pos_;
    }
    if (pos_ < t_.size() && (t_[pos_] == 'e' || t_[pos_] == 'E')) {
      ++pos_;
      if (pos_ < t_.size() && (t_[pos_] == '+' || t_[pos_] == '-')) ++pos_;
      if (pos_ >= t_.size() || !isdigit(static_cast<unsigned char>(t_[pos_])))
        return Fail("bad exponent");
      while (pos_ < t_.size() && isdigit(static_cast<unsigned char>(t_[pos_]))) ++pos_;
    }
    return pos_ > start;
  }

  const std::string &t_;
  size_t pos_ = 0;
  std::string err_;
};

}  // namespace

bool ParseJson(const std::string &text, JsonObject *obj, std::string *error) {
  JsonObject scratch;
  Reader r(text);
  return r.Document(obj != nullptr ? obj : &scratch, error);
}

}  // namespace vxltest
