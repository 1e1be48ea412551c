#include "platform/message/lx_message_base.h"

#include <stdexcept>

#include "platform/message/lx_message_xml.h"
#include "platform/files/ur_file.h"

namespace {

bool IsIntegerKind(FieldKind kind) {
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

// The bits of value converted to the field's kind, as a C++ conversion to
// that type would give them.
uint64_t Normalize(FieldKind kind, uint64_t bits) {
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
  return "unknown";
}

const FieldSchema* MessageSchema::FindById(uint32_t id) const {
  for (const FieldSchema& f : fields) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

const FieldSchema* MessageSchema::FindByName(const std::string& name) const {
  for (const FieldSchema& f : fields) {
    if (name == f.name) return &f;
  }
  return nullptr;
}

const FieldSchema* MessageSchema::FindByOrdinal(uint32_t ordinal) const {
  for (const FieldSchema& f : fields) {
    if (f.ordinal == ordinal) return &f;
  }
  return nullptr;
}

std::string MessageSchema::XmlName() const {
  std::string out;
  for (const char* p = className; *p; ++p) {
    if (p[0] == ':' && p[1] == ':') {
      out += '.';
      ++p;
    } else {
      out += *p;
    }
  }
  return out;
}

// ---- Owned ----

LxMessageBase::Owned::Owned(const Owned& other) : m_msg(other.m_msg->Clone()) {}

LxMessageBase::Owned& LxMessageBase::Owned::operator=(const Owned& other) {
  if (this != &other) m_msg = other.m_msg->Clone();
  return *this;
}

// ---- construction and copy ----

LxMessageBase::LxMessageBase(const MessageSchema& schema) : m_schema(&schema) {}
LxMessageBase::LxMessageBase(const LxMessageBase& other) = default;
LxMessageBase::LxMessageBase(LxMessageBase&& other) noexcept = default;
LxMessageBase::~LxMessageBase() = default;

LxMessageBase& LxMessageBase::operator=(const LxMessageBase& other) {
  if (this == &other) return *this;
  if (m_schema != other.m_schema) {
    throw std::logic_error(std::string("cannot assign a ") + other.GetClassName() + " to a " +
                           GetClassName());
  }
  std::map<uint32_t, Value> copy = other.m_fields;
  m_fields.swap(copy);
  return *this;
}

LxMessageBase& LxMessageBase::operator=(LxMessageBase&& other) {
  if (this == &other) return *this;
  if (m_schema != other.m_schema) {
    throw std::logic_error(std::string("cannot assign a ") + other.GetClassName() + " to a " +
                           GetClassName());
  }
  m_fields = std::move(other.m_fields);
  return *this;
}

std::unique_ptr<LxMessageBase> LxMessageBase::Clone() const {
  std::unique_ptr<LxMessageBase> copy = CreateMessage(m_schema->className);
  if (!copy || copy->m_schema != m_schema) copy.reset(new LxMessageBase(*m_schema));
  copy->m_fields = m_fields;
  return copy;
}

// ---- field lookup ----

void LxMessageBase::Fault(uint32_t id, const char* what) const {
  throw std::logic_error(std::string(GetClassName()) + " field " + Hex(id) + ": " + what);
}

const FieldSchema& LxMessageBase::Field(uint32_t id) const {
  const FieldSchema* field = m_schema->FindById(id);
  if (field == nullptr) Fault(id, "no such field in this class");
  return *field;
}

const FieldSchema& LxMessageBase::FieldOfKind(uint32_t id, FieldKind kind) const {
  const FieldSchema& field = Field(id);
  if (field.kind != kind) {
    std::string what = std::string("field is of kind ") + FieldKindName(field.kind) +
                       ", not " + FieldKindName(kind);
    Fault(id, what.c_str());
  }
  return field;
}

const FieldSchema& LxMessageBase::IntegerField(uint32_t id) const {
  const FieldSchema& field = Field(id);
  if (!IsIntegerKind(field.kind)) {
    std::string what = std::string("field is of kind ") + FieldKindName(field.kind) +
                       ", not an integer";
    Fault(id, what.c_str());
  }
  return field;
}

bool LxMessageBase::Has(uint32_t id) const {
  const FieldSchema& field = Field(id);
  auto it = m_fields.find(id);
  if (it == m_fields.end()) return false;
  switch (field.kind) {
    case FieldKind::MessageList: return !std::get<std::vector<Owned>>(it->second).empty();
    case FieldKind::TextList: return !std::get<std::vector<std::string>>(it->second).empty();
    case FieldKind::IntList: return !std::get<std::vector<int64_t>>(it->second).empty();
    default: return true;
  }
}

void LxMessageBase::Clear(uint32_t id) {
  Field(id);
  m_fields.erase(id);
}

void LxMessageBase::ClearAll() { m_fields.clear(); }

// ---- scalars ----

uint64_t LxMessageBase::GetBits(uint32_t id) const {
  IntegerField(id);
  auto it = m_fields.find(id);
  return it == m_fields.end() ? 0 : std::get<uint64_t>(it->second);
}

void LxMessageBase::SetBits(uint32_t id, uint64_t bits) {
  const FieldSchema& field = IntegerField(id);
  m_fields[id] = Normalize(field.kind, bits);
}

int32_t LxMessageBase::GetInt32(uint32_t id) const { return static_cast<int32_t>(GetBits(id)); }
uint32_t LxMessageBase::GetUInt32(uint32_t id) const { return static_cast<uint32_t>(GetBits(id)); }
int64_t LxMessageBase::GetInt64(uint32_t id) const { return static_cast<int64_t>(GetBits(id)); }
uint64_t LxMessageBase::GetUInt64(uint32_t id) const { return GetBits(id); }
bool LxMessageBase::GetBool(uint32_t id) const { return GetBits(id) != 0; }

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
  FieldOfKind(id, FieldKind::Double);
  auto it = m_fields.find(id);
  return it == m_fields.end() ? 0.0 : std::get<double>(it->second);
}

void LxMessageBase::SetDouble(uint32_t id, double value) {
  FieldOfKind(id, FieldKind::Double);
  m_fields[id] = value;
}

std::string LxMessageBase::GetString(uint32_t id) const {
  FieldOfKind(id, FieldKind::Text);
  auto it = m_fields.find(id);
  return it == m_fields.end() ? std::string() : std::get<std::string>(it->second);
}

void LxMessageBase::SetString(uint32_t id, const std::string& value) {
  FieldOfKind(id, FieldKind::Text);
  m_fields[id] = value;
}

// ---- sub-messages ----

std::unique_ptr<LxMessageBase> LxMessageBase::NewSub(const FieldSchema& field) const {
  std::unique_ptr<LxMessageBase> sub =
      field.messageClass ? CreateMessage(field.messageClass) : nullptr;
  if (!sub) Fault(field.id, "the field's message class is not registered");
  return sub;
}

void LxMessageBase::CheckClass(const FieldSchema& field, const LxMessageBase& value) const {
  if (field.messageClass == nullptr ||
      std::string(field.messageClass) != value.GetClassName()) {
    std::string what = std::string("expects ") +
                       (field.messageClass ? field.messageClass : "(none)") + ", got " +
                       value.GetClassName();
    Fault(field.id, what.c_str());
  }
}

LxMessageBase& LxMessageBase::GetMessage(uint32_t id) {
  const FieldSchema& field = FieldOfKind(id, FieldKind::Message);
  auto it = m_fields.find(id);
  if (it == m_fields.end()) it = m_fields.emplace(id, Owned(NewSub(field))).first;
  return std::get<Owned>(it->second).get();
}

const LxMessageBase* LxMessageBase::FindMessage(uint32_t id) const {
  FieldOfKind(id, FieldKind::Message);
  auto it = m_fields.find(id);
  return it == m_fields.end() ? nullptr : &std::get<Owned>(it->second).get();
}

void LxMessageBase::SetMessage(uint32_t id, const LxMessageBase& value) {
  const FieldSchema& field = FieldOfKind(id, FieldKind::Message);
  CheckClass(field, value);
  Owned copy(value.Clone());  // value may live inside this message
  m_fields.insert_or_assign(id, std::move(copy));
}

// ---- lists ----

size_t LxMessageBase::ListSize(uint32_t id) const {
  const FieldSchema& field = Field(id);
  auto it = m_fields.find(id);
  switch (field.kind) {
    case FieldKind::MessageList:
      return it == m_fields.end() ? 0 : std::get<std::vector<Owned>>(it->second).size();
    case FieldKind::TextList:
      return it == m_fields.end() ? 0 : std::get<std::vector<std::string>>(it->second).size();
    case FieldKind::IntList:
      return it == m_fields.end() ? 0 : std::get<std::vector<int64_t>>(it->second).size();
    default:
      Fault(id, "field is not a list");
  }
}

LxMessageBase& LxMessageBase::ListAt(uint32_t id, size_t i) {
  return const_cast<LxMessageBase&>(static_cast<const LxMessageBase*>(this)->ListAt(id, i));
}

const LxMessageBase& LxMessageBase::ListAt(uint32_t id, size_t i) const {
  FieldOfKind(id, FieldKind::MessageList);
  auto it = m_fields.find(id);
  if (it == m_fields.end()) {
    throw std::out_of_range(std::string(GetClassName()) + " list " + Hex(id) + " is empty");
  }
  const auto& list = std::get<std::vector<Owned>>(it->second);
  if (i >= list.size()) {
    throw std::out_of_range(std::string(GetClassName()) + " list " + Hex(id) +
                            ": index past the end");
  }
  return list[i].get();
}

LxMessageBase& LxMessageBase::AddToList(uint32_t id) {
  const FieldSchema& field = FieldOfKind(id, FieldKind::MessageList);
  Owned entry(NewSub(field));
  auto it = m_fields.try_emplace(id, std::vector<Owned>()).first;
  auto& list = std::get<std::vector<Owned>>(it->second);
  list.push_back(std::move(entry));
  return list.back().get();
}

void LxMessageBase::AddToList(uint32_t id, const LxMessageBase& value) {
  const FieldSchema& field = FieldOfKind(id, FieldKind::MessageList);
  CheckClass(field, value);
  Owned entry(value.Clone());  // value may be an entry of this very list
  auto it = m_fields.try_emplace(id, std::vector<Owned>()).first;
  std::get<std::vector<Owned>>(it->second).push_back(std::move(entry));
}

std::vector<std::string>& LxMessageBase::GetTextList(uint32_t id) {
  FieldOfKind(id, FieldKind::TextList);
  auto it = m_fields.try_emplace(id, std::vector<std::string>()).first;
  return std::get<std::vector<std::string>>(it->second);
}

const std::vector<std::string>& LxMessageBase::GetTextList(uint32_t id) const {
  static const std::vector<std::string> kEmpty;
  FieldOfKind(id, FieldKind::TextList);
  auto it = m_fields.find(id);
  return it == m_fields.end() ? kEmpty : std::get<std::vector<std::string>>(it->second);
}

std::vector<int64_t>& LxMessageBase::GetIntList(uint32_t id) {
  FieldOfKind(id, FieldKind::IntList);
  auto it = m_fields.try_emplace(id, std::vector<int64_t>()).first;
  return std::get<std::vector<int64_t>>(it->second);
}

const std::vector<int64_t>& LxMessageBase::GetIntList(uint32_t id) const {
  static const std::vector<int64_t> kEmpty;
  FieldOfKind(id, FieldKind::IntList);
  auto it = m_fields.find(id);
  return it == m_fields.end() ? kEmpty : std::get<std::vector<int64_t>>(it->second);
}

// ---- equality ----

bool LxMessageBase::Equals(const LxMessageBase& other) const {
  if (m_schema != other.m_schema) return false;
  for (const FieldSchema& field : m_schema->fields) {
    if (Has(field.id) != other.Has(field.id)) return false;
    if (!Has(field.id)) continue;
    const Value& a = m_fields.at(field.id);
    const Value& b = other.m_fields.at(field.id);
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
        if (std::get<std::string>(a) != std::get<std::string>(b)) return false;
        break;
      case FieldKind::TextList:
        if (std::get<std::vector<std::string>>(a) != std::get<std::vector<std::string>>(b))
          return false;
        break;
      case FieldKind::IntList:
        if (std::get<std::vector<int64_t>>(a) != std::get<std::vector<int64_t>>(b)) return false;
        break;
      default:
        if (std::get<uint64_t>(a) != std::get<uint64_t>(b)) return false;
    }
  }
  return true;
}

// ---- XML ----

std::string LxMessageBase::ToXml() const {
  std::string out;
  LxMessageXml::Write(*this, true, false, out);
  return out;
}

std::string LxMessageBase::ToString() const {
  std::string out;
  LxMessageXml::Write(*this, false, false, out);
  return out;
}

CUrError LxMessageBase::Serialize(std::string& out, bool pretty) const {
  std::string text;
  CUrError err = LxMessageXml::Write(*this, pretty, true, text);
  if (err.IsError()) return FXPUSH(err);
  out.swap(text);
  return CUrError::Success();
}

int LxMessageBase::serialize(std::string& out, bool pretty) const {
  return Serialize(out, pretty).IsError() ? 22 : 0;
}

CUrError LxMessageBase::FromXml(const std::string& xml) {
  CUrError err = LxMessageXml::Parse(xml.data(), xml.size(), std::string(), *this);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}

int LxMessageBase::unserialize(const char* text) {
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
  err = LxMessageXml::Parse(text.data(), text.size(), path, *this);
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
    if (got == 0) break;
    if (text.size() + got > kMaxXmlBytes) {
      return FXERR(22, "XML file [%s] is over the limit of %zu bytes", path.c_str(), kMaxXmlBytes);
    }
    text.append(buf, got);
  }
  CUrError err = LxMessageXml::Parse(text.data(), text.size(), path, *this);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}
