// The JSON reader: what parses, and how members of each kind read when
// they are present, absent or of another kind.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/base/kw_json.h"

namespace {

// A failed parse is recorded with EXPECT_TRUE, which does not stop the test, so the caller then
// goes on with whatever value holds.
json_spirit::mValue Parse(const std::string& text) {
  json_spirit::mValue value;
  EXPECT_TRUE(json_spirit::read_string(text, value)) << text;
  return value;
}

TEST(KwJsonTest, ReadStringTakesOneWholeValueAndLeavesTheTargetOnFailure) {
  struct Case {
    std::string text;
    bool parses;
  };
  using namespace std::string_literals;
  // The s suffix on the NUL cases keeps the whole length of the literal. Built from a plain char
  // pointer, {"a":1}\0 would end at the NUL, become valid JSON and parse.
  const Case cases[] = {
      {"{\"a\":1}", true},
      {"[1,2]", true},
      {"  42 ", true},
      {"", false},
      {"{\"a\":1} trailing", false},
      {"{\"a\":}", false},
      {"{'a':1}", false},
      {"{\"a\":1 /* note */}", false},
      {"\"\xff\"", false},  // not UTF-8
      // A NUL is no blank, and the text does not end at one.
      {"{\"a\":1}\t\0 trailing"s, false},
      {"{\"a\":1}\0"s, false},
      {"[1,\0 2]"s, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // No failing case could produce this value, so a reader that cleared or half filled the target
    // would show up below.
    json_spirit::mValue value = "kept";
    EXPECT_EQ(json_spirit::read_string(c.text, value), c.parses);
    if (!c.parses) {
      EXPECT_EQ(value, "kept");
    }
  }
}

TEST(KwJsonTest, MembersOfTheirKindAreRead) {
  // big is 2^64 - 1, which a double cannot hold: a reader going through one would round it to
  // 2^64.
  const json_spirit::mValue v = Parse(
      "{\"text\":\"abc\",\"big\":18446744073709551615,\"zero\":0,\"flag\":true,"
      "\"obj\":{\"x\":1},\"arr\":[1,{\"y\":2}]}");
  EXPECT_EQ(KwJson::GetStringValue(v, "text"), "abc");
  EXPECT_EQ(KwJson::GetUInt64Value(v, "big"), UINT64_MAX);
  EXPECT_EQ(KwJson::GetUInt64Value(v, "zero"), 0u);
  EXPECT_TRUE(KwJson::GetBoolValue(v, "flag"));
  const json_spirit::mValue* obj = KwJson::FindObjectValue(v, "obj");
  ASSERT_NE(obj, nullptr);
  EXPECT_EQ(KwJson::GetUInt64Value(*obj, "x"), 1u);
  const json_spirit::mArray* arr = KwJson::FindArrayValue(v, "arr");
  ASSERT_NE(arr, nullptr);
  ASSERT_EQ(arr->size(), 2u);
  EXPECT_EQ(KwJson::GetUInt64Value((*arr)[1], "y"), 2u);
}

TEST(KwJsonTest, AbsentAndOtherKindsReadAsNotFoundButCanBeToldApart) {
  // toobig is 2^64, one past the largest uint64_t, while neg and frac are numbers that no uint64_t
  // can hold.
  const json_spirit::mValue v = Parse(
      "{\"neg\":-5,\"frac\":1.5,\"numtext\":\"12\",\"toobig\":18446744073709551616,"
      "\"num\":7,\"flagtext\":\"true\",\"arr\":[],\"obj\":{}}");
  struct Case {
    const char* name;
    KwJson::Kind kind;
    // True covers both a missing member and one of the right kind, so false alone means a wrong
    // kind: num gives true as kUInt64 and false as kText.
    bool absentOrOfKind;
  };
  const Case cases[] = {
      {"missing", KwJson::Kind::kUInt64, true}, {"neg", KwJson::Kind::kUInt64, false},
      {"frac", KwJson::Kind::kUInt64, false},   {"numtext", KwJson::Kind::kUInt64, false},
      {"toobig", KwJson::Kind::kUInt64, false}, {"num", KwJson::Kind::kText, false},
      {"flagtext", KwJson::Kind::kBool, false}, {"num", KwJson::Kind::kUInt64, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KwJson::IsAbsentOrOfKind(v, c.name, c.kind), c.absentOrOfKind);
  }
  // No conversion is tried: -5 does not wrap round, 1.5 is not cut to 1 and "12" is not parsed.
  // The result is the same 0 as for a missing member, so only IsAbsentOrOfKind separates the two.
  EXPECT_EQ(KwJson::GetUInt64Value(v, "neg"), 0u);
  EXPECT_EQ(KwJson::GetUInt64Value(v, "frac"), 0u);
  EXPECT_EQ(KwJson::GetUInt64Value(v, "numtext"), 0u);
  EXPECT_EQ(KwJson::GetUInt64Value(v, "missing"), 0u);
  EXPECT_EQ(KwJson::GetStringValue(v, "num"), "");
  EXPECT_FALSE(KwJson::GetBoolValue(v, "flagtext"));
  EXPECT_EQ(KwJson::FindObjectValue(v, "arr"), nullptr);
  EXPECT_EQ(KwJson::FindArrayValue(v, "obj"), nullptr);
  EXPECT_EQ(KwJson::FindObjectValue(v, "missing"), nullptr);
}

TEST(KwJsonTest, ValuesThatAreNotObjectsHaveNoMembers) {
  // The array's element does have a member a, and the string equals that name, yet neither counts:
  // lookup considers only the value's own members.
  for (const char* text : {"[{\"a\":1}]", "\"a\"", "null", "3"}) {
    SCOPED_TRACE(text);
    const json_spirit::mValue v = Parse(text);
    EXPECT_EQ(KwJson::FindObjectValue(v, "a"), nullptr);
    EXPECT_EQ(KwJson::FindArrayValue(v, "a"), nullptr);
    EXPECT_EQ(KwJson::GetStringValue(v, "a"), "");
    EXPECT_EQ(KwJson::GetUInt64Value(v, "a"), 0u);
    EXPECT_FALSE(KwJson::GetBoolValue(v, "a"));
    EXPECT_TRUE(KwJson::IsAbsentOrOfKind(v, "a", KwJson::Kind::kText));
  }
}

TEST(KwJsonTest, NestingDeeperThanTheCapIsRefusedWithoutExhaustingTheStack) {
  const auto arrays = [](size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
  };
  // Depth 2 gives {"a":{"a":1}}; the innermost 1 is a number and adds no level.
  const auto objects = [](size_t depth) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += "{\"a\":";
    return text + "1" + std::string(depth, '}');
  };
  // The cap itself is allowed and one more is not, for arrays and objects alike; the 100000-deep
  // texts check that refusal comes before recursion uses up the stack.
  const struct {
    const char* name;
    std::string text;
    bool read;
  } cases[] = {
      {"arrays at the cap", arrays(KwJson::kMaxNesting), true},
      {"arrays one deeper", arrays(KwJson::kMaxNesting + 1), false},
      {"objects at the cap", objects(KwJson::kMaxNesting), true},
      {"objects one deeper", objects(KwJson::kMaxNesting + 1), false},
      {"a deep member after a flat one", "{\"a\":1,\"b\":" + arrays(100000) + "}", false},
      {"far too deep", arrays(100000), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    json_spirit::mValue value = 7;
    EXPECT_EQ(json_spirit::read_string(c.text, value), c.read);
    if (!c.read) {
      EXPECT_EQ(value, 7);
    }
  }
}

}  // namespace
