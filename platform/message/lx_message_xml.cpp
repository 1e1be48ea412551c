#include "platform/message/lx_message_xml.h"

#include <libxml/parser.h>
#include <libxml/parserInternals.h>
#include <libxml/tree.h>
#include <libxml/xmlerror.h>

#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <mutex>
#include <set>
#include <system_error>

#include "platform/message/regular_file.h"

namespace {

// ---------------------------------------------------------------- writing

// Decodes one UTF-8 character at text[i]; returns its length, or 0 when the
// bytes there are not a valid character XML 1.0 allows.
size_t XmlCharAt(const std::string& text, size_t i) {
  unsigned char c = static_cast<unsigned char>(text[i]);
  uint32_t cp;
  size_t len;
  if (c < 0x80) {
    cp = c;
    len = 1;
  } else if ((c & 0xE0) == 0xC0) {
    cp = c & 0x1F;
    len = 2;
  } else if ((c & 0xF0) == 0xE0) {
    cp = c & 0x0F;
    len = 3;
  } else if ((c & 0xF8) == 0xF0) {
    cp = c & 0x07;
    len = 4;
  } else {
    return 0;
  }
  if (i + len > text.size()) return 0;
  for (size_t k = 1; k < len; ++k) {
    unsigned char cc = static_cast<unsigned char>(text[i + k]);
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  static const uint32_t kMinForLength[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMinForLength[len]) return 0;  // overlong form
  bool allowed = cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) ||
                 (cp >= 0xE000 && cp <= 0xFFFD) || (cp >= 0x10000 && cp <= 0x10FFFF);
  return allowed ? len : 0;
}

class Writer {
 public:
  Writer(bool pretty, bool strict, std::string& out)
      : m_pretty(pretty), m_strict(strict), m_out(out) {}

  CUrError Message(const LxMessageBase& msg, const std::string& element, int depth);

 private:
  CUrError Escaped(const std::string& text, const char* field);
  void Indent(int depth) {
    if (!m_pretty) return;
    if (!m_out.empty()) m_out += '\n';
    m_out.append(static_cast<size_t>(depth) * 2, ' ');
  }
  CUrError Scalar(const LxMessageBase& msg, const FieldSchema& field, std::string& value);
  CUrError TextItem(const char* name, const std::string& text, int depth);

  bool m_pretty;
  bool m_strict;
  std::string& m_out;
};

CUrError Writer::Escaped(const std::string& text, const char* field) {
  for (size_t i = 0; i < text.size();) {
    size_t len = XmlCharAt(text, i);
    if (len == 0) {
      if (m_strict) {
        return FXERR(22, "Field [%s] holds a character XML cannot carry at byte %zu", field, i);
      }
      m_out += "\xEF\xBF\xBD";  // U+FFFD
      ++i;
      continue;
    }
    char c = text[i];
    switch (c) {
      case '&': m_out += "&amp;"; break;
      case '<': m_out += "&lt;"; break;
      case '>': m_out += "&gt;"; break;
      case '"': m_out += "&quot;"; break;
      // Character references keep tabs and line ends through attribute
      // normalisation and keep the one-line form on one line.
      case '\t': m_out += "&#9;"; break;
      case '\n': m_out += "&#10;"; break;
      case '\r': m_out += "&#13;"; break;
      default: m_out.append(text, i, len);
    }
    i += len;
  }
  return CUrError::Success();
}

std::string IntText(FieldKind kind, const LxMessageBase& msg, uint32_t id) {
  switch (kind) {
    case FieldKind::UInt32:
    case FieldKind::UInt64:
      return std::to_string(msg.GetUInt64(id));
    case FieldKind::Bool:
      return msg.GetBool(id) ? "true" : "false";
    default:
      return std::to_string(msg.GetInt64(id));
  }
}

std::string DoubleText(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof(buf), value);
  return std::string(buf, res.ptr);
}

CUrError Writer::Scalar(const LxMessageBase& msg, const FieldSchema& field, std::string& value) {
  switch (field.kind) {
    case FieldKind::Double:
      value = DoubleText(msg.GetDouble(field.id));
      return CUrError::Success();
    case FieldKind::Text:
      value = msg.GetString(field.id);
      return CUrError::Success();
    default:
      value = IntText(field.kind, msg, field.id);
      return CUrError::Success();
  }
}

CUrError Writer::TextItem(const char* name, const std::string& text, int depth) {
  Indent(depth);
  m_out += '<';
  m_out += name;
  m_out += '>';
  CUrError err = Escaped(text, name);
  if (err.IsError()) return err;
  m_out += "</";
  m_out += name;
  m_out += '>';
  return CUrError::Success();
}

CUrError Writer::Message(const LxMessageBase& msg, const std::string& element, int depth) {
  const MessageSchema& schema = msg.GetSchema();
  Indent(depth);
  m_out += '<';
  m_out += element;
  bool hasChildren = false;
  for (const FieldSchema& field : schema.fields) {
    if (!msg.Has(field.id)) continue;
    switch (field.kind) {
      case FieldKind::Message:
      case FieldKind::MessageList:
      case FieldKind::TextList:
      case FieldKind::IntList:
        hasChildren = true;
        continue;
      default:
        break;
    }
    std::string value;
    Scalar(msg, field, value);
    m_out += ' ';
    m_out += field.name;
    m_out += "=\"";
    CUrError err = Escaped(value, field.name);
    if (err.IsError()) return err;
    m_out += '"';
  }
  if (!hasChildren) {
    m_out += "/>";
    return CUrError::Success();
  }
  m_out += '>';
  for (const FieldSchema& field : schema.fields) {
    if (!msg.Has(field.id)) continue;
    CUrError err;
    switch (field.kind) {
      case FieldKind::Message:
        err = Message(*msg.FindMessage(field.id), field.name, depth + 1);
        break;
      case FieldKind::MessageList:
        for (size_t i = 0; i < msg.ListSize(field.id) && !err.IsError(); ++i) {
          err = Message(msg.ListAt(field.id, i), field.name, depth + 1);
        }
        break;
      case FieldKind::TextList:
        for (const std::string& text : msg.GetTextList(field.id)) {
          err = TextItem(field.name, text, depth + 1);
          if (err.IsError()) break;
        }
        break;
      case FieldKind::IntList:
        for (int64_t value : msg.GetIntList(field.id)) {
          TextItem(field.name, std::to_string(value), depth + 1);
        }
        break;
      default:
        break;
    }
    if (err.IsError()) return err;
  }
  Indent(depth);
  m_out += "</";
  m_out += element;
  m_out += '>';
  return CUrError::Success();
}

// ---------------------------------------------------------------- parsing

std::string Str(const xmlChar* text) {
  return text ? std::string(reinterpret_cast<const char*>(text)) : std::string();
}

// Owns a string libxml2 allocated.
struct XmlText {
  explicit XmlText(xmlChar* p) : ptr(p) {}
  ~XmlText() { xmlFree(ptr); }
  XmlText(const XmlText&) = delete;
  XmlText& operator=(const XmlText&) = delete;
  std::string str() const { return Str(ptr); }
  xmlChar* ptr;
};

template <typename T>
bool ParseInteger(const std::string& text, T& out) {
  if (text.empty()) return false;
  const char* end = text.data() + text.size();
  auto res = std::from_chars(text.data(), end, out);
  return res.ec == std::errc() && res.ptr == end;
}

// Reads text as a value of an integer or bool kind into bits.
bool ParseIntegerKind(FieldKind kind, const std::string& text, uint64_t& bits) {
  switch (kind) {
    case FieldKind::Bool:
      if (text == "true" || text == "1") bits = 1;
      else if (text == "false" || text == "0") bits = 0;
      else return false;
      return true;
    case FieldKind::Int32: {
      int32_t v;
      if (!ParseInteger(text, v)) return false;
      bits = static_cast<uint64_t>(static_cast<int64_t>(v));
      return true;
    }
    case FieldKind::UInt32: {
      uint32_t v;
      if (!ParseInteger(text, v)) return false;
      bits = v;
      return true;
    }
    case FieldKind::Int64: {
      int64_t v;
      if (!ParseInteger(text, v)) return false;
      bits = static_cast<uint64_t>(v);
      return true;
    }
    case FieldKind::UInt64:
      return ParseInteger(text, bits);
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

bool IsBlank(const std::string& text) {
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
  }
  return true;
}

class TreeReader {
 public:
  explicit TreeReader(const std::string& label)
      : m_where(label.empty() ? std::string() : " in [" + label + "]") {}

  // No message layout refers back to itself, so the recursion is as deep
  // as the deepest layout; the parser has already refused deeper documents.
  CUrError Message(xmlNode* node, LxMessageBase& msg, const std::string& path);
  static std::unique_ptr<LxMessageBase> NewSub(const FieldSchema& field);

 private:
  CUrError Attribute(xmlAttr* attr, LxMessageBase& msg, const std::string& path);
  CUrError Child(xmlNode* node, LxMessageBase& msg, const std::string& path,
                 std::set<uint32_t>& seen);
  CUrError ItemText(xmlNode* node, const std::string& path, std::string& out);
  const char* where() const { return m_where.c_str(); }

  std::string m_where;
};

std::unique_ptr<LxMessageBase> TreeReader::NewSub(const FieldSchema& field) {
  return field.messageClass ? CreateMessage(field.messageClass) : nullptr;
}

CUrError TreeReader::Attribute(xmlAttr* attr, LxMessageBase& msg, const std::string& path) {
  std::string name = Str(attr->name);
  if (attr->ns != nullptr) {
    return FXERR(22, "Attribute [%s] of element [%s] has a namespace%s", name.c_str(),
                 path.c_str(), where());
  }
  const FieldSchema* field = msg.GetSchema().FindByName(name);
  if (field == nullptr) {
    return FXERR(22, "Unknown attribute [%s] of element [%s]%s", name.c_str(), path.c_str(),
                 where());
  }
  XmlText raw(xmlNodeGetContent(reinterpret_cast<xmlNode*>(attr)));
  std::string value = raw.str();
  switch (field->kind) {
    case FieldKind::Text:
      msg.SetString(field->id, value);
      return CUrError::Success();
    case FieldKind::Double: {
      double d;
      if (!ParseDouble(value, d)) break;
      msg.SetDouble(field->id, d);
      return CUrError::Success();
    }
    case FieldKind::Int32:
    case FieldKind::UInt32:
    case FieldKind::Int64:
    case FieldKind::UInt64:
    case FieldKind::Bool: {
      uint64_t bits;
      if (!ParseIntegerKind(field->kind, value, bits)) break;
      msg.SetUInt64(field->id, bits);  // bits are already of the field's kind
      return CUrError::Success();
    }
    default:
      return FXERR(22, "Attribute [%s] of element [%s] names a %s field, which is written as "
                   "child elements%s", name.c_str(), path.c_str(), FieldKindName(field->kind),
                   where());
  }
  return FXERR(22, "Attribute [%s] of element [%s] is not a valid %s value%s", name.c_str(),
               path.c_str(), FieldKindName(field->kind), where());
}

CUrError TreeReader::ItemText(xmlNode* node, const std::string& path, std::string& out) {
  if (node->properties != nullptr) {
    return FXERR(22, "Element [%s] is a list item and takes no attributes%s", path.c_str(),
                 where());
  }
  out.clear();
  for (xmlNode* c = node->children; c != nullptr; c = c->next) {
    if (c->type == XML_TEXT_NODE || c->type == XML_CDATA_SECTION_NODE) {
      out += Str(c->content);
    } else if (c->type != XML_COMMENT_NODE && c->type != XML_PI_NODE) {
      return FXERR(22, "Element [%s] is a list item and holds only text%s", path.c_str(),
                   where());
    }
  }
  return CUrError::Success();
}

CUrError TreeReader::Child(xmlNode* node, LxMessageBase& msg, const std::string& path,
                           std::set<uint32_t>& seen) {
  std::string name = Str(node->name);
  std::string childPath = path + "/" + name;
  if (node->ns != nullptr) {
    return FXERR(22, "Element [%s] has a namespace%s", childPath.c_str(), where());
  }
  const FieldSchema* field = msg.GetSchema().FindByName(name);
  if (field == nullptr) {
    return FXERR(22, "Unknown element [%s]%s", childPath.c_str(), where());
  }
  switch (field->kind) {
    case FieldKind::Message: {
      if (!seen.insert(field->id).second) {
        return FXERR(22, "Element [%s] appears more than once%s", childPath.c_str(), where());
      }
      std::unique_ptr<LxMessageBase> sub = NewSub(*field);
      if (!sub) return FXERR(22, "Element [%s] has no message class%s", childPath.c_str(), where());
      CUrError err = Message(node, *sub, childPath);
      if (err.IsError()) return err;
      msg.SetMessage(field->id, *sub);
      return CUrError::Success();
    }
    case FieldKind::MessageList: {
      std::unique_ptr<LxMessageBase> sub = NewSub(*field);
      if (!sub) return FXERR(22, "Element [%s] has no message class%s", childPath.c_str(), where());
      CUrError err = Message(node, *sub, childPath);
      if (err.IsError()) return err;
      msg.AddToList(field->id, *sub);
      return CUrError::Success();
    }
    case FieldKind::TextList: {
      std::string text;
      CUrError err = ItemText(node, childPath, text);
      if (err.IsError()) return err;
      msg.GetTextList(field->id).push_back(std::move(text));
      return CUrError::Success();
    }
    case FieldKind::IntList: {
      std::string text;
      CUrError err = ItemText(node, childPath, text);
      if (err.IsError()) return err;
      int64_t value;
      if (!ParseInteger(text, value)) {
        return FXERR(22, "Element [%s] is not a valid integer%s", childPath.c_str(), where());
      }
      msg.GetIntList(field->id).push_back(value);
      return CUrError::Success();
    }
    default:
      return FXERR(22, "Element [%s] names a %s field, which is written as an attribute%s",
                   childPath.c_str(), FieldKindName(field->kind), where());
  }
}

CUrError TreeReader::Message(xmlNode* node, LxMessageBase& msg, const std::string& path) {
  for (xmlAttr* attr = node->properties; attr != nullptr; attr = attr->next) {
    CUrError err = Attribute(attr, msg, path);
    if (err.IsError()) return err;
  }
  std::set<uint32_t> seen;
  for (xmlNode* c = node->children; c != nullptr; c = c->next) {
    switch (c->type) {
      case XML_ELEMENT_NODE: {
        CUrError err = Child(c, msg, path, seen);
        if (err.IsError()) return err;
        break;
      }
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        if (!IsBlank(Str(c->content))) {
          return FXERR(22, "Element [%s] holds text; a message holds only attributes and "
                       "elements%s", path.c_str(), where());
        }
        break;
      case XML_COMMENT_NODE:
      case XML_PI_NODE:
        break;
      default:
        return FXERR(22, "Element [%s] holds an unexpected node%s", path.c_str(), where());
    }
  }
  return CUrError::Success();
}

// ---- the libxml2 document ----

void Silent(void*, const char*, ...) {}

// Parse errors are reported through CUrError; libxml2's own messages (some
// of which bypass the parser options, such as encoding errors) stay off the
// process's stderr. The handler is per thread.
void InitLibxml() {
  static std::once_flag once;
  std::call_once(once, [] { xmlInitParser(); });
  thread_local bool silenced = false;
  if (!silenced) {
    xmlSetGenericErrorFunc(nullptr, Silent);
    silenced = true;
  }
}

// Any document type declaration ends the parse: no DTD, internal or
// external, is read, so no entity can be declared or loaded.
void RefuseDoctype(void* ctx, const xmlChar*, const xmlChar*, const xmlChar*) {
  auto* ctxt = static_cast<xmlParserCtxtPtr>(ctx);
  ctxt->_private = reinterpret_cast<void*>(1);
  xmlStopParser(ctxt);
}

struct DocDeleter {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};
struct CtxtDeleter {
  void operator()(xmlParserCtxt* ctxt) const { xmlFreeParserCtxt(ctxt); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocDeleter>;

CUrError ParseDocument(const char* data, size_t size, const std::string& label, DocPtr& doc) {
  std::string where = label.empty() ? std::string() : " in [" + label + "]";
  if (size > kMaxXmlBytes) {
    return FXERR(22, "XML document of %zu bytes is over the limit of %zu bytes%s", size,
                 kMaxXmlBytes, where.c_str());
  }
  if (size == 0) return FXERR(22, "XML document is empty%s", where.c_str());
  // libxml2 takes a NUL for the end of the input, so whatever follows one
  // would never be looked at.
  if (const void* nul = memchr(data, '\0', size)) {
    return FXERR(22, "XML document holds a NUL byte at offset %zu%s",
                 static_cast<size_t>(static_cast<const char*>(nul) - data), where.c_str());
  }
  InitLibxml();
  std::unique_ptr<xmlParserCtxt, CtxtDeleter> ctxt(
      xmlCreateMemoryParserCtxt(data, static_cast<int>(size)));
  if (!ctxt) return FXERR(22, "Cannot set up the XML parser%s", where.c_str());
  ctxt->sax->internalSubset = RefuseDoctype;
  ctxt->_private = nullptr;
  xmlCtxtUseOptions(ctxt.get(), XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
  xmlParseDocument(ctxt.get());
  doc.reset(ctxt->myDoc);
  ctxt->myDoc = nullptr;
  if (ctxt->_private != nullptr) {
    doc.reset();
    return FXERR(22, "XML document has a document type declaration, which is not accepted%s",
                 where.c_str());
  }
  if (!ctxt->wellFormed || !doc) {
    doc.reset();
    const xmlError* e = xmlCtxtGetLastError(ctxt.get());
    std::string why = e && e->message ? e->message : "not well-formed";
    while (!why.empty() && (why.back() == '\n' || why.back() == ' ')) why.pop_back();
    return FXERR(22, "Malformed XML at line %d: %s%s", e ? e->line : 0, why.c_str(),
                 where.c_str());
  }
  return CUrError::Success();
}

xmlNode* RootElement(xmlDoc* doc) { return xmlDocGetRootElement(doc); }

}  // namespace

CUrError LxMessageXml::Write(const LxMessageBase& message, bool pretty, bool strict,
                             std::string& out) {
  out.clear();
  Writer writer(pretty, strict, out);
  CUrError err = writer.Message(message, message.GetSchema().XmlName(), 0);
  if (err.IsError()) {
    out.clear();
    return FXPUSH(err);
  }
  if (pretty) out += '\n';
  return CUrError::Success();
}

CUrError LxMessageXml::Parse(const char* data, size_t size, const std::string& label,
                             LxMessageBase& target) {
  DocPtr doc;
  CUrError err = ParseDocument(data, size, label, doc);
  if (err.IsError()) return FXPUSH(err);
  xmlNode* root = RootElement(doc.get());
  std::string expected = target.GetSchema().XmlName();
  std::string name = root ? Str(root->name) : std::string();
  if (root == nullptr || root->ns != nullptr || name != expected) {
    return FXERR(22, "Root element [%s] is not [%s]%s", name.c_str(), expected.c_str(),
                 label.empty() ? "" : (" in [" + label + "]").c_str());
  }
  LxMessageBase fresh(target.GetSchema());
  err = TreeReader(label).Message(root, fresh, name);
  if (err.IsError()) return FXPUSH(err);
  target.m_fields.swap(fresh.m_fields);
  return CUrError::Success();
}

CUrError LxMessageXml::ParseAny(const char* data, size_t size, const std::string& label,
                                std::unique_ptr<LxMessageBase>& out) {
  out.reset();
  DocPtr doc;
  CUrError err = ParseDocument(data, size, label, doc);
  if (err.IsError()) return FXPUSH(err);
  xmlNode* root = RootElement(doc.get());
  std::string name = root ? Str(root->name) : std::string();
  std::unique_ptr<LxMessageBase> msg =
      root && root->ns == nullptr ? CreateMessageByXmlName(name) : nullptr;
  if (!msg) {
    std::string where = label.empty() ? std::string() : " in [" + label + "]";
    return FXERR(22, "Root element [%s] is not a known message class%s", name.c_str(),
                 where.c_str());
  }
  err = TreeReader(label).Message(root, *msg, name);
  if (err.IsError()) return FXPUSH(err);
  out = std::move(msg);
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
      return FXERR(22, "XML file [%s] is over the limit of %zu bytes", path.c_str(),
                   kMaxXmlBytes);
    }
    text.append(buf, n);
  }
  if (ferror(file.get())) return FXERR(22, "Cannot read XML file [%s]", path.c_str());
  out.swap(text);
  return CUrError::Success();
}

// ---- ParseAny for callers outside the framework ----

CUrError ParseAnyMessage(const std::string& xml, std::unique_ptr<LxMessageBase>& out) {
  CUrError err = LxMessageXml::ParseAny(xml.data(), xml.size(), std::string(), out);
  if (err.IsError()) return FXPUSH(err);
  return CUrError::Success();
}
