#include "platform/base/json_tuple_stream.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/locale/utf.hpp>
#include <nlohmann/json.hpp>
#include <yajl/yajl_parse.h>

#include "platform/base/logged_text.h"

namespace KwJson {

namespace {

// Where the answer's frame puts what: the top-level object, "result-set"
// inside it, "docs" inside that, and the elements inside "docs".
constexpr int kTopLevel = 1;
constexpr int kResultSetLevel = 2;
constexpr int kDocsLevel = 3;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
const char kResultSet[] = "result-set";
const char kDocs[] = "docs";

// The parser checks only the shape of multi-byte sequences; read_string
// also refuses overlong forms, surrogates and code points beyond U+10FFFF,
// as this decoder does.
bool IsStrictUtf8(const unsigned char* text, size_t size) {
  using Utf8 = boost::locale::utf::utf_traits<char>;
  const char* p = reinterpret_cast<const char*>(text);
  const char* end = p + size;
  while (p != end) {
    const boost::locale::utf::code_point c = Utf8::decode(p, end);
    if (c == boost::locale::utf::illegal || c == boost::locale::utf::incomplete) return false;
  }
  return true;
}

struct YajlFree {
  void operator()(yajl_handle handle) const { yajl_free(handle); }
};
using YajlHandle = std::unique_ptr<yajl_handle_t, YajlFree>;

}  // namespace

class JsonTupleStream::Impl {
 public:
  Impl(ElementHandler onElement, size_t maxElementBytes)
      : m_onElement(std::move(onElement)), m_maxElementBytes(maxElementBytes) {
    m_parser.reset(yajl_alloc(&kCallbacks, nullptr, this));
    if (!m_parser) throw std::bad_alloc();
    // Strings are checked to be UTF-8 (yajl_dont_validate_strings stays
    // off); comments, trailing text and several values stay refused.
  }

  bool Feed(const char* data, size_t size) {
    if (m_status != Status::kReading) return false;
    if (m_closed) return OnlyBlanksAfter(data, size, 0);
    KeepTail(data, size);
    if (!PassByteOrderMark(data, size)) return false;
    // The parser takes a form feed or a vertical tab for a blank between
    // tokens; read_string takes neither anywhere (a string must escape
    // them), so an answer holding one is refused here.
    if (std::find_if(data, data + size, [](char c) { return c == '\f' || c == '\v'; }) !=
        data + size) {
      Fail(Status::kNotJson, std::string(data, size));
      return false;
    }
    m_pieceEnd += size;
    const yajl_status rc =
        yajl_parse(m_parser.get(), reinterpret_cast<const unsigned char*>(data), size);
    if (rc == yajl_status_ok) return WithinRawBound();
    if (m_closed) return OnlyBlanksAfter(data, size, yajl_get_bytes_consumed(m_parser.get()));
    // A handler that stopped the reading, or an element past its bound,
    // has set the status already.
    if (m_status == Status::kReading) Fail(Status::kNotJson, std::string(data, size));
    return false;
  }

  Status Finish() {
    if (m_status != Status::kReading) return m_status;
    if (m_markMatched != 0 && m_markMatched != kByteOrderMark.size()) {
      Fail(Status::kCutShort, m_tail);
      return m_status;
    }
    // A top-level number ends only here, which closes the answer too.
    if (!m_closed && yajl_complete_parse(m_parser.get()) != yajl_status_ok && !m_closed) {
      Fail(m_status == Status::kReading ? Status::kCutShort : m_status, m_tail);
    } else if (!m_topIsObject) {
      m_status = Status::kNotObject;
    } else if (!m_seenResultSet) {
      m_status = Status::kNoResultSet;
    } else if (!m_seenDocs) {
      m_status = Status::kNoDocs;
    } else {
      m_status = Status::kDone;
    }
    return m_status;
  }

  Status status() const { return m_status; }
  const std::string& FailedPiece() const { return m_failedPiece; }

 private:
  // read_string passes over a UTF-8 byte order mark at the very start of
  // the answer, and refuses one begun but not finished; so does this. The
  // mark may come split over pieces. Steps data past what belongs to it.
  bool PassByteOrderMark(const char*& data, size_t& size) {
    while (m_markMatched < kByteOrderMark.size() && size != 0) {
      if (data[0] != kByteOrderMark[m_markMatched]) {
        if (m_markMatched == 0) {
          m_markMatched = kByteOrderMark.size();  // none: the answer starts here
          break;
        }
        Fail(Status::kNotJson, m_tail);
        return false;
      }
      ++m_markMatched;
      ++data;
      --size;
    }
    return true;
  }

  // ---- What the parser reports ----

  // `bytes`: the length of its text, for a string its decoded length.
  bool OnScalar(json_spirit::mValue value, size_t bytes) {
    m_nextIsResultSet = false;
    m_nextIsDocs = false;
    if (m_building) {
      if (!Count(bytes)) return false;
      Place(std::move(value));
      return true;
    }
    if (m_depth == 0) return Close();
    // A direct member of "docs" that is no container is an element too.
    if (m_inDocs && m_depth == kDocsLevel) {
      m_elementBytes = 0;
      if (!Count(bytes)) return false;
      return HandOn(std::move(value));
    }
    return true;
  }

  bool OnStart(bool isObject) {
    // Containers deeper than read_string takes are refused as they open.
    if (m_depth >= kMaxNesting) return Refuse();
    ++m_depth;
    json_spirit::mValue container =
        isObject ? json_spirit::mValue::object() : json_spirit::mValue::array();
    if (m_building) {
      if (!Count(0)) return false;
      m_path.push_back(Place(std::move(container)));
    } else if (m_inDocs && m_depth == kDocsLevel + 1) {
      m_elementBytes = 0;
      m_elementPieceEnd = m_pieceEnd;
      if (!Count(0)) return false;
      m_element = std::move(container);
      m_path.push_back(&m_element);
      m_building = true;
    } else if (m_depth == kTopLevel) {
      m_topIsObject = isObject;
    } else if (m_depth == kResultSetLevel && m_nextIsResultSet && isObject) {
      m_inResultSet = true;
      m_seenResultSet = true;
    } else if (m_depth == kDocsLevel && m_nextIsDocs && !isObject) {
      m_inDocs = true;
      m_seenDocs = true;
    }
    m_nextIsResultSet = false;
    m_nextIsDocs = false;
    return true;
  }

  bool OnKey(std::string key) {
    if (m_building) {
      if (!Count(key.size())) return false;
      m_key = std::move(key);
      return true;
    }
    m_nextIsResultSet = m_depth == kTopLevel && m_topIsObject && key == kResultSet;
    m_nextIsDocs = m_depth == kResultSetLevel && m_inResultSet && key == kDocs;
    return true;
  }

  bool OnEnd() {
    --m_depth;
    if (m_depth == 0) return Close();
    if (m_building) {
      m_path.pop_back();
      if (!m_path.empty()) return true;
      m_building = false;
      json_spirit::mValue element = std::move(m_element);
      m_element = json_spirit::mValue();
      return HandOn(std::move(element));
    }
    if (m_depth < kDocsLevel) m_inDocs = false;
    if (m_depth < kResultSetLevel) m_inResultSet = false;
    return true;
  }

  // The answer's value has ended. The parser would pass over the start of
  // a value left unfinished after it: it stops here, and what follows is
  // checked to be blanks only.
  bool Close() {
    m_closed = true;
    return false;
  }

  // ---- Building an element ----

  // Puts the value into the container being filled (the last member of
  // the same name in an object wins) and returns where it went.
  json_spirit::mValue* Place(json_spirit::mValue value) {
    json_spirit::mValue& parent = *m_path.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    json_spirit::mValue& member = parent[m_key];
    member = std::move(value);
    return &member;
  }

  // Counts a value of `bytes` (and the one byte of its separator) into the
  // element being read; false, with the reading failed, once the element
  // is past its bound, before any more of it is kept.
  bool Count(size_t bytes) {
    if (m_maxElementBytes == 0) return true;
    m_elementBytes += bytes + 1;
    if (m_elementBytes <= m_maxElementBytes) return true;
    return TooLarge();
  }

  // Lets go of the element being read and fails the reading.
  bool TooLarge() {
    m_building = false;
    m_path.clear();
    m_element = json_spirit::mValue();
    Fail(Status::kTooLarge, m_tail);
    return false;
  }

  // An element still open after a piece: the pieces that came whole after
  // the one it began in are all its text, which the parser holds while a
  // string goes on. Written at its longest (each byte of a string escaped
  // as "\u00XX") it takes kEscapeGrowth times its bytes; past that it is
  // over its bound whatever its values turn out to be.
  bool WithinRawBound() {
    constexpr size_t kEscapeGrowth = 6;
    if (m_maxElementBytes == 0 || !m_building) return true;
    const size_t raw = m_pieceEnd - m_elementPieceEnd;
    if (raw / kEscapeGrowth <= m_maxElementBytes) return true;
    return TooLarge();
  }

  bool HandOn(json_spirit::mValue element) {
    if (m_onElement(std::move(element))) return true;
    m_status = Status::kStopped;
    return false;
  }

  // ---- Failures ----

  // Only JSON's blanks may follow the answer's closing bracket, which ends
  // `data` at `from`.
  bool OnlyBlanksAfter(const char* data, size_t size, size_t from) {
    for (size_t i = from; i < size; ++i) {
      const char c = data[i];
      if (c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        Fail(Status::kNotJson, std::string(data, size));
        return false;
      }
    }
    return true;
  }

  // What the parser took is not what read_string would take.
  bool Refuse() {
    m_status = Status::kNotJson;
    return false;
  }

  void Fail(Status status, std::string piece) {
    m_status = status;
    m_failedPiece = std::move(piece);
  }

  // The end of the last piece, for a failure found only at the end.
  void KeepTail(const char* data, size_t size) {
    const size_t keep = std::min(size, I2::Utils::kLoggedPeerTextBytes);
    m_tail.assign(data + size - keep, keep);
  }

  // ---- yajl's callbacks ----

  static Impl& Self(void* ctx) { return *static_cast<Impl*>(ctx); }

  static int Null(void* ctx) { return Self(ctx).OnScalar(nullptr, 4); }
  static int Boolean(void* ctx, int value) {
    return Self(ctx).OnScalar(value != 0, value != 0 ? 4 : 5);
  }
  static int Number(void* ctx, const char* text, size_t size) {
    // The library that builds read_string's values reads the number text,
    // so its kind and value are what the whole answer would have given.
    json_spirit::mValue number = json_spirit::mValue::parse(text, text + size, nullptr, false);
    if (!number.is_number()) return Self(ctx).Refuse();
    return Self(ctx).OnScalar(std::move(number), size);
  }
  static int String(void* ctx, const unsigned char* text, size_t size) {
    if (!IsStrictUtf8(text, size)) return Self(ctx).Refuse();
    return Self(ctx).OnScalar(std::string(reinterpret_cast<const char*>(text), size), size);
  }
  static int StartMap(void* ctx) { return Self(ctx).OnStart(true); }
  static int MapKey(void* ctx, const unsigned char* text, size_t size) {
    if (!IsStrictUtf8(text, size)) return Self(ctx).Refuse();
    return Self(ctx).OnKey(std::string(reinterpret_cast<const char*>(text), size));
  }
  static int EndMap(void* ctx) { return Self(ctx).OnEnd(); }
  static int StartArray(void* ctx) { return Self(ctx).OnStart(false); }
  static int EndArray(void* ctx) { return Self(ctx).OnEnd(); }

  static constexpr yajl_callbacks kCallbacks = {
      Null, Boolean, nullptr, nullptr, Number, String,
      StartMap, MapKey, EndMap, StartArray, EndArray,
  };

  ElementHandler m_onElement;
  const size_t m_maxElementBytes;  // 0: no bound
  size_t m_elementBytes = 0;       // of the element being read
  uint64_t m_pieceEnd = 0;         // bytes of the answer fed so far
  uint64_t m_elementPieceEnd = 0;  // m_pieceEnd after the piece the element began in
  YajlHandle m_parser;
  Status m_status = Status::kReading;

  int m_depth = 0;  // open arrays and objects
  size_t m_markMatched = 0;  // bytes of a leading byte order mark read so far
  bool m_closed = false;  // the top-level array or object has ended
  bool m_topIsObject = false;
  bool m_nextIsResultSet = false;
  bool m_nextIsDocs = false;
  bool m_inResultSet = false;
  bool m_inDocs = false;
  bool m_seenResultSet = false;
  bool m_seenDocs = false;

  // The element being built and the path to the container values go into.
  bool m_building = false;
  json_spirit::mValue m_element;
  std::vector<json_spirit::mValue*> m_path;
  std::string m_key;

  std::string m_failedPiece;
  std::string m_tail;
};

constexpr yajl_callbacks JsonTupleStream::Impl::kCallbacks;

JsonTupleStream::JsonTupleStream(ElementHandler onElement, size_t maxElementBytes)
    : m_impl(std::make_unique<Impl>(std::move(onElement), maxElementBytes)) {}

JsonTupleStream::~JsonTupleStream() = default;

bool JsonTupleStream::Feed(const char* data, size_t size) { return m_impl->Feed(data, size); }

JsonTupleStream::Status JsonTupleStream::Finish() { return m_impl->Finish(); }

JsonTupleStream::Status JsonTupleStream::status() const { return m_impl->status(); }

const std::string& JsonTupleStream::FailedPiece() const { return m_impl->FailedPiece(); }

}  // namespace KwJson
