// A reader of a streaming answer of the form {"result-set":{"docs":[...]}}
// that takes the answer piece by piece as it arrives and hands on each
// element of "docs" as soon as it is complete, so only one element is
// held at a time however long the answer is.
//
//   JsonTupleStream stream([&](json_spirit::mValue&& tuple) { ...; return true; });
//   while (more) if (!stream.Feed(piece.data(), piece.size())) break;
//   if (stream.Finish() != JsonTupleStream::Status::kDone) ...;
//
// The elements are the values json_spirit::read_string would have built
// for them from the whole answer: the same kinds of numbers (unsigned when
// non-negative and within 64 bits, signed when negative, floating point
// otherwise), the last of duplicate members kept. The answer as a whole is
// held to what read_string takes: exactly one JSON value, no comments,
// strings of valid UTF-8, nesting of at most KwJson::kMaxNesting levels.
// Members other than "result-set" and "docs" are read and passed over.
// One difference remains: an unpaired \u surrogate escape, which
// read_string refuses, reads as "?".
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "platform/base/kw_json.h"

#pragma GCC visibility push(default)

namespace KwJson {

class JsonTupleStream {
 public:
  enum class Status {
    kReading,      // nothing wrong so far; the answer may go on
    kDone,         // a whole answer with its "docs", every element handed on
    kNotJson,      // not one JSON value as read_string takes it
    kCutShort,     // the answer ended inside its JSON value (or was empty)
    kNotObject,    // JSON, but not an object
    kNoResultSet,  // no "result-set" object member
    kNoDocs,       // a "result-set" without a "docs" array member
    kStopped,      // the element handler asked to stop
    kTooLarge,     // an element took more than its bound
  };

  // Called with each element of "docs" in order; returning false stops
  // the reading (Status::kStopped).
  using ElementHandler = std::function<bool(json_spirit::mValue&& element)>;

  // With a non-zero `maxElementBytes`, an element whose bytes (its keys',
  // strings' and numbers' text, strings decoded, and one for each value)
  // pass it fails the reading (Status::kTooLarge) as soon as they do, and
  // what was kept of it is let go: one element is never held past it.
  explicit JsonTupleStream(ElementHandler onElement, size_t maxElementBytes = 0);
  ~JsonTupleStream();
  JsonTupleStream(const JsonTupleStream&) = delete;
  JsonTupleStream& operator=(const JsonTupleStream&) = delete;

  // Reads the next piece of the answer, handing on the elements it
  // completes. False once the reading has failed or been stopped; further
  // pieces are then ignored.
  bool Feed(const char* data, size_t size);
  // The answer is over: the final status (kDone on success). Called once.
  Status Finish();

  Status status() const;
  // The piece of the answer in which the reading failed (empty when it has
  // not failed); a log line bounds it.
  const std::string& FailedPiece() const;

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

}  // namespace KwJson

#pragma GCC visibility pop
