// The Solr client's wire path: Solr's own HTTP API over the platform's HTTP
// transport.
//
//  - Update: POST <target>?wt=xml with <add><doc>...</doc></add>. The key
//    field "contentid" carries the id; text values and the id travel in
//    CDATA sections; an atomic document marks each field update="set" (or
//    "add"). Documents with a routing key go in requests of their own with
//    the key as the _route_ parameter (consecutive documents of one key
//    share a request, so the order of the documents is kept).
//  - A document made by query: Solr has no update by query, so the ids the
//    query selects are read with GET <core>/select?q=...&fl=contentid
//    &sort=contentid asc&wt=xml&rows=..(&_route_=key)&cursorMark=.., page
//    by page, and the ids of each page get their atomic updates (one
//    request per page) before the next page is asked for. The pages end
//    with a short page or an unchanged cursor; more pages than the count
//    of the first answer allows (its pages, plus two) fail the update. The
//    query is XML text, as an update body would carry it: its CDATA markers
//    are dropped and its entities decoded once before it is sent. An
//    answer whose numFound or status is not a whole number written alone,
//    that lists a document without its key, or a full page without the
//    cursor that goes on from it fails the update.
//    An answer of status 0 may list documents the server refused one by
//    one (responseHeader/errors, a tolerant update chain): the others of
//    the request were indexed, and the update goes on with the next
//    request; the refused ones are handed back with Solr's reason.
//  - Commit: POST <target>?wt=xml with <commit/>.
//  - Post: the caller's text to the URL in force, as it is.
// Every text this client puts into a URL is percent-encoded; the base URL
// and the extension are the caller's and are used as they are. Each call
// has the connect and total time-outs of the settings.
// Each answer is read within what its request can bring back, and a larger
// one fails the request before any of it is parsed (and is not asked
// again): an update's within a header and one refusal of each document
// sent (UpdateAnswerBound; more refusals than documents fail it too), a
// commit's within a header, a post's within a header and what it may quote
// of the text posted, a select page's within its rows of one key each
// (AnswerByteBound, solr_reply_tree.h). An error answer's text is read to
// its start only (Http::kErrorTextBytes). Memory running out while a
// request is written fails that request.
#pragma once

#include "platform/services/solr_service.h"
#include "platform/services/solr_xml.h"

namespace I2 {
namespace Solr {

class HttpService : public Service {
 public:
  bool Update(const Target& target, const std::vector<const DocumentRecord*>& docs) override;
  bool UpdateInBuffer(const Target& target, const std::vector<const DocumentRecord*>& docs,
                      std::string& buffer, std::vector<RefusedDocument>& refused) override;
  bool TakesRenderedBatches() const override { return true; }
  bool UpdateRendered(const Target& target, std::string& body,
                      const std::vector<RenderedDocument>& docs,
                      std::vector<RefusedDocument>& refused) override;
  // A batch that goes in one request, as written, is started without
  // waiting for its answer; any other is sent at once.
  std::unique_ptr<PendingUpdate> StartUpdateRendered(
      const Target& target, std::string& body,
      const std::vector<RenderedDocument>& docs) override;
  bool Commit(const Target& target) override;
  bool Post(const Target& target, const std::string& text, std::string& answer) override;
};

// Appends one field write to doc.fieldsXml as Update sends it, escaped and
// sanitised; `value` is the text as given or the decimal or date-time text.
void AppendFieldXml(DocumentRecord& doc, const FieldName& name, FieldKind kind,
                    std::string_view value);
// The same, appended to `out`, whose document's field writes start at
// `fieldsBegin` (doc.updateAt counts from there); doc.fieldsXml is left
// alone.
void AppendFieldXml(std::string& out, size_t fieldsBegin, DocumentRecord& doc,
                    const FieldName& name, FieldKind kind, std::string_view value);
// Whether a field write goes into the XML as it is, nothing escaped or
// replaced (as most do); a write that does not logs its replacements.
bool FieldXmlAsIs(const FieldName& name, FieldKind kind, std::string_view value);
// Appends the field writes of `run`, made by AppendFieldXml into
// run.fieldsXml, as making the same writes on `doc` would: the same XML,
// update attributes and key-field mark. The two forms as AppendFieldXml's.
void AppendFieldsXml(DocumentRecord& doc, const DocumentRecord& run);
void AppendFieldsXml(std::string& out, size_t fieldsBegin, DocumentRecord& doc,
                     const DocumentRecord& run);
// Appends the XML of one document as Update sends it (without <add>); the
// id of a by-query document is given separately.
void RenderDocument(const DocumentRecord& doc, const std::string& id, std::string& out);
// The same in pieces, for a document written in place: "<doc>" and the key
// field of `id`; and at the end, for the document from `docBegin` whose
// field writes run from `fieldsBegin` to the end of `out`: the key field
// taken out again when a field write named the key (as RenderDocument
// leaves it out), the update attributes of an atomic document, "</doc>".
void RenderDocumentStart(const std::string& id, std::string& out);
void RenderDocumentEnd(const DocumentRecord& doc, size_t docBegin, size_t fieldsBegin,
                       std::string& out);
// About the bytes RenderDocument appends for `doc`.
size_t ApproximateRenderedSize(const DocumentRecord& doc);

}  // namespace Solr
}  // namespace I2
