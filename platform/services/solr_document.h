// Documents of the Solr client.
//
// A document is made by SolrEngine::CreateDocument and belongs to the
// engine: callers never delete it. It is either the document with a given
// id, or (made by query) every document a query selects. Field writes are
// kept in order; a field written more than once is multi-valued. After
// SetAtomicUpdate(true) the writes are atomic updates of the fields named
// ("set" by default), leaving the document's other fields as they are.
#pragma once

#include <boost/container/small_vector.hpp>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#pragma GCC visibility push(default)

class SolrEngine;

// When a write of a number is skipped (counts as done without a value).
enum SKIPCONDITION : int32_t {
  SKIP_NEVER = 0,
  SKIP_IF_ZERO = 1,
};

namespace I2 {
namespace Solr {

struct FieldName;  // solr_xml.h

// A field name checked once for the markup it goes into. A caller that
// writes the same names into every document (a table of its fields) makes
// one per name and hands it to each write, where a C text would be
// measured and checked again by every write.
class CheckedFieldName {
 public:
  CheckedFieldName() = default;  // no name: the writes by it are refused
  explicit CheckedFieldName(std::string name);

  const std::string& text() const { return m_text; }
  bool empty() const { return m_text.empty(); }
  // Whether the name goes into an attribute as it is (nothing to escape).
  bool plain() const { return m_plain; }
  // For a plain name, the opening of a field of text as the update carries
  // it, "<field name=\"NAME\"><![CDATA["; empty otherwise.
  std::string_view TextFieldOpen() const { return m_open; }

 private:
  std::string m_text;
  bool m_plain = false;
  std::string m_open;
};

}  // namespace Solr
}  // namespace I2

// The field writers' view of a document. Each write answers false when
// refused (no field name, no text, or the client refused it); a refused
// write leaves the document as it was. Each write comes in two forms: by a
// C text, and by a checked name, the text then given with its length.
class KwDocumentInterface {
 public:
  using CheckedFieldName = I2::Solr::CheckedFieldName;

  virtual ~KwDocumentInterface() = default;
  virtual bool AddIntegerField(const char* name, int32_t value) = 0;
  // The text as the field writers hand it over: a "]]>" they split as
  // "]]]]><![CDATA[>" arrives at Solr as "]]>".
  virtual bool AddTextField(const char* name, const char* value) = 0;
  virtual bool AddDateTimeField(const char* name, int32_t epochSeconds) = 0;
  virtual bool AddUInt64Field(const char* name, uint64_t value, SKIPCONDITION skip) = 0;
  // For the fields the index holds as signed 64-bit numbers: a negative
  // value goes as it is, where the unsigned form would be refused.
  virtual bool AddInt64Field(const char* name, int64_t value, SKIPCONDITION skip) = 0;

  virtual bool AddIntegerField(const CheckedFieldName& name, int32_t value) = 0;
  virtual bool AddTextField(const CheckedFieldName& name, std::string_view value) = 0;
  virtual bool AddDateTimeField(const CheckedFieldName& name, int32_t epochSeconds) = 0;
  virtual bool AddUInt64Field(const CheckedFieldName& name, uint64_t value,
                              SKIPCONDITION skip) = 0;
  virtual bool AddInt64Field(const CheckedFieldName& name, int64_t value, SKIPCONDITION skip) = 0;
};

namespace I2 {
namespace Solr {

enum class FieldKind { Integer, Text, DateTime, UInt64, Int64 };

struct Field {
  std::string name;
  FieldKind kind;
  std::string value;  // decimal, the text as given, or the Solr date-time
  bool operator==(const Field& o) const {
    return name == o.name && kind == o.kind && value == o.value;
  }
};

// The atomic operation of a document's field writes.
enum class AtomicMode { Set, Add };

// What a document holds: the record the wire path sends and the test
// double keeps.
struct DocumentRecord {
  std::string id;     // by-id documents
  int opType = 0;     // 0 by id, 1 by query
  std::string query;  // AddAtomicQuery
  std::string route;  // routing key, empty for none
  bool atomic = false;
  AtomicMode atomicMode = AtomicMode::Set;
  // The field writes as an update carries them, in order, each rendered
  // when it is made (AppendFieldXml in solr_http_service.h): a flush only
  // copies them into the request.
  std::string fieldsXml;
  // Where in fieldsXml the update attribute of each field other than the
  // key field goes, should the document be atomic when it is sent. A mail
  // item's fields fit in the record itself: a fresh document, as each
  // log's new client makes them, takes no memory of its own for them.
  static constexpr size_t kUpdatesInPlace = 32;
  boost::container::small_vector<size_t, kUpdatesInPlace> updateAt;
  bool hasKeyField = false;  // a field write named the key field
  // The field writes one by one, kept only under a service that records
  // them (Service::RecordsFields: the test double); the wire path needs
  // only fieldsXml.
  std::vector<Field> fields;

  // Empties the record for another document, keeping the memory of its
  // buffers.
  void Clear() {
    id.clear();
    opType = 0;
    query.clear();
    route.clear();
    atomic = false;
    atomicMode = AtomicMode::Set;
    fieldsXml.clear();
    updateAt.clear();
    hasKeyField = false;
    fields.clear();
  }
};

// A document the server answered for but did not index, while it indexed
// the others of its request (a tolerant update chain), and the server's
// reason.
struct RefusedDocument {
  std::string id;
  std::string reason;
  bool operator==(const RefusedDocument& o) const { return id == o.id && reason == o.reason; }
};

}  // namespace Solr
}  // namespace I2

class SolrXmlDocument : public KwDocumentInterface {
 public:
  // `engine` may be null for a document used only for its encoders
  // (SolrXmlDocument(nullptr, nullptr, false).XmlEncode(text)).
  SolrXmlDocument(SolrEngine* engine, const char* id, bool reserved);
  ~SolrXmlDocument() override = default;
  SolrXmlDocument(const SolrXmlDocument&) = delete;
  SolrXmlDocument& operator=(const SolrXmlDocument&) = delete;

  bool AddIntegerField(const char* name, int32_t value) override;
  bool AddTextField(const char* name, const char* value) override;
  bool AddDateTimeField(const char* name, int32_t epochSeconds) override;
  bool AddUInt64Field(const char* name, uint64_t value, SKIPCONDITION skip) override;
  bool AddInt64Field(const char* name, int64_t value, SKIPCONDITION skip) override;
  bool AddIntegerField(const char* name, int32_t value, SKIPCONDITION skip);
  bool AddIntegerField(const CheckedFieldName& name, int32_t value) override;
  bool AddTextField(const CheckedFieldName& name, std::string_view value) override;
  bool AddDateTimeField(const CheckedFieldName& name, int32_t epochSeconds) override;
  bool AddUInt64Field(const CheckedFieldName& name, uint64_t value, SKIPCONDITION skip) override;
  bool AddInt64Field(const CheckedFieldName& name, int64_t value, SKIPCONDITION skip) override;
  bool AddIntegerField(const CheckedFieldName& name, int32_t value, SKIPCONDITION skip);

  // A run of field writes that many documents repeat alike, written once
  // into it and added to each by AddRun. It keeps its writes one by one,
  // under no engine and without the service's checks; it is never sent.
  static std::unique_ptr<SolrXmlDocument> MakeRun();
  // Adds the writes of `run` in order, as making each of them here would:
  // the same XML and, under a service that records fields, each checked
  // and recorded. False when the service refused one: `refused`, when
  // given, names it, and the writes before it stay, as they would have.
  bool AddRun(const SolrXmlDocument& run, std::string* refused = nullptr);

  // Makes the following writes atomic updates ("set", or "add" to append
  // to a multi-valued field).
  void SetAtomicUpdate(bool atomic, I2::Solr::AtomicMode mode = I2::Solr::AtomicMode::Set);
  // The query that selects the documents to change, and the routing key
  // (empty: none) under which they live.
  void AddAtomicQuery(const char* query, std::string route, bool reserved);

  // What the document holds. A document whose fields go straight into the
  // engine's batch (the wire path, one document open at a time) keeps its
  // fields' XML there, not in fieldsXml.
  const I2::Solr::DocumentRecord& Record() const { return m_record; }
  SolrEngine* Engine() const { return m_engine; }

  // New buffers the caller releases with delete[]: the text with & < >
  // XML-escaped (quotes stay as they are), and `length` bytes of the text
  // percent-encoded for a URL. Null for a null text.
  char* XmlEncode(const char* text) const;
  char* EncodeStrings(const char* text, int length) const;

 private:
  friend class SolrEngine;
  // Makes this a new document of `id` under the service in use, keeping
  // only the memory of its buffers.
  void Reuse(const char* id);
  bool Add(const char* name, I2::Solr::FieldKind kind, std::string_view value);
  bool Add(const CheckedFieldName& name, I2::Solr::FieldKind kind, std::string_view value);
  bool Add(const I2::Solr::FieldName& name, I2::Solr::FieldKind kind, std::string_view value);
  // A run's write: kept, and rendered unless AddRun makes it again.
  bool AddToRun(const I2::Solr::FieldName& name, I2::Solr::Field field);
  template <typename Name, typename Number>
  bool AddNumber(const Name& name, I2::Solr::FieldKind kind, Number value, SKIPCONDITION skip);
  template <typename Name>
  bool AddDateTime(const Name& name, int32_t epochSeconds);

  SolrEngine* m_engine;
  bool m_recordFields;  // the service in use when it was made records fields
  bool m_run = false;   // made by MakeRun (m_recordFields then set too)
  // A run's write was escaped or had characters replaced: AddRun makes
  // each write again, so every document logs its replacements.
  bool m_runRewrites = false;
  I2::Solr::DocumentRecord m_record;
  // Where the document is in the engine's batch body: from "<doc>" at
  // m_begin, its field writes from m_fieldsBegin, to m_end once taken.
  // While it is written there (m_inBody and not taken) it is the body's
  // tail.
  bool m_inBody = false;
  size_t m_begin = 0;
  size_t m_fieldsBegin = 0;
  size_t m_end = 0;
};

#pragma GCC visibility pop
