// The XML subset parser of the definition files: a scanner of one token at a time and a loop
// that keeps the path of open elements and calls the enter, value and leave callbacks.
// Reentrant per parser; no global state.
#include "charsets/xml_parser.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "hostlib/str_funcs.h"

namespace {

// Token codes.
constexpr int kLexEq = '=';
constexpr int kLexSlash = '/';
constexpr int kLexLt = '<';
constexpr int kLexGt = '>';
constexpr int kLexQuestion = '?';
constexpr int kLexExclam = '!';
constexpr int kLexComment = 'C';
constexpr int kLexCdata = 'D';
constexpr int kLexEof = 'E';
constexpr int kLexIdent = 'I';
constexpr int kLexString = 'S';
constexpr int kLexText = 'T';
constexpr int kLexUnknown = 'U';

constexpr char kCdataOpen[] = "<![CDATA[";
constexpr size_t kCdataOpenLen = 9;
constexpr size_t kCdataCloseLen = 3;
// Names in the leave errors are cut to this many bytes.
constexpr int kMaxErrName = 31;

// Byte classes of the scanner.
constexpr uint8_t kSpace = 1;
constexpr uint8_t kIdentStart = 2;
constexpr uint8_t kIdentBody = 4;

struct ByteClasses {
  uint8_t of[256];
  constexpr ByteClasses() : of() {
    of[static_cast<int>('\t')] = of[static_cast<int>('\n')] = kSpace;
    of[static_cast<int>('\r')] = of[static_cast<int>(' ')] = kSpace;
    for (int c = 0; c < 256; c++) {
      bool start =
          (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
      bool body = start || c == '-' || c == '.' || (c >= '0' && c <= '9');
      if (start) of[c] |= kIdentStart;
      if (body) of[c] |= kIdentBody;
    }
  }
};
constexpr ByteClasses kClasses;

inline bool is_space(char c) {
  return kClasses.of[static_cast<unsigned char>(c)] & kSpace;
}
inline bool is_ident_start(char c) {
  return kClasses.of[static_cast<unsigned char>(c)] & kIdentStart;
}
inline bool is_ident_body(char c) {
  return kClasses.of[static_cast<unsigned char>(c)] & kIdentBody;
}

const char *lex2str(int lex) {
  switch (lex) {
    case kLexEof:
      return "END-OF-INPUT";
    case kLexString:
      return "STRING";
    case kLexIdent:
      return "IDENT";
    case kLexCdata:
      return "CDATA";
    case kLexEq:
      return "'='";
    case kLexLt:
      return "'<'";
    case kLexGt:
      return "'>'";
    case kLexSlash:
      return "'/'";
    case kLexComment:
      return "COMMENT";
    case kLexText:
      return "TEXT";
    case kLexQuestion:
      return "'?'";
    case kLexExclam:
      return "'!'";
  }
  return "unknown token";
}

void trim(QO_XML_ATTR *a) {
  while (a->beg < a->end && is_space(a->beg[0])) a->beg++;
  while (a->beg < a->end && is_space(a->end[-1])) a->end--;
}

inline size_t token_len(const QO_XML_ATTR &a) {
  return static_cast<size_t>(a.end - a.beg);
}

bool starts_with(const char *s, const char *e, const char *what, size_t len) {
  return static_cast<size_t>(e - s) >= len && memcmp(s, what, len) == 0;
}

int qo_xml_scan(QO_XML_PARSER *p, QO_XML_ATTR *a) {
  while (p->cur < p->end && is_space(p->cur[0])) p->cur++;
  if (p->cur >= p->end) {
    a->beg = a->end = p->end;
    return kLexEof;
  }
  a->beg = p->cur;
  a->end = p->cur;

  if (starts_with(p->cur, p->end, "<!--", 4)) {
    // The search starts at the "<": "<!-->" is a whole comment.
    for (; p->cur < p->end; p->cur++) {
      if (starts_with(p->cur, p->end, "-->", 3)) {
        p->cur += 3;
        break;
      }
    }
    a->end = p->cur;
    return kLexComment;
  }
  if (starts_with(p->cur, p->end, kCdataOpen, kCdataOpenLen)) {
    p->cur += kCdataOpenLen;
    for (; p->end - p->cur >= static_cast<ptrdiff_t>(kCdataCloseLen); p->cur++) {
      if (memcmp(p->cur, "]]>", kCdataCloseLen) == 0) {
        p->cur += kCdataCloseLen;
        a->end = p->cur;
        return kLexCdata;
      }
    }
    // Unclosed: an empty token at the end of input; the parser refuses it.
    p->cur = p->end;
    a->beg = a->end = p->end;
    return kLexCdata;
  }
  if (strchr("?=/<>!", p->cur[0]) != nullptr) {
    p->cur++;
    a->end = p->cur;
    return static_cast<unsigned char>(a->beg[0]);
  }
  if (p->cur[0] == '"' || p->cur[0] == '\'') {
    const char quote = p->cur[0];
    p->cur++;
    for (; p->cur < p->end && p->cur[0] != quote; p->cur++) {
    }
    a->beg = a->beg + 1;
    a->end = p->cur;
    if (p->cur < p->end) p->cur++;
    if (!(p->flags & QO_XML_FLAG_SKIP_TEXT_NORMALIZATION)) trim(a);
    return kLexString;
  }
  if (is_ident_start(p->cur[0])) {
    for (; p->cur < p->end && is_ident_body(p->cur[0]); p->cur++) {
    }
    a->end = p->cur;
    trim(a);
    return kLexIdent;
  }
  return kLexUnknown;
}

int qo_xml_value(QO_XML_PARSER *p, const char *str, size_t len) {
  return p->value != nullptr ? p->value(p, str, len) : 0;
}

int qo_xml_enter(QO_XML_PARSER *p, const char *str, size_t len) {
  const size_t ofs = static_cast<size_t>(p->attr.end - p->attr.start);
  const size_t sep = ofs != 0 ? 1 : 0;
  if (len > SIZE_MAX - ofs - 2 || ofs + sep + len + 1 > p->attr.buffer_size) {
    const size_t old = p->attr.buffer_size;
    const size_t new_size =
        (len > SIZE_MAX - 2 || old > (SIZE_MAX - len - 2) / 2) ? SIZE_MAX : old * 2 + len + 2;
    if (new_size < ofs + sep + len + 1 || new_size == SIZE_MAX) return 1;
    char *buf;
    if (p->attr.buffer == nullptr) {
      buf = static_cast<char *>(qo_str_malloc(new_size));
      if (buf == nullptr) return 1;
      memcpy(buf, p->attr.start, ofs + 1);
    } else {
      buf = static_cast<char *>(qo_str_realloc(p->attr.buffer, new_size));
      if (buf == nullptr) return 1;
    }
    p->attr.buffer = buf;
    p->attr.buffer_size = new_size;
    p->attr.start = buf;
    p->attr.end = buf + ofs;
  }
  if (sep != 0) *p->attr.end++ = '/';
  memcpy(p->attr.end, str, len);
  p->attr.end += len;
  *p->attr.end = '\0';
  if (p->enter == nullptr) return 0;
  if (p->flags & QO_XML_FLAG_RELATIVE_NAMES) return p->enter(p, str, len);
  return p->enter(p, p->attr.start, static_cast<size_t>(p->attr.end - p->attr.start));
}

int qo_xml_leave(QO_XML_PARSER *p, const char *str, size_t slen) {
  char *e = p->attr.end;
  char *s = e;
  while (s > p->attr.start && s[-1] != '/') s--;
  const size_t glen = static_cast<size_t>(e - s);

  if (str != nullptr && (slen != glen || memcmp(str, s, slen) != 0)) {
    const int cut = slen > kMaxErrName ? kMaxErrName : static_cast<int>(slen);
    if (glen != 0) {
      const int gcut = glen > kMaxErrName ? kMaxErrName : static_cast<int>(glen);
      snprintf(p->errstr, sizeof(p->errstr), "'</%.*s>' unexpected ('</%.*s>' wanted)", cut, str,
               gcut, s);
    } else {
      snprintf(p->errstr, sizeof(p->errstr), "'</%.*s>' unexpected (END-OF-INPUT wanted)", cut,
               str);
    }
    return 1;
  }

  int rc = 0;
  if (p->leave_xml != nullptr) {
    rc = (p->flags & QO_XML_FLAG_RELATIVE_NAMES)
             ? p->leave_xml(p, s, glen)
             : p->leave_xml(p, p->attr.start, static_cast<size_t>(e - p->attr.start));
  }
  p->attr.end = s > p->attr.start ? s - 1 : p->attr.start;
  *p->attr.end = '\0';
  return rc;
}

int parse_error(QO_XML_PARSER *p, const char *fmt, int lex) {
  snprintf(p->errstr, sizeof(p->errstr), fmt, lex2str(lex));
  return 1;
}

}  // namespace

void qo_xml_parser_create(QO_XML_PARSER *p) {
  memset(p, 0, sizeof(*p));
  p->attr.start = p->attr.end = p->attr.static_buffer;
  p->attr.buffer_size = sizeof(p->attr.static_buffer);
}

void qo_xml_parser_free(QO_XML_PARSER *p) {
  if (p->attr.buffer != nullptr) {
    qo_str_free(p->attr.buffer);
    p->attr.buffer = nullptr;
  }
  p->attr.start = p->attr.end = p->attr.static_buffer;
  p->attr.buffer_size = sizeof(p->attr.static_buffer);
}

void qo_xml_set_enter_handler(QO_XML_PARSER *p, qo_xml_callback action) {
  p->enter = action;
}
void qo_xml_set_value_handler(QO_XML_PARSER *p, qo_xml_callback action) {
  p->value = action;
}
void qo_xml_set_leave_handler(QO_XML_PARSER *p, qo_xml_callback action) {
  p->leave_xml = action;
}
void qo_xml_set_user_data(QO_XML_PARSER *p, void *user_data) {
  p->user_data = user_data;
}

int qo_xml_parse(QO_XML_PARSER *p, const char *str, size_t len) {
  p->attr.end = p->attr.start;
  *p->attr.end = '\0';
  p->beg = str;
  p->cur = str;
  p->end = str + len;

  while (p->cur < p->end) {
    QO_XML_ATTR a;
    if (p->cur[0] != '<') {
      a.beg = p->cur;
      for (; p->cur < p->end && p->cur[0] != '<'; p->cur++) {
      }
      a.end = p->cur;
      if (!(p->flags & QO_XML_FLAG_SKIP_TEXT_NORMALIZATION)) trim(&a);
      if (a.beg < a.end) qo_xml_value(p, a.beg, token_len(a));
      continue;
    }

    int lex = qo_xml_scan(p, &a);
    if (lex == kLexComment) continue;
    if (lex == kLexCdata) {
      if (token_len(a) < kCdataOpenLen + kCdataCloseLen) {
        snprintf(p->errstr, sizeof(p->errstr), "unexpected END-OF-INPUT (']]>' wanted)");
        return 1;
      }
      qo_xml_value(p, a.beg + kCdataOpenLen, token_len(a) - kCdataOpenLen - kCdataCloseLen);
      continue;
    }

    lex = qo_xml_scan(p, &a);
    if (lex == kLexSlash) {
      if ((lex = qo_xml_scan(p, &a)) != kLexIdent) {
        return parse_error(p, "%s unexpected (ident wanted)", lex);
      }
      if (qo_xml_leave(p, a.beg, token_len(a))) return 1;
      if ((lex = qo_xml_scan(p, &a)) != kLexGt) {
        return parse_error(p, "%s unexpected ('>' wanted)", lex);
      }
      continue;
    }

    const bool exclam = lex == kLexExclam;
    const bool question = lex == kLexQuestion;
    if (exclam || question) lex = qo_xml_scan(p, &a);
    if (lex != kLexIdent) return parse_error(p, "%s unexpected (ident or '/' wanted)", lex);

    p->current_node_type = QO_XML_NODE_TAG;
    if (qo_xml_enter(p, a.beg, token_len(a))) return 1;

    for (;;) {
      lex = qo_xml_scan(p, &a);
      if (!(lex == kLexIdent || (exclam && lex == kLexString))) break;
      const QO_XML_ATTR name = a;
      const int name_lex = lex;
      lex = qo_xml_scan(p, &a);
      if (lex == kLexEq) {
        lex = qo_xml_scan(p, &a);
        if (lex != kLexIdent && lex != kLexString) {
          return parse_error(p, "%s unexpected (ident or string wanted)", lex);
        }
        if (name_lex != kLexIdent) continue;  // a string after "!" is skipped
        p->current_node_type = QO_XML_NODE_ATTR;
        if (qo_xml_enter(p, name.beg, token_len(name)) || qo_xml_value(p, a.beg, token_len(a)) ||
            qo_xml_leave(p, nullptr, 0)) {
          return 1;
        }
        continue;
      }
      if (lex == kLexIdent || (exclam && lex == kLexString)) {
        // An attribute without a value; the token after it is dropped.
        if (name_lex == kLexIdent) {
          p->current_node_type = QO_XML_NODE_ATTR;
          if (qo_xml_enter(p, name.beg, token_len(name)) || qo_xml_leave(p, nullptr, 0)) return 1;
        }
        continue;
      }
      break;
    }

    if (lex == kLexSlash) {
      if (qo_xml_leave(p, nullptr, 0)) return 1;
      lex = qo_xml_scan(p, &a);
    } else if (question) {
      if (lex != kLexQuestion) return parse_error(p, "%s unexpected ('?' wanted)", lex);
      if (qo_xml_leave(p, nullptr, 0)) return 1;
      lex = qo_xml_scan(p, &a);
    } else if (exclam) {
      if (qo_xml_leave(p, nullptr, 0)) return 1;
    }
    if (lex != kLexGt) return parse_error(p, "%s unexpected ('>' wanted)", lex);
  }

  if (p->attr.start[0] != '\0') {
    snprintf(p->errstr, sizeof(p->errstr), "unexpected END-OF-INPUT");
    return 1;
  }
  return 0;
}

const char *qo_xml_error_string(QO_XML_PARSER *p) {
  return p->errstr;
}

size_t qo_xml_error_lineno(QO_XML_PARSER *p) {
  size_t lines = 0;
  for (const char *s = p->beg; s < p->cur; s++) {
    if (*s == '\n') lines++;
  }
  return lines;
}

size_t qo_xml_error_pos(QO_XML_PARSER *p) {
  const char *s = p->cur;
  while (s > p->beg && s[-1] != '\n') s--;
  // With a line feed, the distance counts from that line feed itself.
  return s > p->beg ? static_cast<size_t>(p->cur - (s - 1)) : static_cast<size_t>(p->cur - p->beg);
}
