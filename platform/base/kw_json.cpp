#include "platform/base/kw_json.h"

#include <type_traits>

#include <nlohmann/json.hpp>

static_assert(std::is_same<json_spirit::mArray, nlohmann::json::array_t>::value,
              "mArray must be the array kind of mValue");

namespace json_spirit {

bool read_string(const std::string& text, mValue& value) {
  // The parser itself keeps its own stack; what is refused here is a value
  // that code walking it recursively (comparison, printing, copies) could
  // not take. A container too deep is dropped as soon as it opens.
  bool tooDeep = false;
  const auto limitDepth = [&tooDeep](int depth, mValue::parse_event_t event, mValue&) {
    const bool opens = event == mValue::parse_event_t::object_start ||
                       event == mValue::parse_event_t::array_start;
    if (opens && depth >= KwJson::kMaxNesting) tooDeep = true;
    return !tooDeep;
  };
  // The parser takes a NUL byte for the end of its input, which would pass
  // whatever follows one; the whole text is the value, so a NUL is refused.
  if (text.find('\0') != std::string::npos) return false;
  mValue parsed = mValue::parse(text, limitDepth, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || tooDeep) return false;
  value = std::move(parsed);
  return true;
}

}  // namespace json_spirit

namespace KwJson {

namespace {

const json_spirit::mValue* Member(const json_spirit::mValue& value, const std::string& name) {
  if (!value.is_object()) return nullptr;
  auto found = value.find(name);
  return found == value.end() ? nullptr : &*found;
}

bool IsOfKind(const json_spirit::mValue& member, Kind kind) {
  switch (kind) {
    case Kind::kText:
      return member.is_string();
    case Kind::kUInt64:
      // The parser keeps non-negative integers unsigned; a signed one here
      // is negative.
      return member.is_number_unsigned();
    case Kind::kBool:
      return member.is_boolean();
  }
  return false;
}

}  // namespace

const json_spirit::mValue* FindObjectValue(const json_spirit::mValue& value,
                                           const std::string& name) {
  const json_spirit::mValue* member = Member(value, name);
  return member != nullptr && member->is_object() ? member : nullptr;
}

const json_spirit::mArray* FindArrayValue(const json_spirit::mValue& value,
                                          const std::string& name) {
  const json_spirit::mValue* member = Member(value, name);
  if (member == nullptr || !member->is_array()) return nullptr;
  return member->get_ptr<const json_spirit::mArray*>();
}

std::string GetStringValue(const json_spirit::mValue& value, const std::string& name) {
  const json_spirit::mValue* member = Member(value, name);
  if (member == nullptr || !IsOfKind(*member, Kind::kText)) return std::string();
  return member->get<std::string>();
}

uint64_t GetUInt64Value(const json_spirit::mValue& value, const std::string& name) {
  const json_spirit::mValue* member = Member(value, name);
  if (member == nullptr || !IsOfKind(*member, Kind::kUInt64)) return 0;
  return member->get<uint64_t>();
}

bool GetBoolValue(const json_spirit::mValue& value, const std::string& name) {
  const json_spirit::mValue* member = Member(value, name);
  return member != nullptr && IsOfKind(*member, Kind::kBool) && member->get<bool>();
}

bool IsAbsentOrOfKind(const json_spirit::mValue& value, const std::string& name, Kind kind) {
  const json_spirit::mValue* member = Member(value, name);
  return member == nullptr || IsOfKind(*member, kind);
}

}  // namespace KwJson
