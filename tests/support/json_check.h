// A strict JSON reader for checking what the node writes: it accepts exactly
// the grammar of RFC 8259 and returns the members of a top-level object.
#pragma once

#include <map>
#include <string>

namespace vxltest {

struct JsonObject {
  // Member name -> value: strings decoded, everything else as its raw text.
  std::map<std::string, std::string> members;
  std::map<std::string, bool> is_string;
};

// True when text is one valid JSON value (an object, for *obj to be filled),
// with nothing but whitespace around it.
bool ParseJson(const std::string &text, JsonObject *obj, std::string *error);

}  // namespace vxltest
