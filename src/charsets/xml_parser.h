// The small XML parser of the string library, used for the character-set definition files.
//
// A parser is owned by one caller at a time; it keeps the path of the open elements (in its own
// 128-byte buffer, moved to a heap buffer from qo_str_malloc when it grows) and hands every
// element, attribute and text to three callbacks. It understands the subset the definition files
// need: elements, attributes, text, comments, CDATA, "<?...?>" and "<!...>" declarations; no
// entities, no namespaces. Input is untrusted: every scan is bounded by the input's end.
#pragma once

#include <cstddef>

enum qo_xml_node_type {
  QO_XML_NODE_TAG = 0,   // an element is entered
  QO_XML_NODE_ATTR = 1,  // an attribute is entered
  QO_XML_NODE_TEXT = 2   // never set
};

// Flags of QO_XML_PARSER::flags.
#define QO_XML_FLAG_RELATIVE_NAMES 1           // callbacks get the name, not the full path
#define QO_XML_FLAG_SKIP_TEXT_NORMALIZATION 2  // text and quoted values keep their spaces

struct QO_XML_PARSER;
typedef int (*qo_xml_callback)(QO_XML_PARSER *p, const char *text, size_t len);

struct QO_XML_PARSER {
  int flags;
  qo_xml_node_type current_node_type;
  char errstr[128];
  struct {
    char static_buffer[128];
    char *buffer;  // heap copy once the path outgrows static_buffer
    size_t buffer_size;
    char *start;
    char *end;  // the path ends here, with a NUL
  } attr;
  const char *beg;
  const char *cur;
  const char *end;
  void *user_data;
  qo_xml_callback enter;
  qo_xml_callback value;
  qo_xml_callback leave_xml;
};

// One token's text.
struct QO_XML_ATTR {
  const char *beg;
  const char *end;
};

void qo_xml_parser_create(QO_XML_PARSER *p);
void qo_xml_parser_free(QO_XML_PARSER *p);
void qo_xml_set_enter_handler(QO_XML_PARSER *p, qo_xml_callback action);
void qo_xml_set_value_handler(QO_XML_PARSER *p, qo_xml_callback action);
void qo_xml_set_leave_handler(QO_XML_PARSER *p, qo_xml_callback action);
void qo_xml_set_user_data(QO_XML_PARSER *p, void *user_data);

// 0 = the whole input parsed; 1 = an error (text in errstr, or a callback's non-zero result).
int qo_xml_parse(QO_XML_PARSER *p, const char *str, size_t len);

const char *qo_xml_error_string(QO_XML_PARSER *p);
// Line feeds between the input's start and the scan position.
size_t qo_xml_error_lineno(QO_XML_PARSER *p);
// The scan position's offset from the last line feed before it (from the start without one).
size_t qo_xml_error_pos(QO_XML_PARSER *p);
