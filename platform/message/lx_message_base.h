// The message framework: messages made of typed fields addressed by id.
//
// Every message class has one schema: its qualified name ("Indexing::PlayBackReq"),
// a 32-bit class hash (the tag id), the (module, type) pair that names it on
// the wire, and its fields. A field has a 24-bit id that is unique within its
// class (the same id may mean different things in two classes), an ordinal
// (its position, used where callers cite fields by number), a name and a kind.
//
// Reading a field that is not set gives 0, false, 0.0 or the empty text;
// GetMessage() makes an empty sub-message on first use; list accessors make an
// empty list. Lists keep their order. Copies are deep. A message holds one
// slot per field of its class, made on its first write; a message made
// through the registry has its slots in the same allocation as itself, made
// with it, and the XML reader keeps the texts and sub-messages of a document
// it reads into a new message in that message's allocation where they fit.
//
// Using an id that the class does not declare, or an accessor of the wrong
// kind (GetString on an integer field, say), is a programming fault and
// throws std::logic_error naming the class and the id. What the parser makes
// of outside data (XML, action-log records) always fits its class, so such a
// fault comes only from code that assumes a message's class: code that takes
// a message from outside checks its class (dynamic_cast to the generated
// class) before it reads a field, and a list's size before it takes an
// entry. The integer accessors
// (Int32, UInt32, Int64, UInt64, Bool) work on every integer and bool field
// and convert between them as C++ does; a value is converted to the field's
// own kind when it is set.
//
// XML form (the one form used for files, action-log records and log lines):
//   - the root element is the qualified class name with "::" written as ".",
//     e.g. <Indexing.PlayBackReq>;
//   - scalar fields (integers, bool, double, text) are attributes named by the
//     field name; integers in decimal, bool as "true"/"false" (also "1"/"0"
//     on input), doubles in the shortest form that reads back exactly;
//   - a sub-message is a child element named by the field name, holding the
//     sub-message's own attributes and children;
//   - a list of sub-messages is one such child element per entry, in order;
//   - a list of texts or integers is one child element per item, named by the
//     field name, with the value as the element's text.
// A text set but empty is written (attribute=""), so it stays "set" after a
// round trip; an empty list is not written, so Has() of a list means "holds
// at least one entry".
//
// Parsing is strict (answers from peers excepted: see FromPeerXml): an
// unknown element or attribute, a value of the wrong
// kind or out of range, a repeated single field or attribute, a wrong root
// class, a document type declaration (DTD), a reference to an entity other
// than the five predefined ones, a NUL byte or any character XML does not
// allow anywhere in the document, an encoding other than UTF-8, a document
// over kMaxXmlBytes or nested deeper than 256 levels is refused with error
// 22 naming the element or attribute (and the file, when reading a file).
// No external entity or DTD is ever loaded and nothing is fetched from the
// network. On any error the target message is left as it was.
#pragma once

#include <atomic>
#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "platform/base/ur_error.h"

// The framework's own XML parser (lx_message_xml.h); not exported.
class XmlMessageParser;

#pragma GCC visibility push(default)

class CUrFile;
class LxMessageBase;

enum class FieldKind { Int32, UInt32, Int64, UInt64, Bool, Double, Text, Message, MessageList, TextList, IntList };

// The name of a kind as used in error texts ("int32", "message list", ...).
const char* FieldKindName(FieldKind kind);

// True for the kinds held as a whole number (Bool among them).
inline bool IsIntegerKind(FieldKind kind) {
  switch (kind) {
    case FieldKind::Int32:
    case FieldKind::UInt32:
    case FieldKind::Int64:
    case FieldKind::UInt64:
    case FieldKind::Bool:
      return true;
    default:
      return false;
  }
}

struct FieldSchema {
  uint32_t id;               // 24-bit field id, unique within the class
  uint32_t ordinal;          // position of the field in the class, from 1
  const char* name;          // XML name of the field
  FieldKind kind;
  const char* messageClass;  // qualified class of a sub-message or list entry; null otherwise
};

struct MessageClassEntry;

// The layout of a class. Built once per class; its look-up tables make
// finding a field by id or by name a hash probe, and the class of each
// sub-message field is resolved through the registry once, on first use.
class MessageSchema {
 public:
  MessageSchema(const char* className, uint32_t classHash, uint32_t module, uint32_t type,
                std::vector<FieldSchema> fields);
  MessageSchema(const MessageSchema&) = delete;
  MessageSchema& operator=(const MessageSchema&) = delete;

  const char* className;  // qualified, e.g. "Indexing::PlayBackReq"
  uint32_t classHash;     // the tag id
  uint32_t module;
  uint32_t type;
  const std::vector<FieldSchema> fields;

  // Null when the class has no such field.
  const FieldSchema* FindById(uint32_t id) const;
  const FieldSchema* FindByName(const std::string& name) const;
  const FieldSchema* FindByOrdinal(uint32_t ordinal) const;
  // A field's position and kind, kept together in the id table: finding a
  // field by id (every read and write of a value) touches one entry.
  struct IdSlot {
    uint32_t id;
    int32_t pos;  // -1: an empty entry
    FieldKind kind;
  };
  // Null when the class has no such field.
  const IdSlot* SlotOfId(uint32_t id) const {
    for (uint32_t i = IdHome(id);; i = (i + 1) & m_mask) {
      const IdSlot& slot = m_byId[i];
      if (slot.pos < 0) return nullptr;
      if (slot.id == id) return &slot;
    }
  }
  // Position of the field in `fields`, or -1.
  int IndexOfId(uint32_t id) const {
    const IdSlot* slot = SlotOfId(id);
    return slot != nullptr ? slot->pos : -1;
  }
  int IndexOfName(const char* name, size_t length) const;
  // The same for a NUL-terminated name. Documents list fields in schema
  // order, so the field at `hint` (the one after the last found) is tried
  // first. readable: how many bytes from name on may be read (past its NUL
  // too), which lets names be compared a word at a time; 0 when unknown.
  int IndexOfName(const char* name, int hint = -1, size_t readable = 0) const {
    // Inline, as the parser looks up every attribute and element it reads.
    if (hint >= 0 && static_cast<size_t>(hint) < fields.size() && IsNamed(hint, name, readable)) {
      return hint;
    }
    return IndexOfNameAfter(name, hint < 0 ? static_cast<int>(fields.size()) : hint + 1, readable);
  }
  // The XML element name of the class: "::" written as ".".
  const std::string& XmlName() const { return m_xmlName; }
  // The length of the name of the field at position pos.
  size_t NameLength(size_t pos) const { return m_nameLengths[pos]; }

  // The registered class of the sub-message (or list entry) field at
  // position pos; null when the field names no registered class.
  const MessageClassEntry* SubClass(size_t pos) const;
  // The registered class of this schema, or null.
  const MessageClassEntry* OwnClass() const;
  // Positions of the fields whose values may hold memory of their own:
  // texts, sub-messages and lists (numbers never do).
  const std::vector<uint32_t>& HoldingPositions() const { return m_holding; }

 private:
  // Whether the field at pos is named name; see IndexOfName for readable.
  bool IsNamed(int pos, const char* name, size_t readable) const;
  // IndexOfName past the hint: the fields from `from` on are tried first.
  int IndexOfNameAfter(const char* name, int from, size_t readable) const;
  // Where the probe for an id starts in the id table.
  uint32_t IdHome(uint32_t id) const { return (id * 2654435761u) & m_mask; }

  std::vector<IdSlot> m_byId;     // open addressing on the id's hash
  std::vector<int32_t> m_byName;  // open addressing on the name's hash
  std::vector<uint32_t> m_nameLengths;  // per field
  // Per field, its name and NUL padded with zeros to whole 8-byte words in
  // m_nameWords; of the last word only the bytes up to the NUL count.
  struct NameWords {
    uint32_t start;
    uint32_t count;
    uint64_t lastMask;
  };
  std::vector<uint64_t> m_nameWords;
  std::vector<NameWords> m_nameShapes;
  std::vector<uint32_t> m_holding;
  uint32_t m_mask = 0;
  std::string m_xmlName;
  // Resolved registry entries: sub-message classes per field, then this class.
  std::unique_ptr<std::atomic<const MessageClassEntry*>[]> m_classes;
};

inline bool MessageSchema::IsNamed(int pos, const char* name, size_t readable) const {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  const NameWords& shape = m_nameShapes[pos];
  if (readable >= shape.count * 8) {
    const uint64_t* expected = &m_nameWords[shape.start];
    const size_t last = shape.count - 1;
    for (size_t i = 0; i < last; ++i) {
      uint64_t w;
      memcpy(&w, name + 8 * i, 8);
      if (w != expected[i]) return false;
    }
    uint64_t w;
    memcpy(&w, name + 8 * last, 8);
    return ((w ^ expected[last]) & shape.lastMask) == 0;
  }
#else
  (void)readable;
#endif
  // Names are short: a plain loop beats a call into the C library.
  const char* a = fields[pos].name;
  const char* b = name;
  while (*a != '\0' && *a == *b) {
    ++a;
    ++b;
  }
  return *a == *b;
}

// Limits on documents the parser accepts.
constexpr size_t kMaxXmlBytes = 64u << 20;

class LxMessageBase {
 public:
  explicit LxMessageBase(const MessageSchema& schema);
  LxMessageBase(const LxMessageBase& other);
  // Both sides must be of the same class (std::logic_error otherwise).
  LxMessageBase& operator=(const LxMessageBase& other);
  LxMessageBase(LxMessageBase&& other) noexcept;
  LxMessageBase& operator=(LxMessageBase&& other);
  virtual ~LxMessageBase();

  // One delete for every message, whether made by new or by MakeInBlock.
  static void operator delete(void* p) { ::operator delete(p); }

  // A new message of class C (derived from this one) sharing one allocation
  // with its slots and with `room` bytes of spare room, where the XML
  // reader stores texts and makes sub-messages. The registry's factories
  // make their messages so.
  template <typename C>
  static std::unique_ptr<LxMessageBase> MakeInBlock(size_t room);
  // An empty message of class C made, its slots and `room` bytes of spare
  // room included, in the spare room of owner, which frees the memory with
  // its own; null when the room left is too small.
  template <typename C>
  static LxMessageBase* MakeInRoomOf(LxMessageBase& owner, size_t room);

  // A deep copy whose dynamic class is the registered class of this schema.
  std::unique_ptr<LxMessageBase> Clone() const;

  const MessageSchema& GetSchema() const { return *m_schema; }
  uint32_t getTagID() const { return m_schema->classHash; }
  const char* GetClassName() const { return m_schema->className; }

  // Whether the field is set (a list: holds at least one entry).
  bool Has(uint32_t id) const;
  bool isSet(uint32_t id) const { return Has(id); }
  void Clear(uint32_t id);
  // Unsets every field.
  void ClearAll();

  int32_t GetInt32(uint32_t id) const;
  void SetInt32(uint32_t id, int32_t value);
  uint32_t GetUInt32(uint32_t id) const;
  void SetUInt32(uint32_t id, uint32_t value);
  int64_t GetInt64(uint32_t id) const;
  void SetInt64(uint32_t id, int64_t value);
  uint64_t GetUInt64(uint32_t id) const;
  void SetUInt64(uint32_t id, uint64_t value);
  bool GetBool(uint32_t id) const;
  void SetBool(uint32_t id, bool value);
  double GetDouble(uint32_t id) const;
  void SetDouble(uint32_t id, double value);
  std::string GetString(uint32_t id) const;
  // The same text without a copy; valid until the field or the message
  // changes or the message goes.
  std::string_view GetStringView(uint32_t id) const;
  void SetString(uint32_t id, const std::string& value);
  // The same, taking value's text over without a copy.
  void SetString(uint32_t id, std::string&& value);

  // The sub-message; made empty (and so set) when absent.
  LxMessageBase& GetMessage(uint32_t id);
  // The sub-message, or null when absent.
  const LxMessageBase* FindMessage(uint32_t id) const;
  // Replaces the sub-message with a copy of value, which must be of the
  // field's class.
  void SetMessage(uint32_t id, const LxMessageBase& value);

  size_t ListSize(uint32_t id) const;
  // Entry i of a message list; std::out_of_range when i >= ListSize(id).
  LxMessageBase& ListAt(uint32_t id, size_t i);
  const LxMessageBase& ListAt(uint32_t id, size_t i) const;
  // Appends an empty entry and returns it.
  LxMessageBase& AddToList(uint32_t id);
  // Appends a copy of value, which must be of the field's class.
  void AddToList(uint32_t id, const LxMessageBase& value);
  // Appends value, which must be of the field's class, taking its fields
  // over without a copy (value is left with none set); returns the entry.
  LxMessageBase& AddToList(uint32_t id, LxMessageBase&& value);

  std::vector<std::string>& GetTextList(uint32_t id);
  const std::vector<std::string>& GetTextList(uint32_t id) const;
  std::vector<int64_t>& GetIntList(uint32_t id);
  const std::vector<int64_t>& GetIntList(uint32_t id) const;

  // The message as indented XML. A text that XML cannot carry (a control
  // character, invalid UTF-8) is written with U+FFFD in its place; use
  // Serialize() where such a loss must be an error.
  std::string ToXml() const;
  // The message as XML on one line, for log lines (lossy as ToXml()).
  std::string ToString() const;
  // The message as XML; error 22 when a text cannot be carried. pretty
  // selects the indented form.
  CUrError Serialize(std::string& out, bool pretty = false) const;
  // Same as Serialize: 0 on success, 22 otherwise.
  int serialize(std::string& out, bool pretty = false) const;

  // Replaces the whole content with the message read from xml, whose root
  // must be this class. On error (22) the message is unchanged.
  CUrError FromXml(const std::string& xml);
  // As FromXml for an answer from a peer (the web server, the index
  // gateway): attributes the class does not know are skipped and logged,
  // as a newer peer may add fields. Everything else is as strict. Memory
  // running out while reading is an error (22) like any other.
  CUrError FromPeerXml(const std::string& xml);
  // Same as FromXml: 0 on success, 22 otherwise; null text is an error.
  int unserialize(const char* text);
  // Reads the file at path into this message: 0 on success.
  int readXmlFromFile(const std::string& path);
  // As readXmlFromFile, with the error (which names the file).
  CUrError ReadXmlFile(const std::string& path);
  // The same for an opened file, read from its current position to its end.
  int readXmlFromFile(CUrFile& file);
  CUrError ReadXmlFile(CUrFile& file);

  // Field-wise equality of two messages of the same class.
  bool Equals(const LxMessageBase& other) const;

 private:
  friend class LxMessageXml;
  friend class XmlMessageParser;

  // Owns a sub-message; copies are deep. A sub-message made in the room of
  // another message (MakeInRoomOf) is destroyed here but its memory is
  // that message's.
  class Owned {
   public:
    explicit Owned(std::unique_ptr<LxMessageBase> msg) : m_msg(msg.release()) {}
    static Owned InRoom(LxMessageBase* msg) {
      Owned owned(nullptr);
      owned.m_msg = msg;
      owned.m_inRoom = true;
      return owned;
    }
    Owned(const Owned& other);
    Owned& operator=(const Owned& other);
    Owned(Owned&& other) noexcept : m_msg(other.m_msg), m_inRoom(other.m_inRoom) {
      other.m_msg = nullptr;
    }
    Owned& operator=(Owned&& other) noexcept {
      Owned taken(std::move(other));
      std::swap(m_msg, taken.m_msg);
      std::swap(m_inRoom, taken.m_inRoom);
      return *this;
    }
    ~Owned() {
      if (m_msg == nullptr) return;
      if (m_inRoom) {
        m_msg->~LxMessageBase();
      } else {
        delete m_msg;
      }
    }
    LxMessageBase& get() const { return *m_msg; }
    bool InRoom() const { return m_inRoom; }

   private:
    LxMessageBase* m_msg;
    bool m_inRoom = false;
  };

  // A text kept in the spare room of the allocation the message lies in
  // (see MakeInBlock). A copy or move to another message turns it into a
  // std::string.
  struct BlockText {
    const char* data;
    size_t size;
  };

  // One slot per schema field, in schema order; monostate while unset.
  // Integers and bools hold the value's two's complement bits in a uint64_t;
  // a text is a std::string or a BlockText.
  using Value = std::variant<std::monostate, uint64_t, double, std::string, Owned,
                             std::vector<Owned>, std::vector<std::string>, std::vector<int64_t>,
                             BlockText>;

  // The id table's entry of a field; throws when the class has none. Every
  // read and write of a value looks its field up here, so the checks are
  // inline and what they throw is built out of line.
  const MessageSchema::IdSlot& SlotOf(uint32_t id) const {
    const MessageSchema::IdSlot* slot = m_schema->SlotOfId(id);
    if (slot == nullptr) Fault(id, "no such field in this class");
    return *slot;
  }
  size_t Pos(uint32_t id) const { return static_cast<size_t>(SlotOf(id).pos); }
  // The same, for a field that must be of the kind given.
  size_t PosOfKind(uint32_t id, FieldKind kind) const {
    const MessageSchema::IdSlot& slot = SlotOf(id);
    if (slot.kind != kind) KindFault(id, slot.kind, FieldKindName(kind));
    return static_cast<size_t>(slot.pos);
  }
  size_t IntegerPos(uint32_t id) const {
    const MessageSchema::IdSlot& slot = SlotOf(id);
    if (!IsIntegerKind(slot.kind)) KindFault(id, slot.kind, "an integer");
    return static_cast<size_t>(slot.pos);
  }
  size_t SlotCount() const { return m_slots != nullptr ? m_schema->fields.size() : 0; }
  // The slot at pos; the slots are made on first write.
  const Value* SlotAt(size_t pos) const { return m_slots != nullptr ? &m_slots[pos] : nullptr; }
  Value& MutableSlot(size_t pos) {
    if (m_slots == nullptr) m_slots = new Value[m_schema->fields.size()];
    return m_slots[pos];
  }
  // The text a Text slot holds (empty when unset).
  static std::string_view TextOf(const Value& slot) {
    if (const auto* text = std::get_if<std::string>(&slot)) return *text;
    if (const auto* text = std::get_if<BlockText>(&slot)) return {text->data, text->size};
    return {};
  }
  // Sets an unset Text slot to the size bytes at data, kept in the
  // message's spare room while it lasts. Inline: the parser sets every text
  // through it.
  void PutText(Value& slot, const char* data, size_t size);
  // Sets an unset slot to value. An unset slot holds nothing to destroy, so
  // the value is made over it without the variant first visiting what it
  // held, which the parser would pay for every field it reads.
  template <typename T, typename... Args>
  static T& SetUnset(Value& slot, Args&&... args) {
    static_assert(std::is_nothrow_move_constructible<T>::value, "a slot is never left half made");
    assert(std::holds_alternative<std::monostate>(slot));
    T value(std::forward<Args>(args)...);  // what may throw, while the slot is still whole
    return std::get<T>(*::new (&slot) Value(std::in_place_type<T>, std::move(value)));
  }
  // size bytes of the spare room, aligned for any object; null when the
  // room left is too small.
  void* TakeRoom(size_t size);
  // Lends all the spare room left to sub, a message made in it, for the
  // texts it is filled with; sub gives back what it did not use before
  // anything else is made in the room.
  void LendRoom(LxMessageBase& sub) {
    sub.m_room = m_room;
    sub.m_roomEnd = m_roomEnd;
    m_room = m_roomEnd;
  }
  void GiveRoomBack(LxMessageBase& owner) {
    owner.m_room = m_room;
    m_roomEnd = m_room;
  }
  // The value moved out of slot (a slot of a message in a block) for a
  // message elsewhere: texts of the block and sub-messages made in a room
  // become copies of their own.
  static Value Detached(Value& slot);
  // Offset of the slots in a block holding an object of objectSize bytes.
  static size_t BlockHead(size_t objectSize) {
    return (objectSize + alignof(Value) - 1) / alignof(Value) * alignof(Value);
  }
  static size_t BlockSize(size_t objectSize, size_t fields, size_t room) {
    return BlockHead(objectSize) + fields * sizeof(Value) + room;
  }
  // Makes the slots in the block after this object, all unset.
  void UseBlock(size_t objectSize, size_t room);
  // Sets each of the count slots at to a copy of the slot at from (texts
  // as std::string).
  static void CopyValues(const Value* from, Value* to, size_t count);
  // Copies of other's slots (texts as std::string); null when it has none.
  std::unique_ptr<Value[]> CopySlots(const LxMessageBase& other) const;
  // Replaces the slots with the values of slots (null: all unset), which
  // hold nothing in another message's allocation.
  void ReplaceSlots(std::unique_ptr<Value[]> slots);
  // Replaces the slots with other's, which is left with none set.
  void TakeSlots(LxMessageBase& other);
  // The same for a new message with none set: slots of other's own are
  // taken whole, not value by value.
  void Adopt(LxMessageBase& other);
  void DestroySlots();
  template <typename T>
  T& SlotAs(size_t pos) {
    Value& slot = MutableSlot(pos);
    if (!std::holds_alternative<T>(slot)) slot.emplace<T>();
    return std::get<T>(slot);
  }
  uint64_t GetBits(uint32_t id) const;
  void SetBits(uint32_t id, uint64_t bits);
  std::unique_ptr<LxMessageBase> NewSub(size_t pos) const;
  void CheckClass(const FieldSchema& field, const LxMessageBase& value) const;
  [[noreturn]] void Fault(uint32_t id, const char* what) const;
  [[noreturn]] void KindFault(uint32_t id, FieldKind found, const char* wanted) const;

  const MessageSchema* m_schema;
  Value* m_slots = nullptr;      // fields.size() slots, or null while none is set
  bool m_slotsInBlock = false;   // m_slots follow this object in its allocation
  char* m_room = nullptr;        // unused spare room, in this message's block or
  char* m_roomEnd = nullptr;     //   lent by the message whose room this one is in
};

// Inline: the documents' writers read a few dozen texts and sub-messages
// of every item.
inline std::string_view LxMessageBase::GetStringView(uint32_t id) const {
  const Value* slot = SlotAt(PosOfKind(id, FieldKind::Text));
  return slot ? TextOf(*slot) : std::string_view();
}

inline const LxMessageBase* LxMessageBase::FindMessage(uint32_t id) const {
  const Value* slot = SlotAt(PosOfKind(id, FieldKind::Message));
  const Owned* sub = slot ? std::get_if<Owned>(slot) : nullptr;
  return sub ? &sub->get() : nullptr;
}

inline void LxMessageBase::PutText(Value& slot, const char* data, size_t size) {
  if (size == 0) {
    // A message without spare room has none to point at, and an empty
    // std::string holds no memory either.
    SetUnset<std::string>(slot);
    return;
  }
  if (static_cast<size_t>(m_roomEnd - m_room) >= size) {
    memcpy(m_room, data, size);
    SetUnset<BlockText>(slot, BlockText{m_room, size});
    m_room += size;
  } else {
    SetUnset<std::string>(slot, data, size);
  }
}

template <typename C>
std::unique_ptr<LxMessageBase> LxMessageBase::MakeInBlock(size_t room) {
  static_assert(std::is_base_of<LxMessageBase, C>::value, "C must be a message class");
  const size_t fields = C::Schema().fields.size();
  void* block = ::operator new(BlockSize(sizeof(C), fields, room));
  C* msg;
  try {
    msg = ::new (block) C();
  } catch (...) {
    ::operator delete(block);
    throw;
  }
  static_cast<LxMessageBase*>(msg)->UseBlock(sizeof(C), room);
  return std::unique_ptr<LxMessageBase>(msg);
}

template <typename C>
LxMessageBase* LxMessageBase::MakeInRoomOf(LxMessageBase& owner, size_t room) {
  static_assert(std::is_base_of<LxMessageBase, C>::value, "C must be a message class");
  const size_t fields = C::Schema().fields.size();
  void* memory = owner.TakeRoom(BlockSize(sizeof(C), fields, room));
  if (memory == nullptr) return nullptr;
  C* msg = ::new (memory) C();
  static_cast<LxMessageBase*>(msg)->UseBlock(sizeof(C), room);
  return msg;
}

// Message class registry. Each message class registers its schema and a
// factory once (see platform/messages/); lookups are by qualified class name,
// by XML element name, by class hash or by (module, type). A factory makes
// an empty message with `room` bytes of spare room (see MakeInBlock).
using MessageFactory = std::unique_ptr<LxMessageBase> (*)(size_t room);
// Makes an empty message in the spare room of owner (see MakeInRoomOf).
using MessagePlacer = LxMessageBase* (*)(LxMessageBase& owner, size_t room);

struct MessageClassEntry {
  const MessageSchema* schema;
  MessageFactory factory;
  MessagePlacer placer;
};

// The registered class of that name, or null. Entries live as long as the
// process.
const MessageClassEntry* FindMessageClass(const char* className);
const MessageClassEntry* FindMessageClassByXmlName(const char* xmlName, size_t length);

// Registers a class. A second registration of the same name is ignored.
void RegisterMessageClass(const MessageSchema& schema, MessageFactory factory,
                          MessagePlacer placer);

// A new empty message of the class, or null when the class is unknown.
std::unique_ptr<LxMessageBase> CreateMessage(const std::string& className);
std::unique_ptr<LxMessageBase> CreateMessageByXmlName(const std::string& xmlName);
std::unique_ptr<LxMessageBase> CreateMessageByTag(uint32_t classHash);
std::unique_ptr<LxMessageBase> CreateMessage(uint32_t module, uint32_t type);

// The schema of a registered class, or null.
const MessageSchema* FindMessageSchema(const std::string& className);

// Registers a class at load time: one static instance per class.
struct MessageClassRegistrar {
  MessageClassRegistrar(const MessageSchema& schema, MessageFactory factory,
                        MessagePlacer placer) {
    RegisterMessageClass(schema, factory, placer);
  }
};

// Reads the XML of any registered class: the root element picks the class.
// Error 22 for unknown classes and bad documents; out is null then.
CUrError ParseAnyMessage(const std::string& xml, std::unique_ptr<LxMessageBase>& out);
// The same for an answer from a peer, read as FromPeerXml reads (memory
// running out is error 22 too).
CUrError ParseAnyPeerAnswer(const std::string& xml, std::unique_ptr<LxMessageBase>& out);

#pragma GCC visibility pop
