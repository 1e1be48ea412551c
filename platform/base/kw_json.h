// JSON values and the member readers the system reads them with.
//
//   json_spirit::mValue reply;
//   if (!json_spirit::read_string(text, reply)) ...;       // not JSON
//   const json_spirit::mValue* set = KwJson::FindObjectValue(reply, "result-set");
//   const json_spirit::mArray* docs = set ? KwJson::FindArrayValue(*set, "docs") : nullptr;
//   uint64_t id = KwJson::GetUInt64Value(tuple, "JobId");  // 0 when absent
//
// A value is an nlohmann::json. The readers never throw: a member that is
// absent, a member of another kind, or a value that is not an object at
// all reads as not found, the empty text, 0 or false. Where a member of
// another kind must not pass for an absent one, IsAbsentOrOfKind tells the
// two apart.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#pragma GCC visibility push(default)

namespace json_spirit {

using mValue = nlohmann::json;
using mArray = std::vector<mValue>;  // the array kind of mValue

// Parses the whole text as one JSON value into `value`. False, with
// `value` left as it was, when the text is not exactly one JSON value
// (trailing text, invalid UTF-8 inside strings and comments are refused)
// or nests arrays and objects deeper than KwJson::kMaxNesting levels.
bool read_string(const std::string& text, mValue& value);

}  // namespace json_spirit

namespace KwJson {

// The deepest nesting of arrays and objects read_string takes (a top-level
// array or object is level 1).
constexpr int kMaxNesting = 256;

// The kinds a member can be checked for.
enum class Kind {
  kText,
  kUInt64,  // an integer from 0 to 2^64-1
  kBool,
};

// The member `name` of the object `value` when it is an object; null
// otherwise (absent, another kind, or `value` not an object).
const json_spirit::mValue* FindObjectValue(const json_spirit::mValue& value,
                                           const std::string& name);
// The member `name` of the object `value` when it is an array; null
// otherwise.
const json_spirit::mArray* FindArrayValue(const json_spirit::mValue& value,
                                          const std::string& name);

// The member's text; empty when it is absent or not a text.
std::string GetStringValue(const json_spirit::mValue& value, const std::string& name);
// The member's number; 0 when it is absent or not an integer from 0 to
// 2^64-1 (a negative, fractional or text value reads as 0).
uint64_t GetUInt64Value(const json_spirit::mValue& value, const std::string& name);
// The member's truth value; false when it is absent or not a boolean.
bool GetBoolValue(const json_spirit::mValue& value, const std::string& name);

// True when the member is absent (or `value` is not an object), or present
// and of the kind; false when it is present with a value of another kind.
bool IsAbsentOrOfKind(const json_spirit::mValue& value, const std::string& name, Kind kind);

}  // namespace KwJson

#pragma GCC visibility pop
