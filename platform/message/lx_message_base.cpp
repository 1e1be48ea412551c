/*
 * Holds messages as tables of typed values and carries them between memory, copies and XML.
 * MessageSchema hashes field ids and names to positions; a message turns an id into a position,
 * checks the field's kind on the way and then reads or writes the variant slot there. The slots
 * lie either in an array of their own or in the same block as the message, and copying, moving and
 * destroying differ by that: values that leave a block become ones that own their memory. XML work
 * goes to LxMessageXml and XmlMessageParser, whose errors are passed on or reduced to 0 and 22.
 */
#include "platform/message/lx_message_base.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#include "platform/message/lx_message_xml.h"
#include "platform/files/ur_file.h"

namespace {

// The bits of value converted to the field's kind, as a C++ conversion to
// that type would give them.
uint64_t Normalize(FieldKind kind, uint64_t bits) {
  // SetBits stores the result, so getters of any width and Equals can work on the raw 64 bits. The
  // bits 0xFFFFFFFF become 0xFFFFFFFFFFFFFFFF in an Int32 field, which GetInt64 reads as -1, but
  // stay 4294967295 in a UInt32 field.
  switch (kind) {
    case FieldKind::Int32:
      return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(bits)));
    case FieldKind::UInt32:
      return static_cast<uint32_t>(bits);
    case FieldKind::Bool:
      return bits != 0 ? 1 : 0;
    default:
      return bits;
  }
}

std::string Hex(uint32_t id) {
  // The longest result is "0x" with eight digits and the NUL, 11 bytes.
  char text[16];
  snprintf(text, sizeof(text), "0x%x", id);
  return text;
}

}  // namespace

const char* FieldKindName(FieldKind kind) {
  switch (kind) {
    case FieldKind::Int32: return "int32";
    case FieldKind::UInt32: return "uint32";
    case FieldKind::Int64: return "int64";
    case FieldKind::UInt64: return "uint64";
    case FieldKind::Bool: return "bool";
    case FieldKind::Double: return "double";
    case FieldKind::Text: return "text";
    case FieldKind::Message: return "message";
    case FieldKind::MessageList: return "message list";
    case FieldKind::TextList: return "text list";
    case FieldKind::IntList: return "integer list";
  }
  // Reached only for a value that is none of the enumerators, as each of them returns above.
  return "unknown";
}

// ---- schema ----

namespace {

// Field names of one class differ in length or in a few of their bytes;
// the hash looks at those alone, and a probe compares the whole name.
uint32_t NameHash(const char* name, size_t length) {
  // An empty name has no last byte to look at: length - 1 would wrap.
  if (length == 0) return 0;
  const uint32_t mix = static_cast<uint32_t>(length) ^
                       (static_cast<uint32_t>(static_cast<unsigned char>(name[0])) << 8) ^
                       (static_cast<uint32_t>(static_cast<unsigned char>(name[length / 2])) << 16) ^
                       (static_cast<uint32_t>(static_cast<unsigned char>(name[length - 1])) << 24);
  // Callers mask the low bits. Those of a product depend only on the low bits of mix, where just
  // the length sits, so the shift brings down bits that the first byte of the name reaches too.
  return (mix * 2654435761u) >> 7;
}

std::string XmlNameOf(const char* className) {
  std::string out;
  for (const char* p = className; *p; ++p) {
    // Reading p[1] stays within the string, since p[0] is not the NUL. A single ':' is copied as
    // it is.
    if (p[0] == ':' && p[1] == ':') {
      out += '.';
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

}  // namespace

// Builds both look-up tables and the word form of the names that IsNamed compares. The
// initializers after fields read its size, so the member order in the class matters. The name
// pointers are kept, not copied, and must outlive the schema.
MessageSchema::MessageSchema(const char* className_, uint32_t classHash_, uint32_t module_,
                             uint32_t type_, std::vector<FieldSchema> fields_)
    : className(className_),
      classHash(classHash_),
      module(module_),
      type(type_),
      fields(std::move(fields_)),
      m_xmlName(XmlNameOf(className_)),
      m_classes(new std::atomic<const MessageClassEntry*>[fields.size() + 1]) {
  // The size is a power of two, so that m_mask can stand in for a modulo, and at least twice the
  // field count: 5 fields give 16 entries. At least half of each table thus stays empty, which is
  // what ends a probe for an unknown id or name.
  size_t size = 4;
  while (size < 2 * fields.size()) size *= 2;
  m_mask = static_cast<uint32_t>(size - 1);
  m_byId.assign(size, IdSlot{0, -1, FieldKind::Int32});
  m_byName.assign(size, -1);
  for (const FieldSchema& f : fields) {
    const size_t length = strlen(f.name);
    m_nameLengths.push_back(static_cast<uint32_t>(length));
    const size_t words = length / 8 + 1;  // room for the NUL
    // Bytes of the last word that count, the NUL included. A name of 2 bytes takes one word with
    // tail 3 and mask 0xFFFFFF; one of 8 bytes takes two words, the second holding only the NUL,
    // with tail 1 and mask 0xFF. A name of 7 bytes has tail 8, where shifting by 64 would be
    // undefined, hence the separate case.
    const size_t tail = length + 1 - 8 * (words - 1);
    const uint64_t lastMask = tail == 8 ? ~0ull : (1ull << (8 * tail)) - 1;
    // The start is kept as an index, because the resize below may move the words. It must be taken
    // before that resize.
    m_nameShapes.push_back({static_cast<uint32_t>(m_nameWords.size()),
                            static_cast<uint32_t>(words), lastMask});
    // The new words are zero, which supplies the NUL and the padding that the copy of length bytes
    // leaves out.
    m_nameWords.resize(m_nameWords.size() + words, 0);
    memcpy(&m_nameWords[m_nameShapes.back().start], f.name, length);
    // DestroySlots visits only the positions gathered here, so a kind whose value owns memory must
    // not be left out.
    if (!IsIntegerKind(f.kind) && f.kind != FieldKind::Double) {
      m_holding.push_back(static_cast<uint32_t>(&f - fields.data()));
    }
  }
  for (size_t pos = 0; pos < fields.size(); ++pos) {
    const FieldSchema& f = fields[pos];
    // The first of two fields with one id or name wins, as a linear search would.
    if (IndexOfId(f.id) < 0) {
      // Linear probing: a taken entry sends the search to the next one, wrapping at the end.
      // SlotOfId walks the same way, so both must start from IdHome.
      uint32_t i = IdHome(f.id);
      while (m_byId[i].pos >= 0) i = (i + 1) & m_mask;
      m_byId[i] = IdSlot{f.id, static_cast<int32_t>(pos), f.kind};
    }
    const size_t length = m_nameLengths[pos];
    if (IndexOfName(f.name, length) < 0) {
      uint32_t i = NameHash(f.name, length) & m_mask;
      while (m_byName[i] >= 0) i = (i + 1) & m_mask;
      m_byName[i] = static_cast<int32_t>(pos);
    }
  }
  // The atomics have to be set before their first load. The one past the last field belongs to
  // OwnClass, hence the <=.
  for (size_t i = 0; i <= fields.size(); ++i) m_classes[i].store(nullptr);
}

// Probes from the name's hash until the name or an empty entry turns up. The lengths are compared
// first, so memcmp does not read past either name.
int MessageSchema::IndexOfName(const char* name, size_t length) const {
  for (uint32_t i = NameHash(name, length) & m_mask;; i = (i + 1) & m_mask) {
    const int32_t pos = m_byName[i];
    if (pos < 0) return -1;
    if (m_nameLengths[pos] == length && memcmp(fields[pos].name, name, length) == 0) return pos;
  }
}

// Tries at most two fields from `from` on, then falls back to the hash table. With from 5 these
// are fields 5 and 6; with from equal to the field count, as the header passes when there is no
// hint, the loop does not run. The fallback needs the NUL for strlen.
int MessageSchema::IndexOfNameAfter(const char* name, int from, size_t readable) const {
  // Unset fields are not written, so the name may also be a field or two
  // further on.
  const int end = from + 2 < static_cast<int>(fields.size()) ? from + 2
                                                             : static_cast<int>(fields.size());
  for (int pos = from; pos < end; ++pos) {
    if (IsNamed(pos, name, readable)) return pos;
  }
  return IndexOfName(name, strlen(name));
}

const FieldSchema* MessageSchema::FindById(uint32_t id) const {
  const int pos = IndexOfId(id);
  return pos < 0 ? nullptr : &fields[pos];
}

const FieldSchema* MessageSchema::FindByName(const std::string& name) const {
  const int pos = IndexOfName(name.data(), name.size());
  return pos < 0 ? nullptr : &fields[pos];
}

// A linear search, unlike the look-ups by id and name; the first field with the ordinal wins.
const FieldSchema* MessageSchema::FindByOrdinal(uint32_t ordinal) const {
  for (const FieldSchema& f : fields) {
    if (f.ordinal == ordinal) return &f;
  }
  return nullptr;
}

const MessageClassEntry* MessageSchema::SubClass(size_t pos) const {
  // Acquire pairs with the release store below, so a thread that sees the pointer also sees the
  // entry behind it. Threads that arrive together may each do the look-up.
  const MessageClassEntry* entry = m_classes[pos].load(std::memory_order_acquire);
  if (entry == nullptr && fields[pos].messageClass != nullptr) {
    // Classes register at load time, possibly after this one: resolved on
    // first use, not at construction.
    entry = FindMessageClass(fields[pos].messageClass);
    // A null result leaves the slot as it was, so a class not registered yet is looked up again on
    // the next call.
    m_classes[pos].store(entry, std::memory_order_release);
  }
  return entry;
}

const MessageClassEntry* MessageSchema::OwnClass() const {
  std::atomic<const MessageClassEntry*>& slot = m_classes[fields.size()];
  const MessageClassEntry* entry = slot.load(std::memory_order_acquire);
  if (entry == nullptr) {
    entry = FindMessageClass(className);
    // Another schema may be registered under the same name. Its factory would make messages with
    // other fields, so it does not count as this schema's class, and nothing is cached.
    if (entry != nullptr && entry->schema != this) return nullptr;
    slot.store(entry, std::memory_order_release);
  }
  return entry;
}

// ---- Owned ----

LxMessageBase::Owned::Owned(const Owned& other) : m_msg(other.m_msg->Clone().release()) {}

LxMessageBase::Owned& LxMessageBase::Owned::operator=(const Owned& other) {
  // The copy is complete before the old sub-message goes, so a failed Clone changes nothing. The
  // old one is destroyed with the temporary after the swap inside the move assignment.
  if (this != &other) *this = Owned(other);
  return *this;
}

// ---- construction and copy ----

LxMessageBase::LxMessageBase(const MessageSchema& schema) : m_schema(&schema) {}

// m_schema is declared before m_slots and is therefore set when CopySlots takes the field count
// from it. The new slots are an array of their own, even when other's lie in a block.
LxMessageBase::LxMessageBase(const LxMessageBase& other)
    : m_schema(other.m_schema), m_slots(CopySlots(other).release()) {}

LxMessageBase::LxMessageBase(LxMessageBase&& other) noexcept : m_schema(other.m_schema) {
  TakeSlots(other);
}

LxMessageBase::~LxMessageBase() { DestroySlots(); }

// Lays out the memory behind the object as BlockSize counted it: the slots at BlockHead, then the
// spare room. m_slots is overwritten without freeing anything, so the message must be newly
// constructed and have no slots yet.
void LxMessageBase::UseBlock(size_t objectSize, size_t room) {
  char* block = reinterpret_cast<char*>(this);
  Value* slots = reinterpret_cast<Value*>(block + BlockHead(objectSize));
  const size_t count = m_schema->fields.size();
  for (size_t i = 0; i < count; ++i) ::new (&slots[i]) Value();
  m_slots = slots;
  m_slotsInBlock = true;
  m_room = reinterpret_cast<char*>(slots + count);
  m_roomEnd = m_room + room;
}

void LxMessageBase::DestroySlots() {
  if (m_slots == nullptr) return;
  if (m_slotsInBlock) {
    // Numbers need no destructor, so only the positions that may own memory are visited. The slot
    // memory itself is not freed here, as it goes with the block.
    for (const uint32_t pos : m_schema->HoldingPositions()) {
      // Unset slots and texts in the block own nothing.
      Value& slot = m_slots[pos];
      if (std::holds_alternative<std::monostate>(slot) || std::holds_alternative<BlockText>(slot)) {
        continue;
      }
      slot.~Value();
    }
  } else {
    delete[] m_slots;
    m_slots = nullptr;
  }
}

void* LxMessageBase::TakeRoom(size_t size) {
  constexpr size_t kAlign = alignof(std::max_align_t);
  const uintptr_t at = reinterpret_cast<uintptr_t>(m_room);
  // Bytes up to the next aligned address. With an alignment of 16, a room starting at 0x1009 skips
  // 7 bytes to 0x1010; the outer modulo turns the 16 of an already aligned address into 0.
  const size_t skip = (kAlign - at % kAlign) % kAlign;
  const size_t left = static_cast<size_t>(m_roomEnd - m_room);
  // The first test keeps the unsigned subtraction in the second from wrapping. On failure m_room
  // has not moved, so the room can still serve something smaller.
  if (left < skip || left - skip < size) return nullptr;
  char* memory = m_room + skip;
  m_room = memory + size;
  return memory;
}

LxMessageBase::Value LxMessageBase::Detached(Value& slot) {
  if (const auto* text = std::get_if<BlockText>(&slot)) {
    return std::string(text->data, text->size);
  }
  if (auto* sub = std::get_if<Owned>(&slot)) {
    if (sub->InRoom()) return Owned(sub->get().Clone());
  } else if (auto* list = std::get_if<std::vector<Owned>>(&slot)) {
    // Only entries lying in a room are replaced, each by a clone with its own memory. The vector
    // itself is then moved out below, so the other entries are not copied.
    for (Owned& entry : *list) {
      if (entry.InRoom()) entry = Owned(entry.get().Clone());
    }
  }
  return std::move(slot);
}

void LxMessageBase::CopyValues(const Value* from, Value* to, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    if (const auto* text = std::get_if<BlockText>(&from[i])) {
      to[i].emplace<std::string>(text->data, text->size);
    } else {
      // Copying an Owned, alone or in a vector, goes through Clone, so sub-messages are copied to
      // their full depth.
      to[i] = from[i];
    }
  }
}

std::unique_ptr<LxMessageBase::Value[]> LxMessageBase::CopySlots(
    const LxMessageBase& other) const {
  if (other.m_slots == nullptr) return nullptr;
  // The count comes from this message's schema, so other must have the same one; the assignments
  // check that before they call.
  const size_t count = m_schema->fields.size();
  std::unique_ptr<Value[]> copy(new Value[count]);
  CopyValues(other.m_slots, copy.get(), count);
  return copy;
}

void LxMessageBase::ReplaceSlots(std::unique_ptr<Value[]> slots) {
  if (!m_slotsInBlock) {
    delete[] m_slots;
    m_slots = slots.release();
    return;
  }
  // Slots in the block cannot be freed or exchanged for another array, so the values are moved in
  // one at a time.
  const size_t count = m_schema->fields.size();
  for (size_t i = 0; i < count; ++i) {
    if (slots) {
      m_slots[i] = std::move(slots[i]);
    } else {
      m_slots[i] = std::monostate();
    }
  }
}

void LxMessageBase::TakeSlots(LxMessageBase& other) {
  if (!other.m_slotsInBlock) {
    // The slots change hands whole.
    std::unique_ptr<Value[]> slots(other.m_slots);
    // Cleared before ReplaceSlots runs, so that the array has one owner at any time.
    other.m_slots = nullptr;
    ReplaceSlots(std::move(slots));
    return;
  }
  // Slots in other's block stay there: their values move, what lies in
  // its block as copies. Only messages in a block hold such values.
  const size_t count = m_schema->fields.size();
  std::unique_ptr<Value[]> slots(new Value[count]);
  for (size_t i = 0; i < count; ++i) {
    slots[i] = Detached(other.m_slots[i]);
    // A moved-from variant still holds its old alternative, and Has would go on reporting the
    // field as set.
    other.m_slots[i] = std::monostate();
  }
  ReplaceSlots(std::move(slots));
}

LxMessageBase& LxMessageBase::operator=(const LxMessageBase& other) {
  if (this == &other) return *this;
  if (m_schema != other.m_schema) {
    throw std::logic_error(std::string("cannot assign a ") + other.GetClassName() + " to a " +
                           GetClassName());
  }
  // The copy is finished before the old slots go. A failure therefore leaves this message
  // unchanged, and other may be a sub-message somewhere inside it.
  ReplaceSlots(CopySlots(other));
  return *this;
}

LxMessageBase& LxMessageBase::operator=(LxMessageBase&& other) {
  if (this == &other) return *this;
  if (m_schema != other.m_schema) {
    throw std::logic_error(std::string("cannot assign a ") + other.GetClassName() + " to a " +
                           GetClassName());
  }
  TakeSlots(other);
  return *this;
}

std::unique_ptr<LxMessageBase> LxMessageBase::Clone() const {
  const MessageClassEntry* entry = m_schema->OwnClass();
  // No spare room is asked for: CopyValues turns texts into std::string and sub-messages get
  // allocations of their own, so it would stay unused.
  std::unique_ptr<LxMessageBase> copy = entry ? entry->factory(0) : nullptr;
  // Without a registered class for this schema the copy is a plain LxMessageBase. It has the same
  // fields but not the derived type, so a dynamic_cast to that type fails on it.
  if (!copy || copy->m_schema != m_schema) copy.reset(new LxMessageBase(*m_schema));
  if (copy->m_slotsInBlock && m_slots != nullptr) {
    // A new copy has nothing to keep on failure: its own unset slots take
    // the values directly, without slots of their own first.
    CopyValues(m_slots, copy->m_slots, m_schema->fields.size());
  } else {
    copy->ReplaceSlots(CopySlots(*this));
  }
  return copy;
}

// ---- field lookup ----

void LxMessageBase::Fault(uint32_t id, const char* what) const {
  throw std::logic_error(std::string(GetClassName()) + " field " + Hex(id) + ": " + what);
}

void LxMessageBase::KindFault(uint32_t id, FieldKind found, const char* wanted) const {
  const std::string what =
      std::string("field is of kind ") + FieldKindName(found) + ", not " + wanted;
  Fault(id, what.c_str());
}

// A filled slot is not enough for a list, because the non-const list accessors put an empty one
// there just by being called. A sub-message counts as set even when none of its own fields is.
bool LxMessageBase::Has(uint32_t id) const {
  const Value* slot = SlotAt(Pos(id));
  if (slot == nullptr) return false;
  if (const auto* list = std::get_if<std::vector<Owned>>(slot)) return !list->empty();
  if (const auto* list = std::get_if<std::vector<std::string>>(slot)) return !list->empty();
  if (const auto* list = std::get_if<std::vector<int64_t>>(slot)) return !list->empty();
  return !std::holds_alternative<std::monostate>(*slot);
}

void LxMessageBase::Clear(uint32_t id) {
  // Looked up before the test for slots, so that an undeclared id throws on an empty message too.
  const size_t pos = Pos(id);
  if (m_slots != nullptr) m_slots[pos] = std::monostate();
}

void LxMessageBase::ClearAll() { ReplaceSlots(nullptr); }

// ---- scalars ----

uint64_t LxMessageBase::GetBits(uint32_t id) const {
  const Value* slot = SlotAt(IntegerPos(id));
  // An unset slot holds monostate, for which get_if gives null, and the result is 0.
  const uint64_t* bits = slot ? std::get_if<uint64_t>(slot) : nullptr;
  return bits ? *bits : 0;
}

// Converts to the field's kind before storing. Setting 4294967297 on an Int32 field keeps the low
// 32 bits and stores 1; setting 256 on a Bool field stores 1, as the whole value is tested and not
// its low byte.
void LxMessageBase::SetBits(uint32_t id, uint64_t bits) {
  const size_t pos = IntegerPos(id);
  MutableSlot(pos) = Normalize(m_schema->fields[pos].kind, bits);
}

int32_t LxMessageBase::GetInt32(uint32_t id) const { return static_cast<int32_t>(GetBits(id)); }
uint32_t LxMessageBase::GetUInt32(uint32_t id) const { return static_cast<uint32_t>(GetBits(id)); }
int64_t LxMessageBase::GetInt64(uint32_t id) const { return static_cast<int64_t>(GetBits(id)); }
uint64_t LxMessageBase::GetUInt64(uint32_t id) const { return GetBits(id); }
bool LxMessageBase::GetBool(uint32_t id) const { return GetBits(id) != 0; }

// Widened with its sign: -1 set on an Int64 field reads back as -1, while the same 32 bits given
// to SetUInt32 read back as 4294967295.
void LxMessageBase::SetInt32(uint32_t id, int32_t value) {
  SetBits(id, static_cast<uint64_t>(static_cast<int64_t>(value)));
}
void LxMessageBase::SetUInt32(uint32_t id, uint32_t value) { SetBits(id, value); }
void LxMessageBase::SetInt64(uint32_t id, int64_t value) {
  SetBits(id, static_cast<uint64_t>(value));
}
void LxMessageBase::SetUInt64(uint32_t id, uint64_t value) { SetBits(id, value); }
void LxMessageBase::SetBool(uint32_t id, bool value) { SetBits(id, value ? 1 : 0); }

double LxMessageBase::GetDouble(uint32_t id) const {
  const Value* slot = SlotAt(PosOfKind(id, FieldKind::Double));
  const double* value = slot ? std::get_if<double>(slot) : nullptr;
  return value ? *value : 0.0;
}

void LxMessageBase::SetDouble(uint32_t id, double value) {
  MutableSlot(PosOfKind(id, FieldKind::Double)) = value;
}

std::string LxMessageBase::GetString(uint32_t id) const {
  const Value* slot = SlotAt(PosOfKind(id, FieldKind::Text));
  return slot ? std::string(TextOf(*slot)) : std::string();
}

// SlotAs first swaps a text kept in the block for an empty std::string, so the value is never
// written over the block's bytes. Those bytes are not handed back to the spare room.
void LxMessageBase::SetString(uint32_t id, const std::string& value) {
  SlotAs<std::string>(PosOfKind(id, FieldKind::Text)) = value;
}

void LxMessageBase::SetString(uint32_t id, std::string&& value) {
  SlotAs<std::string>(PosOfKind(id, FieldKind::Text)) = std::move(value);
}

// ---- sub-messages ----

std::unique_ptr<LxMessageBase> LxMessageBase::NewSub(size_t pos) const {
  const MessageClassEntry* entry = m_schema->SubClass(pos);
  std::unique_ptr<LxMessageBase> sub = entry ? entry->factory(0) : nullptr;
  // Fault does not return, so callers get a message and never null.
  if (!sub) Fault(m_schema->fields[pos].id, "the field's message class is not registered");
  return sub;
}

void LxMessageBase::CheckClass(const FieldSchema& field, const LxMessageBase& value) const {
  // Compared by text, since the schema names the class by a string and equal names may lie at
  // different addresses. A field that names no class accepts no value.
  if (field.messageClass == nullptr || strcmp(field.messageClass, value.GetClassName()) != 0) {
    std::string what = std::string("expects ") +
                       (field.messageClass ? field.messageClass : "(none)") + ", got " +
                       value.GetClassName();
    Fault(field.id, what.c_str());
  }
}

LxMessageBase& LxMessageBase::GetMessage(uint32_t id) {
  const size_t pos = PosOfKind(id, FieldKind::Message);
  Value& slot = MutableSlot(pos);
  if (Owned* sub = std::get_if<Owned>(&slot)) return sub->get();
  // NewSub runs before emplace touches the slot, so an unregistered class throws and leaves the
  // field unset.
  slot.emplace<Owned>(NewSub(pos));
  return std::get<Owned>(slot).get();
}

void LxMessageBase::SetMessage(uint32_t id, const LxMessageBase& value) {
  const size_t pos = PosOfKind(id, FieldKind::Message);
  CheckClass(m_schema->fields[pos], value);
  Owned copy(value.Clone());  // value may live inside this message
  MutableSlot(pos) = std::move(copy);
}

// ---- lists ----

size_t LxMessageBase::ListSize(uint32_t id) const {
  const size_t pos = Pos(id);
  const Value* slot = SlotAt(pos);
  // The kind comes from the schema and not from the slot, so a field that is no list throws even
  // while unset, and an unset list has size 0.
  switch (m_schema->fields[pos].kind) {
    case FieldKind::MessageList: {
      const auto* list = slot ? std::get_if<std::vector<Owned>>(slot) : nullptr;
      return list ? list->size() : 0;
    }
    case FieldKind::TextList: {
      const auto* list = slot ? std::get_if<std::vector<std::string>>(slot) : nullptr;
      return list ? list->size() : 0;
    }
    case FieldKind::IntList: {
      const auto* list = slot ? std::get_if<std::vector<int64_t>>(slot) : nullptr;
      return list ? list->size() : 0;
    }
    default:
      Fault(id, "field is not a list");
  }
}

LxMessageBase& LxMessageBase::ListAt(uint32_t id, size_t i) {
  // The cast only restores what this overload began with: the message is not const here, and one
  // body serves both forms.
  return const_cast<LxMessageBase&>(static_cast<const LxMessageBase*>(this)->ListAt(id, i));
}

const LxMessageBase& LxMessageBase::ListAt(uint32_t id, size_t i) const {
  const Value* slot = SlotAt(PosOfKind(id, FieldKind::MessageList));
  const auto* list = slot ? std::get_if<std::vector<Owned>>(slot) : nullptr;
  if (list == nullptr || list->empty()) {
    throw std::out_of_range(std::string(GetClassName()) + " list " + Hex(id) + " is empty");
  }
  if (i >= list->size()) {
    throw std::out_of_range(std::string(GetClassName()) + " list " + Hex(id) +
                            ": index past the end");
  }
  return (*list)[i].get();
}

LxMessageBase& LxMessageBase::AddToList(uint32_t id) {
  const size_t pos = PosOfKind(id, FieldKind::MessageList);
  // Made before the list is touched, so an unregistered class leaves no empty list behind.
  Owned entry(NewSub(pos));
  auto& list = SlotAs<std::vector<Owned>>(pos);
  list.push_back(std::move(entry));
  // The reference is to the sub-message and not to the vector's element. Growing the list moves
  // only the pointers in it, so the reference outlasts later additions.
  return list.back().get();
}

LxMessageBase& LxMessageBase::AddToList(uint32_t id, LxMessageBase&& value) {
  const size_t pos = PosOfKind(id, FieldKind::MessageList);
  CheckClass(m_schema->fields[pos], value);
  // The list needs a message it owns, which the caller's object cannot become. A new entry is made
  // instead and takes over value's fields.
  Owned entry(NewSub(pos));
  auto& list = SlotAs<std::vector<Owned>>(pos);
  list.push_back(std::move(entry));
  // Taken only once nothing can fail any more.
  list.back().get().Adopt(value);
  return list.back().get();
}

void LxMessageBase::Adopt(LxMessageBase& other) {
  // The short way needs an array that can change hands and a place to put it. If other's slots lie
  // in its block, if it has none, or if this message already has an array that must be freed,
  // TakeSlots does the work.
  if (other.m_slotsInBlock || other.m_slots == nullptr || (!m_slotsInBlock && m_slots != nullptr)) {
    TakeSlots(other);
    return;
  }
  // The slots change hands whole; those in this message's block stay
  // unset and unused.
  m_slots = other.m_slots;
  // From here DestroySlots frees the adopted array with delete[], although the message itself may
  // still lie in a block.
  m_slotsInBlock = false;
  other.m_slots = nullptr;
}

void LxMessageBase::AddToList(uint32_t id, const LxMessageBase& value) {
  const size_t pos = PosOfKind(id, FieldKind::MessageList);
  CheckClass(m_schema->fields[pos], value);
  Owned entry(value.Clone());  // value may be an entry of this very list
  SlotAs<std::vector<Owned>>(pos).push_back(std::move(entry));
}

// Makes an empty list when the field is unset, so callers can append at once; Has stays false
// until they do.
std::vector<std::string>& LxMessageBase::GetTextList(uint32_t id) {
  return SlotAs<std::vector<std::string>>(PosOfKind(id, FieldKind::TextList));
}

const std::vector<std::string>& LxMessageBase::GetTextList(uint32_t id) const {
  // Returned by reference, so it has to outlive the call.
  static const std::vector<std::string> kEmpty;
  const Value* slot = SlotAt(PosOfKind(id, FieldKind::TextList));
  const auto* list = slot ? std::get_if<std::vector<std::string>>(slot) : nullptr;
  return list ? *list : kEmpty;
}

std::vector<int64_t>& LxMessageBase::GetIntList(uint32_t id) {
  return SlotAs<std::vector<int64_t>>(PosOfKind(id, FieldKind::IntList));
}

const std::vector<int64_t>& LxMessageBase::GetIntList(uint32_t id) const {
  static const std::vector<int64_t> kEmpty;
  const Value* slot = SlotAt(PosOfKind(id, FieldKind::IntList));
  const auto* list = slot ? std::get_if<std::vector<int64_t>>(slot) : nullptr;
  return list ? *list : kEmpty;
}

// ---- equality ----

bool LxMessageBase::Equals(const LxMessageBase& other) const {
  if (m_schema != other.m_schema) return false;
  for (const FieldSchema& field : m_schema->fields) {
    // Asking Has and not the slot makes an empty list equal to an unset one.
    if (Has(field.id) != other.Has(field.id)) return false;
    if (!Has(field.id)) continue;
    const size_t pos = Pos(field.id);
    // Has was true on both sides, so both have slots, and the std::get calls below find the
    // field's alternative.
    const Value& a = m_slots[pos];
    const Value& b = other.m_slots[pos];
    switch (field.kind) {
      case FieldKind::Message:
        if (!std::get<Owned>(a).get().Equals(std::get<Owned>(b).get())) return false;
        break;
      case FieldKind::MessageList: {
        const auto& la = std::get<std::vector<Owned>>(a);
        const auto& lb = std::get<std::vector<Owned>>(b);
        if (la.size() != lb.size()) return false;
        for (size_t i = 0; i < la.size(); ++i) {
          if (!la[i].get().Equals(lb[i].get())) return false;
        }
        break;
      }
      case FieldKind::Double: {
        double da = std::get<double>(a), db = std::get<double>(b);
        if (!(da == db) && !(da != da && db != db)) return false;  // NaN equals NaN here
        break;
      }
      case FieldKind::Text:
        // Compared as views, because one side may hold a std::string and the other a text in its
        // block.
        if (TextOf(a) != TextOf(b)) return false;
        break;
      case FieldKind::TextList:
        if (std::get<std::vector<std::string>>(a) != std::get<std::vector<std::string>>(b))
          return false;
        break;
      case FieldKind::IntList:
        if (std::get<std::vector<int64_t>>(a) != std::get<std::vector<int64_t>>(b)) return false;
        break;
      default:
        // Raw bits are enough, as SetBits stores integers already converted to the field's kind.
        if (std::get<uint64_t>(a) != std::get<uint64_t>(b)) return false;
    }
  }
  return true;
}

// ---- XML ----

std::string LxMessageBase::ToXml() const {
  std::string out;
  // The result is not looked at here or in ToString. Serialize passes true as the third argument
  // and reports the error.
  LxMessageXml::Write(*this, true, false, out);
  return out;
}

std::string LxMessageBase::ToString() const {
  std::string out;
  LxMessageXml::Write(*this, false, false, out);
  return out;
}

CUrError LxMessageBase::Serialize(std::string& out, bool pretty) const {
  if (out.empty()) {
    // Written in place, into the room the caller may have reserved; a
    // failed write leaves it empty.
    CUrError err = LxMessageXml::Append(*this, pretty, true, out);
    if (err.IsError()) return FXPUSH(err);
    return CUrError::Success();
  }
  // Written aside, so that a failure leaves the caller's text as it was. On success the old text
  // is replaced, not appended to.
  std::string text;
  CUrError err = LxMessageXml::Write(*this, pretty, true, text);
  if (err.IsError()) return FXPUSH(err);
  out.swap(text);
  return CUrError::Success();
}

int LxMessageBase::serialize(std::string& out, bool pretty) const {
  // The int forms drop the error's text; callers that need it use Serialize, FromXml or
  // ReadXmlFile.
  return Serialize(out, pretty).IsError() ? 22 : 0;
}

CUrError LxMessageBase::FromXml(const std::string& xml) {
  CUrError err = LxMessageXml::Parse(xml.data(), xml.size(), XmlSource{}, *this);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

CUrError LxMessageBase::FromPeerXml(const std::string& xml) {
  XmlSource source;
  source.peer = true;
  try {
    CUrError err = LxMessageXml::Parse(xml.data(), xml.size(), source, *this);
    if (err.IsError()) return FXPUSH(err);
  } catch (const std::bad_alloc&) {
    // A peer decides how large its answer is: one too large to read fails
    // the request that brought it, never the process.
    return FXERR(22, "Out of memory reading an answer of [%zu] bytes as [%s]", xml.size(),
                 GetClassName());
  }
  return CUrError::Success();
}

int LxMessageBase::unserialize(const char* text) {
  // Tested first, because building a std::string from a null pointer is undefined.
  if (text == nullptr) return 22;
  return FromXml(text).IsError() ? 22 : 0;
}

int LxMessageBase::readXmlFromFile(const std::string& path) {
  return ReadXmlFile(path).IsError() ? 22 : 0;
}

CUrError LxMessageBase::ReadXmlFile(const std::string& path) {
  std::string text;
  CUrError err = LxMessageXml::ReadFile(path, text);
  if (err.IsError()) return FXPUSH(err);
  // Holds the address of path and not a copy, so path must live until the parse is over.
  const XmlSource source{&path};
  // The parser gets a writable buffer. The text belongs to this call and is not used afterwards,
  // so it may be changed.
  err = XmlMessageParser().ParseInPlace(&text[0], text.size(), source, *this);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

int LxMessageBase::readXmlFromFile(CUrFile& file) {
  return ReadXmlFile(file).IsError() ? 22 : 0;
}

CUrError LxMessageBase::ReadXmlFile(CUrFile& file) {
  const std::string path = file.GetPath();
  std::string text;
  char buf[65536];
  for (;;) {
    size_t got = 0;
    CUrError err = file.Read(buf, sizeof(buf), got);
    if (err.IsError()) {
      return FXERR(22, "Cannot read XML file [%s]: %s", path.c_str(),
                   FXErrorUtil::GetMessage(err).c_str());
    }
    // A read of 0 bytes marks the end of the file; a shorter read than asked for does not.
    if (got == 0) break;
    // Checked before appending, so text never grows past the limit. 1024 full buffers of 65536
    // bytes make exactly 67108864 and pass; one byte more is refused.
    if (text.size() + got > kMaxXmlBytes) {
      return FXERR(22, "XML file [%s] is over the limit of %zu bytes", path.c_str(), kMaxXmlBytes);
    }
    text.append(buf, got);
  }
  const XmlSource source{&path};
  CUrError err = XmlMessageParser().ParseInPlace(&text[0], text.size(), source, *this);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}
