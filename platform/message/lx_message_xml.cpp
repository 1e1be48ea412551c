#include "platform/message/lx_message_xml.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <new>
#include <system_error>

#include "platform/base/byte_blocks.h"
#include "platform/base/ev_debug.h"
#include "platform/base/xml_chars.h"
#include "platform/message/regular_file.h"

namespace {

namespace Bytes = I2::Bytes;

// Nesting beyond this is refused, whatever the layout.
constexpr int kMaxXmlDepth = 256;

// The length of the leading run of bytes that go into XML as they are.
size_t PlainRun(const char* data, size_t size) {
  return Bytes::FindFirst(std::string_view(data, size), [](Bytes::Block b) {
    return Bytes::ControlOrHigh(b) | Bytes::Is(b, '&') | Bytes::Is(b, '<') |
           Bytes::Is(b, '>') | Bytes::Is(b, '"');
  });
}

// Appends to a string through a cursor. The string is kept longer than
// what was written, so that each of a document's many short pieces is one
// copy with one bounds check; it is cut to what was written when the sink
// goes, however the writing ended.
class XmlSink {
 public:
  explicit XmlSink(std::string& out) : m_out(out), m_length(out.size()) {}
  ~XmlSink() { m_out.resize(m_length); }
  XmlSink(const XmlSink&) = delete;
  XmlSink& operator=(const XmlSink&) = delete;

  size_t Length() const { return m_length; }
  void Put(char c) { *Room(1) = c; ++m_length; }
  // Inline wherever it is used: most pieces are a few bytes.
  __attribute__((always_inline)) void Put(const char* data, size_t size) {
    if (size > kShort) {
      memcpy(Room(size), data, size);
    } else {
      PutShort(Room(kShort), data, size);
    }
    m_length += size;
  }
  template <size_t N>
  void PutLiteral(const char (&text)[N]) { Put(text, N - 1); }
  // `before`, the text, then `after1` and `after2`: an attribute's lead,
  // with one bounds check where the text is short.
  __attribute__((always_inline)) void PutBetween(char before, const char* data, size_t size,
                                                 char after1, char after2) {
    if (size > kShort) {
      Put(before);
      Put(data, size);
      Put(after1);
      Put(after2);
      return;
    }
    char* at = Room(kShort + 3);
    at[0] = before;
    PutShort(at + 1, data, size);
    at[size + 1] = after1;
    at[size + 2] = after2;
    m_length += size + 3;
  }
  // At least `size` writable bytes at the cursor; Advance commits them.
  char* Room(size_t size) {
    if (m_out.size() - m_length < size) Grow(size);
    return &m_out[m_length];
  }
  void Advance(size_t size) { m_length += size; }
  // Drops what was written after the first `length` bytes.
  void Cut(size_t length) { m_length = length; }

 private:
  // A step large enough that growing is rare, small enough that the bytes
  // it fills before they are written cost little.
  static constexpr size_t kStep = 1024;
  // Names, attribute values and punctuation are mostly this short: copied
  // inline in fixed-width pieces (which may overlap) rather than by a call.
  static constexpr size_t kShort = 16;
  static void PutShort(char* to, const char* from, size_t size) {
    if (size >= 8) {
      uint64_t head, tail;
      memcpy(&head, from, 8);
      memcpy(&tail, from + size - 8, 8);
      memcpy(to, &head, 8);
      memcpy(to + size - 8, &tail, 8);
    } else if (size >= 4) {
      uint32_t head, tail;
      memcpy(&head, from, 4);
      memcpy(&tail, from + size - 4, 4);
      memcpy(to, &head, 4);
      memcpy(to + size - 4, &tail, 4);
    } else if (size > 0) {
      const char first = from[0], middle = from[size / 2], last = from[size - 1];
      to[0] = first;
      to[size / 2] = middle;
      to[size - 1] = last;
    }
  }
  void Grow(size_t size) { m_out.resize(m_length + std::max(size, kStep)); }

  std::string& m_out;
  size_t m_length;
};


// Decodes one reference at text (just past its '&') into out; returns the
// bytes it took up to and with its ';', or 0 when it is not a predefined
// entity or a reference to a character XML allows.
size_t DecodeReference(const char* text, std::string& out) {
  // Compared a byte at a time, stopping at the first that differs, so
  // nothing past the text's NUL is read.
  const auto is = [text](const char* name) {
    size_t i = 0;
    for (; name[i] != '\0'; ++i) {
      if (text[i] != name[i]) return size_t{0};
    }
    return i;
  };
  static const struct {
    const char* name;
    char value;
  } kEntities[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
  for (const auto& e : kEntities) {
    if (text[0] != e.name[0]) continue;
    if (const size_t len = is(e.name)) {
      out += e.value;
      return len;
    }
  }
  if (text[0] != '#') return 0;
  const bool hex = text[1] == 'x';
  const char* digits = text + (hex ? 2 : 1);
  const char* end = digits;
  while (*end != '\0' && *end != ';') ++end;
  if (*end != ';' || end == digits) return 0;
  uint32_t cp = 0;
  auto res = std::from_chars(digits, end, cp, hex ? 16 : 10);
  if (res.ec != std::errc() || res.ptr != end || !I2::XmlChars::Allowed(cp)) return 0;
  I2::XmlChars::AppendUtf8(cp, out);
  return static_cast<size_t>(end - text) + 1;
}

// The length of the text at p up to its NUL, its first '&', its first byte
// below 0x20 (white space the reader normalises) or, when lt is set, its
// first '<'. The bytes before end are looked at in blocks, past the NUL;
// a text that goes on beyond end (or lies outside the document, end then
// being p) is looked at a byte at a time from there to its NUL.
size_t PlainRun(const char* p, const char* end, bool lt) {
  // Without lt, the test for a '<' looks for a '&' a second time.
  const uint8_t less = lt ? '<' : '&';
  const size_t blocks = static_cast<size_t>(end - p);
  size_t run = Bytes::FindFirst(std::string_view(p, blocks), [less](Bytes::Block b) {
    return Bytes::Below(b, 0x20) | Bytes::Is(b, '&') | Bytes::Is(b, less);
  });
  if (run < blocks) return run;
  while (static_cast<unsigned char>(p[run]) >= 0x20 && p[run] != '&' && p[run] != less) ++run;
  return run;
}

// Appends the white-space character at p to out as the document's reading
// has it: a line end (CR LF, or a lone CR) is one line feed in text and one
// space in an attribute, where a tab is a space too. Returns the bytes
// taken.
size_t AppendWhiteSpace(const char* p, bool attribute, std::string& out) {
  if (*p == '\r') {
    out += attribute ? ' ' : '\n';
    return p[1] == '\n' ? 2 : 1;
  }
  out += attribute && (*p == '\t' || *p == '\n') ? ' ' : *p;
  return 1;
}

// Appends the raw text of a CDATA section with its line ends normalised.
void AppendCdata(const char* raw, std::string& out) {
  for (const char* p = raw; *p != '\0';) {
    const char* cr = strchr(p, '\r');
    if (cr == nullptr) {
      out += p;
      return;
    }
    out.append(p, static_cast<size_t>(cr - p));
    p = cr + AppendWhiteSpace(cr, false, out);
  }
}

// Decodes the raw text of an attribute value or text node into out. False
// when it holds a reference that is not allowed, or (in an attribute) a '<'.
// end as for PlainRun.
bool DecodeText(const char* raw, const char* end, bool attribute, std::string& out) {
  out.clear();
  const char* p = raw;
  for (;;) {
    const size_t run = PlainRun(p, end, attribute);
    out.append(p, run);
    p += run;
    if (*p == '\0') return true;
    if (*p == '<') return false;
    if (*p != '&') {
      p += AppendWhiteSpace(p, attribute, out);
      continue;
    }
    const size_t used = DecodeReference(p + 1, out);
    if (used == 0) return false;
    p += used + 1;
  }
}

// Whether the NUL-terminated raw value needs no decoding: it holds no
// reference, no '<' and no white space but blanks. length is set to its
// length then. end as for PlainRun.
bool IsPlainText(const char* raw, const char* end, size_t& length) {
  const size_t run = PlainRun(raw, end, true);
  if (raw[run] != '\0') return false;
  length = run;
  return true;
}

// The value of eight digits less '0' each (0 to 9 per byte), the first in
// the lowest byte.
uint64_t EightDigitValues(uint64_t w) {
  w = (w * 10) + (w >> 8);  // pairs of digits
  constexpr uint64_t kMask = 0x000000FF000000FFull;
  constexpr uint64_t kMul1 = 0x000F424000000064ull;  // 100 and 1000000 << 32
  constexpr uint64_t kMul2 = 0x0000271000000001ull;  // 1 and 10000 << 32
  return (((w & kMask) * kMul1) + (((w >> 16) & kMask) * kMul2)) >> 32;
}

// Reads the NUL-terminated text as a decimal integer of an integer kind
// other than Bool, the common form of integer attributes. False when the
// text is anything else or out of range; the full reading decides then.
// readable: bytes from text on that may be read, past its NUL too.
bool ReadPlainInteger(FieldKind kind, const char* text, size_t readable, uint64_t& bits) {
  static const uint64_t kPowers[8] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000};
  const char* p = text;
  const bool negative = *p == '-';
  if (negative) ++p;
  const char* digits = p;
  const char* end = text + readable;
  uint64_t value = 0;
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  // A word at a time: the digits it starts with, found without a loop.
  // Bytes before the first that is not a digit carry nothing into it.
  constexpr uint64_t kZeros = 0x3030303030303030ull;
  while (readable >= 8 && end - p >= 8) {
    uint64_t w;
    memcpy(&w, p, 8);
    const uint64_t notDigit = ((w & 0xF0F0F0F0F0F0F0F0ull) |
                               (((w + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull) >> 4)) ^
                              0x3333333333333333ull;
    if (notDigit == 0) {
      value = value * 100000000 + EightDigitValues(w - kZeros);
      p += 8;
      continue;
    }
    const unsigned count = static_cast<unsigned>(__builtin_ctzll(notDigit)) / 8;
    if (count > 0) {
      // The digits moved to the top, zeros before them.
      value = value * kPowers[count] + EightDigitValues((w - kZeros) << (8 * (8 - count)));
      p += count;
    }
    break;
  }
#else
  (void)end;
  (void)kPowers;
#endif
  for (unsigned digit; (digit = static_cast<unsigned char>(*p) - 0x30u) <= 9; ++p) {
    value = value * 10 + digit;  // wraps only past 19 digits, refused below
  }
  // 19 digits cannot overflow; longer forms are left to the full reading.
  const size_t count = static_cast<size_t>(p - digits);
  if (count == 0 || count > 19 || *p != '\0') return false;
  uint64_t limit;
  switch (kind) {
    case FieldKind::Int32:
      limit = negative ? 0x80000000ull : 0x7fffffffull;
      break;
    case FieldKind::Int64:
      limit = negative ? 0x8000000000000000ull : 0x7fffffffffffffffull;
      break;
    case FieldKind::UInt32:
      limit = 0xffffffffull;
      break;
    case FieldKind::UInt64:
      limit = UINT64_MAX;
      break;
    default:
      return false;
  }
  if (value > limit || (negative && (kind == FieldKind::UInt32 || kind == FieldKind::UInt64))) {
    return false;
  }
  bits = negative ? 0 - value : value;  // two's complement, as the kind's own conversion gives
  return true;
}

template <typename T>
bool ParseInteger(const char* text, size_t length, T& out) {
  if (length == 0) return false;
  const char* end = text + length;
  auto res = std::from_chars(text, end, out);
  return res.ec == std::errc() && res.ptr == end;
}

template <typename T>
bool ParseInteger(const std::string& text, T& out) {
  return ParseInteger(text.data(), text.size(), out);
}

// Reads text as a value of an integer or bool kind into bits.
bool ParseIntegerKind(FieldKind kind, const char* text, size_t length, uint64_t& bits) {
  switch (kind) {
    case FieldKind::Bool:
      if ((length == 4 && memcmp(text, "true", 4) == 0) || (length == 1 && text[0] == '1')) {
        bits = 1;
      } else if ((length == 5 && memcmp(text, "false", 5) == 0) ||
                 (length == 1 && text[0] == '0')) {
        bits = 0;
      } else {
        return false;
      }
      return true;
    case FieldKind::Int32: {
      int32_t v;
      if (!ParseInteger(text, length, v)) return false;
      bits = static_cast<uint64_t>(static_cast<int64_t>(v));
      return true;
    }
    case FieldKind::UInt32: {
      uint32_t v;
      if (!ParseInteger(text, length, v)) return false;
      bits = v;
      return true;
    }
    case FieldKind::Int64: {
      int64_t v;
      if (!ParseInteger(text, length, v)) return false;
      bits = static_cast<uint64_t>(v);
      return true;
    }
    case FieldKind::UInt64:
      return ParseInteger(text, length, bits);
    default:
      return false;
  }
}

bool ParseDouble(const std::string& text, double& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto res = std::from_chars(text.data(), end, out);
  return res.ec == std::errc() && res.ptr == end;
}

bool IsBlank(const char* text) {
  for (; *text != '\0'; ++text) {
    const char c = *text;
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

bool IsBlank(const std::string& text) { return IsBlank(text.c_str()); }

// The deepest nesting of elements under node (node itself is level 1).
int Depth(pugi::xml_node root) {
  int depth = 1, deepest = 1;
  pugi::xml_node node = root;
  for (;;) {
    if (pugi::xml_node child = node.first_child()) {
      node = child;
      if (++depth > deepest) deepest = depth;
      continue;
    }
    while (node != root && !node.next_sibling()) {
      node = node.parent();
      --depth;
    }
    if (node == root) return deepest;
    node = node.next_sibling();
  }
}

bool EqualsIgnoringCase(const char* a, const char* b) {
  for (; *a && *b; ++a, ++b) {
    char x = *a, y = *b;
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return *a == *b;
}

// Room enough for the texts of node's attributes, of a document parsed in
// place in [begin, end): the values lie decoded, in order, within the bytes
// from the first value to the end of the last. A value that is not in the
// document is empty.
size_t AttributeTextRoom(pugi::xml_node node, const char* begin, const char* end) {
  const pugi::xml_attribute first = node.first_attribute();
  if (!first) return 0;
  const char* from = first.value();
  const char* last = node.last_attribute().value();
  const auto inDocument = [begin, end](const char* p) {
    return std::less_equal<const char*>()(begin, p) && std::less<const char*>()(p, end);
  };
  if (!inDocument(from) || !inDocument(last) || std::less<const char*>()(last, from)) return 0;
  return static_cast<size_t>(last - from) + strlen(last);
}

// Spare room a document's root message is made with for its texts and
// sub-messages, which take a few times the document's bytes; what does not
// fit is allocated message by message.
size_t SubMessageRoom(size_t documentSize) {
  constexpr size_t kMaxRoom = 64u << 10;
  return documentSize < kMaxRoom / 4 ? documentSize * 4 : kMaxRoom;
}

// The element chain down to the element being read, turned into text
// ("Root/child/grandchild") only for an error.
struct PathLink {
  const char* name;
  const PathLink* parent;

  std::string Text() const {
    std::string out = parent ? parent->Text() + "/" : std::string();
    return out + name;
  }
};

}  // namespace

std::string XmlSource::Where() const {
  if (name == nullptr || name->empty()) return std::string();
  if (offset < 0) return " in [" + *name + "]";
  return " in [" + *name + " offset " + std::to_string(offset) + "]";
}

// ---------------------------------------------------------------- writing

class LxMessageXml::Writer {
 public:
  Writer(bool pretty, bool strict, XmlSink& out)
      : m_pretty(pretty), m_strict(strict), m_out(out) {}

  CUrError Message(const LxMessageBase& msg, const std::string& element, int depth) {
    return Message(msg, element.data(), element.size(), depth);
  }

 private:
  using Value = LxMessageBase::Value;
  using Owned = LxMessageBase::Owned;

  // Whether the slot is written: set, and a list holds an entry.
  static bool Holds(const Value& value) {
    // Scalars and texts, the most of a document, take one test.
    if (std::holds_alternative<std::monostate>(value)) return false;
    if (const auto* list = std::get_if<std::vector<Owned>>(&value)) return !list->empty();
    if (const auto* list = std::get_if<std::vector<std::string>>(&value)) return !list->empty();
    if (const auto* list = std::get_if<std::vector<int64_t>>(&value)) return !list->empty();
    return true;
  }
  CUrError Message(const LxMessageBase& msg, const char* element, size_t length, int depth);
  CUrError Escaped(const char* text, size_t size, const char* field);
  // Most texts need no reference: those are copied whole, and only the
  // others go through Escaped.
  CUrError Text(const char* text, size_t size, const char* field) {
    if (PlainRun(text, size) == size) {
      m_out.Put(text, size);
      return CUrError::Success();
    }
    return Escaped(text, size, field);
  }
  void Indent(int depth) {
    if (!m_pretty) return;
    if (m_out.Length() > m_start) m_out.Put('\n');
    const size_t width = static_cast<size_t>(depth) * 2;
    memset(m_out.Room(width), ' ', width);
    m_out.Advance(width);
  }
  void AttributeLead(const char* name, size_t length) {
    m_out.PutBetween(' ', name, length, '=', '"');
  }
  void Scalar(FieldKind kind, const Value& value);
  CUrError Children(const FieldSchema& field, size_t nameLength, const Value& value, int depth);
  CUrError TextItem(const char* name, size_t nameLength, const char* text, size_t size,
                    int depth);

  bool m_pretty;
  bool m_strict;
  XmlSink& m_out;
  const size_t m_start = m_out.Length();
};

// One pass: runs of plain bytes are copied whole, each other byte is
// written as its reference or checked as the start of a character.
CUrError LxMessageXml::Writer::Escaped(const char* text, size_t size, const char* field) {
  size_t i = 0;
  while (i < size) {
    const size_t run = PlainRun(text + i, size - i);
    m_out.Put(text + i, run);
    i += run;
    if (i == size) break;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const size_t len = I2::XmlChars::Length(text + i, size - i);
    if (len == 0) {
      if (m_strict) {
        return FXERR(22, "Field [%s] holds a character XML cannot carry at byte %zu", field, i);
      }
      m_out.PutLiteral("\xEF\xBF\xBD");  // U+FFFD
      ++i;
      continue;
    }
    switch (c) {
      case '&': m_out.PutLiteral("&amp;"); break;
      case '<': m_out.PutLiteral("&lt;"); break;
      case '>': m_out.PutLiteral("&gt;"); break;
      case '"': m_out.PutLiteral("&quot;"); break;
      // Character references keep tabs and line ends through attribute
      // normalisation and keep the one-line form on one line.
      case '\t': m_out.PutLiteral("&#9;"); break;
      case '\n': m_out.PutLiteral("&#10;"); break;
      case '\r': m_out.PutLiteral("&#13;"); break;
      default: m_out.Put(text + i, len);
    }
    i += len;
  }
  return CUrError::Success();
}

void LxMessageXml::Writer::Scalar(FieldKind kind, const Value& value) {
  constexpr size_t kWidest = 32;  // a double's shortest form, a 64-bit integer
  char* const begin = m_out.Room(kWidest);
  char* const end = begin + kWidest;
  std::to_chars_result res{begin, std::errc()};
  if (kind == FieldKind::Double) {
    res = std::to_chars(begin, end, std::get<double>(value));
  } else {
    const uint64_t bits = std::get<uint64_t>(value);
    switch (kind) {
      case FieldKind::UInt32:
      case FieldKind::UInt64:
        res = std::to_chars(begin, end, bits);
        break;
      case FieldKind::Bool:
        if (bits != 0) {
          m_out.PutLiteral("true");
        } else {
          m_out.PutLiteral("false");
        }
        return;
      default:
        res = std::to_chars(begin, end, static_cast<int64_t>(bits));
    }
  }
  m_out.Advance(static_cast<size_t>(res.ptr - begin));
}

CUrError LxMessageXml::Writer::TextItem(const char* name, size_t nameLength, const char* text,
                                        size_t size, int depth) {
  Indent(depth);
  m_out.Put('<');
  m_out.Put(name, nameLength);
  m_out.Put('>');
  CUrError err = Text(text, size, name);
  if (err.IsError()) return err;
  m_out.PutLiteral("</");
  m_out.Put(name, nameLength);
  m_out.Put('>');
  return CUrError::Success();
}

CUrError LxMessageXml::Writer::Children(const FieldSchema& field, size_t nameLength,
                                        const Value& value, int depth) {
  switch (field.kind) {
    case FieldKind::Message:
      return Message(std::get<Owned>(value).get(), field.name, nameLength, depth);
    case FieldKind::MessageList:
      for (const Owned& entry : std::get<std::vector<Owned>>(value)) {
        CUrError err = Message(entry.get(), field.name, nameLength, depth);
        if (err.IsError()) return err;
      }
      return CUrError::Success();
    case FieldKind::TextList:
      for (const std::string& text : std::get<std::vector<std::string>>(value)) {
        CUrError err = TextItem(field.name, nameLength, text.data(), text.size(), depth);
        if (err.IsError()) return err;
      }
      return CUrError::Success();
    case FieldKind::IntList:
      for (int64_t item : std::get<std::vector<int64_t>>(value)) {
        char buf[32];
        auto res = std::to_chars(buf, buf + sizeof(buf), item);
        TextItem(field.name, nameLength, buf, static_cast<size_t>(res.ptr - buf), depth);
      }
      return CUrError::Success();
    default:
      return CUrError::Success();
  }
}

CUrError LxMessageXml::Writer::Message(const LxMessageBase& msg, const char* element,
                                       size_t length, int depth) {
  const MessageSchema& schema = msg.GetSchema();
  const Value* slots = msg.m_slots;
  const size_t count = msg.SlotCount();
  Indent(depth);
  m_out.Put('<');
  m_out.Put(element, length);
  bool hasChildren = false;
  for (size_t pos = 0; pos < count; ++pos) {
    const Value& value = slots[pos];
    if (!Holds(value)) continue;
    const FieldSchema& field = schema.fields[pos];
    if (field.kind == FieldKind::Text) {
      const std::string_view text = LxMessageBase::TextOf(value);
      AttributeLead(field.name, schema.NameLength(pos));
      CUrError err = Text(text.data(), text.size(), field.name);
      if (err.IsError()) return err;
      m_out.Put('"');
    } else if (field.kind == FieldKind::Double || IsIntegerKind(field.kind)) {
      AttributeLead(field.name, schema.NameLength(pos));
      Scalar(field.kind, value);
      m_out.Put('"');
    } else {
      hasChildren = true;
    }
  }
  if (!hasChildren) {
    m_out.PutLiteral("/>");
    return CUrError::Success();
  }
  m_out.Put('>');
  for (size_t pos = 0; pos < count; ++pos) {
    const Value& value = slots[pos];
    if (!Holds(value)) continue;
    const FieldSchema& field = schema.fields[pos];
    if (field.kind == FieldKind::Text || field.kind == FieldKind::Double ||
        IsIntegerKind(field.kind)) {
      continue;
    }
    CUrError err = Children(field, schema.NameLength(pos), value, depth + 1);
    if (err.IsError()) return err;
  }
  Indent(depth);
  m_out.PutLiteral("</");
  m_out.Put(element, length);
  m_out.Put('>');
  return CUrError::Success();
}

CUrError LxMessageXml::Write(const LxMessageBase& message, bool pretty, bool strict,
                             std::string& out) {
  out.clear();
  return Append(message, pretty, strict, out);
}

CUrError LxMessageXml::Append(const LxMessageBase& message, bool pretty, bool strict,
                              std::string& out) {
  const size_t start = out.size();
  XmlSink sink(out);
  Writer writer(pretty, strict, sink);
  CUrError err = writer.Message(message, message.GetSchema().XmlName(), 0);
  if (err.IsError()) {
    sink.Cut(start);
    return FXPUSH(err);
  }
  if (pretty) sink.Put('\n');
  return CUrError::Success();
}

// ---------------------------------------------------------------- parsing

// Fills a message from a parsed element, field by field, in place: each
// sub-message is made in its slot and filled there.
class LxMessageXml::Filler {
 public:
  // The document was parsed in place in [begin, end). Sub-messages are
  // made in the spare room of roomOwner (when not null) while it lasts.
  Filler(const XmlSource& source, const char* begin, const char* end, LxMessageBase* roomOwner)
      : m_source(source),
        m_begin(begin),
        m_end(end),
        m_roomOwner(roomOwner),
        m_roomy(roomOwner != nullptr) {}

  // Fills msg from node; on error msg may hold part of the document.
  CUrError Fill(pugi::xml_node node, LxMessageBase& msg, const PathLink& path) {
    if (!Message(node, msg, path, false)) return m_error;
    if (m_skipped > 0) {
      // One line per answer: a newer peer repeats its new fields in every one.
      I2::Utils::DbgLogger log;
      EV_LOG(log, 3, "Skipped %zu attribute(s) that [%s] does not know in an answer%s, the "
             "first [%s]", m_skipped, msg.GetClassName(), Where().c_str(),
             m_firstSkipped.c_str());
    }
    return CUrError::Success();
  }

 private:
  using Value = LxMessageBase::Value;
  using Owned = LxMessageBase::Owned;

  // Each step returns false on the first error, which it keeps in
  // m_error: the common path carries no error object.
  //
  // No message layout refers back to itself, so the recursion is as deep
  // as the deepest layout; a deeper document meets an unknown element first.
  // lent: msg was lent the room owner's room for its texts.
  bool Message(pugi::xml_node node, LxMessageBase& msg, const PathLink& path, bool lent);
  bool Attribute(pugi::xml_attribute attr, LxMessageBase& msg, const PathLink& path, int& hint);
  bool Child(pugi::xml_node node, LxMessageBase& msg, const PathLink& path, int& hint);
  bool SubMessage(pugi::xml_node node, LxMessageBase& msg, size_t pos, Value& slot,
                  const PathLink& path);
  bool ItemText(pugi::xml_node node, const PathLink& path, std::string& out);
  bool Fail(CUrError error) {
    m_error = std::move(error);
    return false;
  }
  std::string Where() const { return m_source.Where(); }

  size_t TextRoom(pugi::xml_node node) const { return AttributeTextRoom(node, m_begin, m_end); }
  bool InDocument(const char* p) const {
    return std::less_equal<const char*>()(m_begin, p) && std::less<const char*>()(p, m_end);
  }
  // Where reading from p must stop: the document's end, or p itself when
  // p is not in the document.
  const char* ReadEnd(const char* p) const { return InDocument(p) ? m_end : p; }
  // How many bytes from p on lie in the document.
  size_t Readable(const char* p) const {
    return InDocument(p) ? static_cast<size_t>(m_end - p) : 0;
  }

  const XmlSource& m_source;
  const char* m_begin;
  const char* m_end;
  LxMessageBase* m_roomOwner;
  // Whether the message being filled may make its sub-messages in the
  // room: one made on its own owns all below it, so that it can move out
  // of the document's tree whole.
  bool m_roomy;
  std::string m_text;  // scratch for decoded values
  CUrError m_error;
  // Attributes of a peer's answer that their class does not know.
  size_t m_skipped = 0;
  std::string m_firstSkipped;  // element path and name of the first
};

bool LxMessageXml::Filler::Attribute(pugi::xml_attribute attr, LxMessageBase& msg,
                                     const PathLink& path, int& hint) {
  const char* name = attr.name();
  const MessageSchema& schema = msg.GetSchema();
  const int pos = schema.IndexOfName(name, hint, Readable(name));
  if (pos < 0 && m_source.peer) {
    if (m_skipped++ == 0) m_firstSkipped = path.Text() + "@" + name;
    return true;
  }
  hint = pos + 1;
  if (pos < 0) {
    return Fail(FXERR(22, "Unknown attribute [%s] of element [%s]%s", name, path.Text().c_str(),
                      Where().c_str()));
  }
  const FieldSchema& field = schema.fields[pos];
  Value& slot = msg.MutableSlot(static_cast<size_t>(pos));
  if (!std::holds_alternative<std::monostate>(slot)) {
    return Fail(FXERR(22, "Attribute [%s] of element [%s] appears more than once%s", name,
                      path.Text().c_str(), Where().c_str()));
  }
  const char* raw = attr.value();
  if (IsIntegerKind(field.kind)) {
    uint64_t bits;
    if (ReadPlainInteger(field.kind, raw, Readable(raw), bits)) {
      LxMessageBase::SetUnset<uint64_t>(slot, bits);
      return true;
    }
    // Digits hold no references: the raw value is the value.
    const size_t length = strlen(raw);
    if (memchr(raw, '&', length) == nullptr && ParseIntegerKind(field.kind, raw, length, bits)) {
      LxMessageBase::SetUnset<uint64_t>(slot, bits);  // already of the field's kind
      return true;
    }
  }
  if (field.kind == FieldKind::Text) {
    size_t length;
    if (IsPlainText(raw, ReadEnd(raw), length)) {
      msg.PutText(slot, raw, length);
      return true;
    }
  }
  if (!DecodeText(raw, ReadEnd(raw), true, m_text)) {
    return Fail(FXERR(22,
                      "Malformed XML: attribute [%s] of element [%s] holds a '<' or an "
                      "undefined entity or character reference%s",
                      name, path.Text().c_str(), Where().c_str()));
  }
  switch (field.kind) {
    case FieldKind::Text:
      msg.PutText(slot, m_text.data(), m_text.size());
      return true;
    case FieldKind::Double: {
      double d;
      if (!ParseDouble(m_text, d)) break;
      LxMessageBase::SetUnset<double>(slot, d);
      return true;
    }
    case FieldKind::Int32:
    case FieldKind::UInt32:
    case FieldKind::Int64:
    case FieldKind::UInt64:
    case FieldKind::Bool: {
      uint64_t bits;
      if (!ParseIntegerKind(field.kind, m_text.data(), m_text.size(), bits)) break;
      LxMessageBase::SetUnset<uint64_t>(slot, bits);  // already of the field's kind
      return true;
    }
    default:
      return Fail(FXERR(22,
                        "Attribute [%s] of element [%s] names a %s field, which is written as "
                        "child elements%s",
                        name, path.Text().c_str(), FieldKindName(field.kind), Where().c_str()));
  }
  return Fail(FXERR(22, "Attribute [%s] of element [%s] is not a valid %s value%s", name,
                    path.Text().c_str(), FieldKindName(field.kind), Where().c_str()));
}

bool LxMessageXml::Filler::ItemText(pugi::xml_node node, const PathLink& path, std::string& out) {
  if (node.first_attribute()) {
    return Fail(FXERR(22, "Element [%s] is a list item and takes no attributes%s",
                      path.Text().c_str(), Where().c_str()));
  }
  out.clear();
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() == pugi::node_cdata) {
      AppendCdata(c.value(), out);
    } else if (c.type() == pugi::node_pcdata) {
      if (!DecodeText(c.value(), ReadEnd(c.value()), false, m_text)) {
        return Fail(FXERR(22,
                          "Malformed XML: element [%s] holds an undefined entity or character "
                          "reference%s",
                          path.Text().c_str(), Where().c_str()));
      }
      out += m_text;
    } else {
      return Fail(FXERR(22, "Element [%s] is a list item and holds only text%s",
                        path.Text().c_str(), Where().c_str()));
    }
  }
  return true;
}

bool LxMessageXml::Filler::SubMessage(pugi::xml_node node, LxMessageBase& msg, size_t pos,
                                      Value& slot, const PathLink& path) {
  const MessageClassEntry* entry = msg.GetSchema().SubClass(pos);
  if (entry == nullptr) {
    return Fail(
        FXERR(22, "Element [%s] has no message class%s", path.Text().c_str(), Where().c_str()));
  }
  // Made in the room owner's room, a sub-message borrows the rest of it
  // for its texts; made on its own, it has room for them in its block.
  LxMessageBase* placed = m_roomy ? entry->placer(*m_roomOwner, 0) : nullptr;
  Owned sub = placed != nullptr ? Owned::InRoom(placed) : Owned(entry->factory(TextRoom(node)));
  if (placed != nullptr) m_roomOwner->LendRoom(*placed);
  LxMessageBase& target = sub.get();
  if (msg.GetSchema().fields[pos].kind == FieldKind::Message) {
    LxMessageBase::SetUnset<Owned>(slot, std::move(sub));
  } else {
    if (!std::holds_alternative<std::vector<Owned>>(slot)) {
      // One allocation for short lists.
      LxMessageBase::SetUnset<std::vector<Owned>>(slot).reserve(4);
    }
    std::get<std::vector<Owned>>(slot).emplace_back(std::move(sub));
  }
  const bool roomy = m_roomy;
  m_roomy = placed != nullptr;
  const bool filled = Message(node, target, path, placed != nullptr);
  m_roomy = roomy;
  return filled;
}

bool LxMessageXml::Filler::Child(pugi::xml_node node, LxMessageBase& msg, const PathLink& parent,
                                 int& hint) {
  const char* name = node.name();
  const PathLink path{name, &parent};
  const MessageSchema& schema = msg.GetSchema();
  const int pos = schema.IndexOfName(name, hint, Readable(name));
  // A list repeats its element: the same field is the likeliest next.
  hint = pos >= 0 && schema.fields[pos].kind != FieldKind::Message ? pos : pos + 1;
  if (pos < 0) {
    return Fail(FXERR(22, "Unknown element [%s]%s", path.Text().c_str(), Where().c_str()));
  }
  const FieldSchema& field = schema.fields[pos];
  Value& slot = msg.MutableSlot(static_cast<size_t>(pos));
  switch (field.kind) {
    case FieldKind::Message:
      if (!std::holds_alternative<std::monostate>(slot)) {
        return Fail(FXERR(22, "Element [%s] appears more than once%s", path.Text().c_str(),
                          Where().c_str()));
      }
      return SubMessage(node, msg, static_cast<size_t>(pos), slot, path);
    case FieldKind::MessageList:
      return SubMessage(node, msg, static_cast<size_t>(pos), slot, path);
    case FieldKind::TextList: {
      std::string text;
      if (!ItemText(node, path, text)) return false;
      if (!std::holds_alternative<std::vector<std::string>>(slot)) {
        LxMessageBase::SetUnset<std::vector<std::string>>(slot);
      }
      std::get<std::vector<std::string>>(slot).push_back(std::move(text));
      return true;
    }
    case FieldKind::IntList: {
      std::string text;
      if (!ItemText(node, path, text)) return false;
      int64_t value;
      if (!ParseInteger(text, value)) {
        return Fail(FXERR(22, "Element [%s] is not a valid integer%s", path.Text().c_str(),
                          Where().c_str()));
      }
      if (!std::holds_alternative<std::vector<int64_t>>(slot)) {
        LxMessageBase::SetUnset<std::vector<int64_t>>(slot);
      }
      std::get<std::vector<int64_t>>(slot).push_back(value);
      return true;
    }
    default:
      return Fail(FXERR(22, "Element [%s] names a %s field, which is written as an attribute%s",
                        path.Text().c_str(), FieldKindName(field.kind), Where().c_str()));
  }
}

bool LxMessageXml::Filler::Message(pugi::xml_node node, LxMessageBase& msg, const PathLink& path,
                                   bool lent) {
  int hint = 0;
  for (pugi::xml_attribute attr = node.first_attribute(); attr; attr = attr.next_attribute()) {
    if (!Attribute(attr, msg, path, hint)) return false;
  }
  // Texts are attributes: the room is not needed past them.
  if (lent) msg.GiveRoomBack(*m_roomOwner);
  hint = 0;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    switch (c.type()) {
      case pugi::node_element: {
        if (!Child(c, msg, path, hint)) return false;
        break;
      }
      case pugi::node_pcdata:
      case pugi::node_cdata: {
        const bool decoded = c.type() == pugi::node_cdata
                                 ? (m_text = c.value(), true)
                                 : DecodeText(c.value(), ReadEnd(c.value()), false, m_text);
        if (!decoded || !IsBlank(m_text)) {
          return Fail(FXERR(22,
                            "Element [%s] holds text; a message holds only attributes and "
                            "elements%s",
                            path.Text().c_str(), Where().c_str()));
        }
        break;
      }
      default:
        return Fail(FXERR(22, "Element [%s] holds an unexpected node%s", path.Text().c_str(),
                          Where().c_str()));
    }
  }
  return true;
}

// ---- the parser ----

class XmlMessageParser::Impl {
 public:
  // Parses data and finds its root element: error 22 for a document that is
  // not well-formed, too large or too deep, or holds a DTD.
  CUrError Load(char* data, size_t size, const XmlSource& source, pugi::xml_node& root);
  // Fills target from root; on error target may hold part of the document.
  // Sub-messages are made in target's spare room when roomy is set.
  CUrError Fill(pugi::xml_node root, const char* data, size_t size, const XmlSource& source,
                LxMessageBase& target, bool roomy);
  // The registered class whose XML name is name, or null. The documents of
  // one reader are mostly of one class: the last one found is kept.
  const MessageClassEntry* ClassNamed(const char* name);

 private:
  // What the parser does not look at: size, NUL bytes, characters.
  static CUrError CheckBytes(const char* data, size_t size, const XmlSource& source);
  // The one root element, beside which only a leading declaration (in
  // UTF-8) and blank text are allowed.
  CUrError FindRoot(bool declarationFirst, const XmlSource& source, pugi::xml_node& root);

  pugi::xml_document m_doc;
  std::string m_lastClassName;
  const MessageClassEntry* m_lastClass = nullptr;  // registry entries live as long as the process
};

const MessageClassEntry* XmlMessageParser::Impl::ClassNamed(const char* name) {
  const size_t length = strlen(name);
  if (m_lastClass != nullptr && m_lastClassName.size() == length &&
      memcmp(m_lastClassName.data(), name, length) == 0) {
    return m_lastClass;
  }
  const MessageClassEntry* entry = FindMessageClassByXmlName(name, length);
  if (entry != nullptr) {
    m_lastClassName.assign(name, length);
    m_lastClass = entry;
  }
  return entry;
}

CUrError XmlMessageParser::Impl::CheckBytes(const char* data, size_t size,
                                            const XmlSource& source) {
  if (size > kMaxXmlBytes) {
    return FXERR(22, "XML document of %zu bytes is over the limit of %zu bytes%s", size,
                 kMaxXmlBytes, source.Where().c_str());
  }
  if (size == 0) return FXERR(22, "XML document is empty%s", source.Where().c_str());
  const size_t bad = I2::XmlChars::FirstNotAllowed(std::string_view(data, size));
  if (bad == size) return CUrError::Success();
  // A NUL is named as such wherever it is.
  if (const void* nul = memchr(data, '\0', size)) {
    return FXERR(22, "XML document holds a NUL byte at offset %zu%s",
                 static_cast<size_t>(static_cast<const char*>(nul) - data), source.Where().c_str());
  }
  return FXERR(22, "Malformed XML: the bytes at offset %zu are not a character XML allows%s", bad,
               source.Where().c_str());
}

CUrError XmlMessageParser::Impl::Load(char* data, size_t size, const XmlSource& source,
                                      pugi::xml_node& root) {
  CUrError err = CheckBytes(data, size, source);
  if (err.IsError()) return err;
  // A declaration is allowed only as the very first bytes (after a BOM).
  const char* start = size >= 3 && memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? data + 3 : data;
  const size_t rest = size - static_cast<size_t>(start - data);
  const bool declarationFirst =
      rest >= 6 && memcmp(start, "<?xml", 5) == 0 &&
      (start[5] == ' ' || start[5] == '\t' || start[5] == '\n' || start[5] == '\r');
  // Entities are decoded by the filler, which refuses any it does not know
  // and normalises white space and line ends as it goes; the document type
  // declaration is kept only so that it can be refused;
  // as a fragment, text outside the root element is kept, to be refused.
  const unsigned flags = pugi::parse_cdata | pugi::parse_ws_pcdata_single | pugi::parse_doctype |
                         pugi::parse_declaration | pugi::parse_fragment;
  pugi::xml_parse_result result = m_doc.load_buffer_inplace(data, size, flags, pugi::encoding_utf8);
  if (!result) {
    return FXERR(22, "Malformed XML at offset %lld: %s%s", static_cast<long long>(result.offset),
                 result.description(), source.Where().c_str());
  }
  return FindRoot(declarationFirst, source, root);
}

CUrError XmlMessageParser::Impl::FindRoot(bool declarationFirst, const XmlSource& source,
                                          pugi::xml_node& root) {
  root = pugi::xml_node();
  for (pugi::xml_node c = m_doc.first_child(); c; c = c.next_sibling()) {
    switch (c.type()) {
      case pugi::node_doctype:
        return FXERR(22,
                     "XML document has a document type declaration, which is not "
                     "accepted%s",
                     source.Where().c_str());
      case pugi::node_declaration: {
        if (!declarationFirst || c != m_doc.first_child()) {
          return FXERR(22, "Malformed XML: the XML declaration is not at the start%s",
                       source.Where().c_str());
        }
        const char* encoding = c.attribute("encoding").value();
        if (*encoding != '\0' && !EqualsIgnoringCase(encoding, "UTF-8")) {
          return FXERR(22, "XML document declares the encoding [%s]; only UTF-8 is read%s",
                       encoding, source.Where().c_str());
        }
        break;
      }
      case pugi::node_element:
        if (!root) {
          root = c;
          break;
        }
        return FXERR(22, "Malformed XML: extra content after the root element%s",
                     source.Where().c_str());
      case pugi::node_pcdata:
        if (IsBlank(c.value())) break;
        return FXERR(22, "Malformed XML: text outside the root element%s", source.Where().c_str());
      default:
        return FXERR(22, "Malformed XML: content outside the root element%s",
                     source.Where().c_str());
    }
  }
  if (!root) return FXERR(22, "Malformed XML: no root element%s", source.Where().c_str());
  return CUrError::Success();
}

CUrError XmlMessageParser::Impl::Fill(pugi::xml_node root, const char* data, size_t size,
                                      const XmlSource& source, LxMessageBase& target, bool roomy) {
  const PathLink path{root.name(), nullptr};
  CUrError err = LxMessageXml::Filler(source, data, data + size, roomy ? &target : nullptr)
                     .Fill(root, target, path);
  if (err.IsError() && Depth(root) > kMaxXmlDepth) {
    return FXERR(22, "Malformed XML: elements nested deeper than %d levels%s", kMaxXmlDepth,
                 source.Where().c_str());
  }
  return err;
}

XmlMessageParser::XmlMessageParser() : m_impl(new Impl()) {}
XmlMessageParser::~XmlMessageParser() = default;

CUrError XmlMessageParser::ParseInPlace(char* data, size_t size, const XmlSource& source,
                                        LxMessageBase& target) {
  pugi::xml_node root;
  CUrError err = m_impl->Load(data, size, source, root);
  if (err.IsError()) return FXPUSH(err);
  const std::string& expected = target.GetSchema().XmlName();
  if (expected != root.name()) {
    return FXERR(22, "Root element [%s] is not [%s]%s", root.name(), expected.c_str(),
                 source.Where().c_str());
  }
  LxMessageBase fresh(target.GetSchema());
  err = m_impl->Fill(root, data, size, source, fresh, false);
  if (err.IsError()) return FXPUSH(err);
  target.TakeSlots(fresh);
  return CUrError::Success();
}

CUrError XmlMessageParser::ParseAnyInPlace(char* data, size_t size, const XmlSource& source,
                                           std::unique_ptr<LxMessageBase>& out) {
  out.reset();
  pugi::xml_node root;
  CUrError err = m_impl->Load(data, size, source, root);
  if (err.IsError()) return FXPUSH(err);
  const char* name = root.name();
  const MessageClassEntry* entry = m_impl->ClassNamed(name);
  std::unique_ptr<LxMessageBase> msg =
      entry ? entry->factory(AttributeTextRoom(root, data, data + size) + SubMessageRoom(size))
            : nullptr;
  if (!msg) {
    return FXERR(22, "Root element [%s] is not a known message class%s", name,
                 source.Where().c_str());
  }
  err = m_impl->Fill(root, data, size, source, *msg, true);
  if (err.IsError()) return FXPUSH(err);
  out = std::move(msg);
  return CUrError::Success();
}

// ---- one-off parses ----

CUrError LxMessageXml::Parse(const char* data, size_t size, const XmlSource& source,
                             LxMessageBase& target) {
  std::string copy(data, size);
  CUrError err = XmlMessageParser().ParseInPlace(&copy[0], copy.size(), source, target);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError LxMessageXml::ParseAny(const char* data, size_t size, const XmlSource& source,
                                std::unique_ptr<LxMessageBase>& out) {
  std::string copy(data, size);
  CUrError err = XmlMessageParser().ParseAnyInPlace(&copy[0], copy.size(), source, out);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError LxMessageXml::ReadFile(const std::string& path, std::string& out) {
  UniqueFile file;
  CUrError err = OpenRegularFileForReading(path, file);
  if (err.IsError()) {
    return FXERR(22, "Cannot open XML file [%s]: %s", path.c_str(),
                 FXErrorUtil::GetMessage(err).c_str());
  }
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof(buf), file.get())) > 0) {
    if (text.size() + n > kMaxXmlBytes) {
      return FXERR(22, "XML file [%s] is over the limit of %zu bytes", path.c_str(), kMaxXmlBytes);
    }
    text.append(buf, n);
  }
  if (ferror(file.get())) return FXERR(22, "Cannot read XML file [%s]", path.c_str());
  out.swap(text);
  return CUrError::Success();
}

// ---- ParseAny for callers outside the framework ----

CUrError ParseAnyMessage(const std::string& xml, std::unique_ptr<LxMessageBase>& out) {
  CUrError err = LxMessageXml::ParseAny(xml.data(), xml.size(), XmlSource{}, out);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError ParseAnyPeerAnswer(const std::string& xml, std::unique_ptr<LxMessageBase>& out) {
  XmlSource source;
  source.peer = true;
  try {
    CUrError err = LxMessageXml::ParseAny(xml.data(), xml.size(), source, out);
    if (err.IsError()) return FXPUSH(err);
  } catch (const std::bad_alloc&) {
    // As LxMessageBase::FromPeerXml: the request fails, not the process.
    out.reset();
    return FXERR(22, "Out of memory reading an answer of [%zu] bytes", xml.size());
  }
  return CUrError::Success();
}
