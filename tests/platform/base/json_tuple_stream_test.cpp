// The streaming reader of {"result-set":{"docs":[...]}} answers: it hands
// on the same elements read_string builds from the whole answer, however
// the answer is cut into pieces, and tells each kind of bad answer apart.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/base/json_tuple_stream.h"
#include "platform/base/kw_json.h"
#include "support/heap_in_use.h"

namespace {

using KwJson::JsonTupleStream;
using Status = JsonTupleStream::Status;

// What one reading of an answer gave.
struct Reading {
  Status status = Status::kReading;
  std::vector<json_spirit::mValue> elements;
  std::string failedPiece;
};

// Reads `answer` in pieces cut at `cuts` (ascending offsets).
Reading ReadCut(const std::string& answer, const std::vector<size_t>& cuts) {
  Reading reading;
  JsonTupleStream stream([&](json_spirit::mValue&& element) {
    reading.elements.push_back(std::move(element));
    return true;
  });
  size_t from = 0;
  bool going = true;
  for (size_t cut : cuts) {
    going = stream.Feed(answer.data() + from, cut - from);
    from = cut;
    if (!going) break;
  }
  if (going) going = stream.Feed(answer.data() + from, answer.size() - from);
  reading.status = going ? stream.Finish() : stream.status();
  reading.failedPiece = stream.FailedPiece();
  return reading;
}

Reading ReadWhole(const std::string& answer) { return ReadCut(answer, {}); }

Reading ReadByteByByte(const std::string& answer) {
  std::vector<size_t> cuts;
  for (size_t i = 1; i < answer.size(); ++i) cuts.push_back(i);
  return ReadCut(answer, cuts);
}

// The elements of "docs" as read_string gives them from the whole answer.
json_spirit::mArray WholeDocs(const std::string& answer) {
  json_spirit::mValue value;
  EXPECT_TRUE(json_spirit::read_string(answer, value));
  const json_spirit::mValue* set = KwJson::FindObjectValue(value, "result-set");
  const json_spirit::mArray* docs = set ? KwJson::FindArrayValue(*set, "docs") : nullptr;
  EXPECT_NE(docs, nullptr);
  return docs ? *docs : json_spirit::mArray();
}

// Checks elements against read_string's, kind by kind: == on nlohmann
// values would take 1 for 1u, so the dumps (which show the kind of a
// number in its text only for floats) and the kinds are compared.
void ExpectSameAsWhole(const std::string& answer, const Reading& reading) {
  ASSERT_EQ(reading.status, Status::kDone);
  const json_spirit::mArray whole = WholeDocs(answer);
  ASSERT_EQ(reading.elements.size(), whole.size());
  for (size_t i = 0; i < whole.size(); ++i) {
    EXPECT_EQ(reading.elements[i].dump(), whole[i].dump()) << i;
    EXPECT_EQ(reading.elements[i], whole[i]) << i;
  }
}

const char kSolrAnswer[] =
    "{\"result-set\":{\"docs\":["
    "{\"KWTurboGUID\":\"t-1\",\"CIcontentid\":\"ci1\",\"CIAchiveFileId\":10,"
    "\"CIArchiveFileOffset\":0,\"CIJobId\":18446744073709551615,"
    "\"SFcontentid\":\"sf\\u00e91\",\"SFAchiveFileId\":20,\"SFArchiveFileOffset\":200,"
    "\"SFJobId\":4294967297,\"neg\":-5,\"frac\":1.5,\"big\":18446744073709551616,"
    "\"nested\":{\"a\":[1,[2,{\"b\":null}],true,false,\"x\"]},\"dup\":1,\"dup\":2},"
    "\"plain\",7,[],{},"
    "{\"EOF\":true,\"RESPONSE_TIME\":12}]},\"other\":[1,2,{\"docs\":[3]}]}";

TEST(JsonTupleStreamTest, WholeAnswerGivesReadStringsElements) {
  ExpectSameAsWhole(kSolrAnswer, ReadWhole(kSolrAnswer));
}

TEST(JsonTupleStreamTest, OneByteAtATimeGivesTheSameElements) {
  ExpectSameAsWhole(kSolrAnswer, ReadByteByByte(kSolrAnswer));
}

TEST(JsonTupleStreamTest, EveryCutIntoTwoOrThreePiecesGivesTheSameElements) {
  const std::string answer =
      "{\"result-set\" : {\"docs\":[{\"a\":12345678901234567890,\"b\":\"t\\\"x\"},"
      "-1.25e3,{\"EOF\":true}]}}";
  for (size_t cut = 0; cut <= answer.size(); ++cut) {
    SCOPED_TRACE(cut);
    ExpectSameAsWhole(answer, ReadCut(answer, {cut}));
    for (size_t second = cut; second <= answer.size(); second += 7) {
      ExpectSameAsWhole(answer, ReadCut(answer, {cut, second}));
    }
  }
}

TEST(JsonTupleStreamTest, AByteOrderMarkBeforeTheAnswerIsPassedOverWhereverItIsCut) {
  const std::string answer = "\xEF\xBB\xBF{\"result-set\":{\"docs\":[{\"a\":1},2]}}";
  for (size_t cut = 0; cut <= 4; ++cut) {
    SCOPED_TRACE(cut);
    ExpectSameAsWhole(answer, ReadCut(answer, {cut}));
    ExpectSameAsWhole(answer, ReadCut(answer, {cut, std::max<size_t>(cut, 2)}));
  }
}

TEST(JsonTupleStreamTest, NumbersKeepTheKindsTheMemberReadersTellApart) {
  const Reading reading = ReadWhole(
      "{\"result-set\":{\"docs\":[{\"max\":18446744073709551615,\"neg\":-1,"
      "\"frac\":2.0,\"zero\":0,\"exp\":1e2}]}}");
  ASSERT_EQ(reading.status, Status::kDone);
  ASSERT_EQ(reading.elements.size(), 1u);
  const json_spirit::mValue& t = reading.elements[0];
  EXPECT_EQ(KwJson::GetUInt64Value(t, "max"), std::numeric_limits<uint64_t>::max());
  EXPECT_TRUE(KwJson::IsAbsentOrOfKind(t, "max", KwJson::Kind::kUInt64));
  EXPECT_EQ(KwJson::GetUInt64Value(t, "zero"), 0u);
  EXPECT_TRUE(KwJson::IsAbsentOrOfKind(t, "zero", KwJson::Kind::kUInt64));
  for (const char* notUnsigned : {"neg", "frac", "exp"}) {
    SCOPED_TRACE(notUnsigned);
    EXPECT_EQ(KwJson::GetUInt64Value(t, notUnsigned), 0u);
    EXPECT_FALSE(KwJson::IsAbsentOrOfKind(t, notUnsigned, KwJson::Kind::kUInt64));
  }
  EXPECT_TRUE(t.at("neg").is_number_integer());
  EXPECT_TRUE(t.at("frac").is_number_float());
}

TEST(JsonTupleStreamTest, BadAnswersAreToldApart) {
  struct Case {
    const char* name;
    std::string answer;
    Status status;
  };
  const std::string deep = std::string(KwJson::kMaxNesting - 3, '[') +
                           std::string(KwJson::kMaxNesting - 3, ']');
  const std::string tooDeep = std::string(KwJson::kMaxNesting - 2, '[') +
                              std::string(KwJson::kMaxNesting - 2, ']');
  const Case cases[] = {
      {"not JSON", "<html>busy</html>", Status::kNotJson},
      {"trailing text", "{\"result-set\":{\"docs\":[]}} x", Status::kNotJson},
      {"trailing text begun", "{\"result-set\":{\"docs\":[]}} \"abc", Status::kNotJson},
      {"trailing number", "{\"result-set\":{\"docs\":[]}} 1", Status::kNotJson},
      {"trailing blanks", "{\"result-set\":{\"docs\":[]}} \r\n\t ", Status::kDone},
      {"a scalar with trailing text begun", "1\"abc", Status::kNotJson},
      {"a comment", "{\"result-set\":{\"docs\":[]} /* c */}", Status::kNotJson},
      {"two values", "{\"result-set\":{\"docs\":[]}}{}", Status::kNotJson},
      {"cut short", "{\"result-set\":{\"docs\":[{\"EOF\":tr", Status::kCutShort},
      {"empty", "", Status::kCutShort},
      {"not an object", "[{\"result-set\":{\"docs\":[]}}]", Status::kNotObject},
      {"a number", "42", Status::kNotObject},
      {"no result-set", "{\"docs\":[{\"EOF\":true}]}", Status::kNoResultSet},
      {"result-set not an object", "{\"result-set\":[{\"docs\":[]}]}", Status::kNoResultSet},
      {"no docs", "{\"result-set\":{\"doc\":[]}}", Status::kNoDocs},
      {"docs not an array", "{\"result-set\":{\"docs\":{\"EOF\":true}}}", Status::kNoDocs},
      {"docs deeper down", "{\"result-set\":{\"x\":{\"docs\":[]}}}", Status::kNoDocs},
      {"nesting as deep as allowed", "{\"result-set\":{\"docs\":[" + deep + "]}}",
       Status::kDone},
      {"nesting too deep", "{\"result-set\":{\"docs\":[" + tooDeep + "]}}", Status::kNotJson},
      {"invalid UTF-8", "{\"result-set\":{\"docs\":[\"\xff\"]}}", Status::kNotJson},
      {"invalid UTF-8 in a key", "{\"result-set\":{\"docs\":[{\"\xc3\":1}]}}",
       Status::kNotJson},
      {"overlong UTF-8", "{\"result-set\":{\"docs\":[\"\xc0\x80\"]}}", Status::kNotJson},
      {"a surrogate in UTF-8", "{\"result-set\":{\"docs\":[\"\xed\xa0\x80\"]}}",
       Status::kNotJson},
      {"beyond U+10FFFF", "{\"result-set\":{\"docs\":[\"\xf4\x90\x80\x80\"]}}",
       Status::kNotJson},
      {"an unpaired low surrogate escape", "{\"result-set\":{\"docs\":[\"\\udc00\"]}}",
       Status::kNotJson},
      {"number out of range", "{\"result-set\":{\"docs\":[1e400]}}", Status::kNotJson},
      {"a byte order mark begun", "\xEF\xBB{\"result-set\":{\"docs\":[]}}", Status::kNotJson},
      {"a byte order mark after a blank", " \xEF\xBB\xBF{\"result-set\":{\"docs\":[]}}",
       Status::kNotJson},
      {"two byte order marks", "\xEF\xBB\xBF\xEF\xBB\xBF{\"result-set\":{\"docs\":[]}}",
       Status::kNotJson},
      {"a form feed between tokens", "{\"result-set\":\f{\"docs\":[]}}", Status::kNotJson},
      {"a vertical tab between tokens", "{\"result-set\":{\"docs\":[1,\v2]}}", Status::kNotJson},
      {"a form feed in a string", "{\"result-set\":{\"docs\":[\"a\fb\"]}}", Status::kNotJson},
      {"a byte order mark alone", "\xEF\xBB\xBF", Status::kCutShort},
      {"a byte order mark cut short", "\xEF\xBB", Status::kCutShort},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const Reading& reading : {ReadWhole(c.answer), ReadByteByByte(c.answer)}) {
      EXPECT_EQ(reading.status, c.status);
      const bool unreadable = c.status == Status::kNotJson || c.status == Status::kCutShort;
      // Whatever read_string refuses is refused here, and nothing more.
      json_spirit::mValue value;
      EXPECT_EQ(json_spirit::read_string(c.answer, value), !unreadable);
      if (!unreadable) {
        EXPECT_TRUE(reading.failedPiece.empty());
      }
    }
  }
}

TEST(JsonTupleStreamTest, TheFailedPieceIsThePieceThatHeldTheFault) {
  const std::string good = "{\"result-set\":{\"docs\":[1,";
  const std::string bad = "2,}]}}";
  const Reading reading = ReadCut(good + bad, {good.size()});
  EXPECT_EQ(reading.status, Status::kNotJson);
  EXPECT_EQ(reading.failedPiece, bad);
  EXPECT_EQ(reading.elements.size(), 2u);  // handed on before the fault
}

TEST(JsonTupleStreamTest, AHandlerThatSaysNoStopsTheReading) {
  int seen = 0;
  JsonTupleStream stream([&](json_spirit::mValue&&) { return ++seen < 2; });
  const std::string answer = "{\"result-set\":{\"docs\":[1,2,3]}}";
  EXPECT_FALSE(stream.Feed(answer.data(), answer.size()));
  EXPECT_EQ(stream.status(), Status::kStopped);
  EXPECT_EQ(seen, 2);
  EXPECT_FALSE(stream.Feed("]", 1));  // ignored from now on
  EXPECT_EQ(stream.Finish(), Status::kStopped);
  EXPECT_TRUE(stream.FailedPiece().empty());
}

TEST(JsonTupleStreamTest, EachElementIsHandedOnAsSoonAsItEnds) {
  std::vector<std::string> seen;
  JsonTupleStream stream([&](json_spirit::mValue&& element) {
    seen.push_back(element.dump());
    return true;
  });
  const std::string head = "{\"result-set\":{\"docs\":[{\"a\":1}";
  ASSERT_TRUE(stream.Feed(head.data(), head.size()));
  EXPECT_EQ(seen, std::vector<std::string>{"{\"a\":1}"});
  const std::string rest = ",{\"b\":[2]}]}}";
  ASSERT_TRUE(stream.Feed(rest.data(), rest.size()));
  EXPECT_EQ(seen.size(), 2u);
  EXPECT_EQ(stream.Finish(), Status::kDone);
}

TEST(JsonTupleStreamTest, HeapHeldWhileReadingStaysFarBelowTheAnswer) {
  std::string answer = "{\"result-set\":{\"docs\":[";
  for (int i = 0; i < 20000; ++i) {
    answer += "{\"CIcontentid\":\"ci-" + std::to_string(i) +
              "\",\"CIAchiveFileId\":12345,\"CIArchiveFileOffset\":67890,"
              "\"SFcontentid\":\"sf-" + std::to_string(i) + "\",\"SFJobId\":4294967297},";
  }
  answer += "{\"EOF\":true}]}}";
  constexpr size_t kPiece = 16384;
  const size_t before = HeapInUseBytes();
  size_t most = 0;
  size_t elements = 0;
  JsonTupleStream stream([&](json_spirit::mValue&&) {
    ++elements;
    const size_t now = HeapInUseBytes();
    most = std::max(most, now > before ? now - before : 0);
    return true;
  });
  for (size_t from = 0; from < answer.size(); from += kPiece) {
    ASSERT_TRUE(stream.Feed(answer.data() + from, std::min(kPiece, answer.size() - from)));
  }
  ASSERT_EQ(stream.Finish(), Status::kDone);
  EXPECT_EQ(elements, 20001u);
  // The answer is some megabytes; what the reading holds is a piece's worth.
  EXPECT_GT(answer.size(), 2000000u);
  EXPECT_LT(most, 256u * 1024);
}

// An element is held to its bound as it is read: one that counts exactly
// the bound (each key's and value's text, one more for each) is handed on;
// one byte more fails the reading before it is handed on, whatever its
// shape and however the answer is cut.
TEST(JsonTupleStreamTest, AnElementPastItsBoundIsRefusedBeforeItIsHandedOn) {
  constexpr size_t kBound = 64;
  const struct {
    const char* what;
    std::string element;  // a "%" stands for the run of x that sets its size
    size_t bytesBesidesRun;
  } shapes[] = {
      // 1 for the object, "k" and 1, the text and 1.
      {"an object", "{\"k\":\"%\"}", 1 + 2 + 1},
      // The object, "id" and 1, 12345 and 1, "n" and 1, [] and "..." and 1.
      {"a nested object", "{\"id\":12345,\"n\":[\"%\"]}", 1 + 3 + 6 + 2 + 1 + 1},
      {"a text", "\"%\"", 1},
      {"a text of escapes", "\"%\"", 1},
  };
  for (const auto& shape : shapes) {
    for (const size_t size : {kBound, kBound + 1}) {
      SCOPED_TRACE(std::string(shape.what) + ", " + std::to_string(size));
      const bool escaped = std::string(shape.what) == "a text of escapes";
      std::string element = shape.element;
      const size_t run = size - shape.bytesBesidesRun;
      std::string text;
      for (size_t i = 0; i < run; ++i) text += escaped ? "\\u0078" : "x";
      element.replace(element.find('%'), 1, text);
      const std::string answer =
          "{\"result-set\":{\"docs\":[{\"a\":1}," + element + ",{\"EOF\":true}]}}";
      for (const bool byteByByte : {false, true}) {
        SCOPED_TRACE(byteByByte ? "byte by byte" : "whole");
        size_t handed = 0;
        JsonTupleStream stream(
            [&](json_spirit::mValue&&) {
              ++handed;
              return true;
            },
            kBound);
        bool going = true;
        const size_t piece = byteByByte ? 1 : answer.size();
        for (size_t from = 0; going && from < answer.size(); from += piece) {
          going = stream.Feed(answer.data() + from, std::min(piece, answer.size() - from));
        }
        const Status status = going ? stream.Finish() : stream.status();
        EXPECT_EQ(status, size <= kBound ? Status::kDone : Status::kTooLarge);
        EXPECT_EQ(handed, size <= kBound ? 3u : 1u);
      }
    }
  }
}

// An element that goes on past its bound is refused while it arrives: the
// reading stops within a few pieces of its bound, and what it held is let
// go, however long the element would have been.
TEST(JsonTupleStreamTest, AnElementPastItsBoundIsNotHeldWhileItArrives) {
  constexpr size_t kBound = 100000;
  constexpr size_t kPiece = 16384;
  const std::string head = "{\"result-set\":{\"docs\":[{\"k\":\"";
  const std::string filler(kPiece, 'x');
  const size_t before = HeapInUseBytes();
  size_t handed = 0;
  auto stream = std::make_unique<JsonTupleStream>(
      [&](json_spirit::mValue&&) {
        ++handed;
        return true;
      },
      kBound);
  ASSERT_TRUE(stream->Feed(head.data(), head.size()));
  size_t fed = 0;
  size_t most = 0;
  // 8 MiB of one text, were it all sent.
  while (fed < (size_t{8} << 20) && stream->Feed(filler.data(), filler.size())) {
    fed += filler.size();
    const size_t now = HeapInUseBytes();
    most = std::max(most, now > before ? now - before : 0);
  }
  EXPECT_EQ(stream->status(), Status::kTooLarge);
  EXPECT_EQ(handed, 0u);
  // Written at its longest (a 6-byte escape a byte), the element takes six
  // times its bound; past that and a piece, it is refused. The parser holds
  // an unfinished text in a buffer that grows by doubling.
  EXPECT_LE(fed, 6 * kBound + kPiece);
  EXPECT_LT(most, 2 * (6 * kBound + 2 * kPiece));
  stream.reset();
  const size_t after = HeapInUseBytes();
  EXPECT_LT(after > before ? after - before : 0, kPiece);
}

}  // namespace
