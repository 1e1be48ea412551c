// A run of field writes that the documents of a job repeat alike, written
// once into a run (SolrXmlDocument::MakeRun) and added to each Solr
// document from it. The owner keeps with it what it was written of, and
// makes it again when that changes.
//
//   if (kept.empty() || !SameAsBefore()) kept.Make(write);
//   IDX_RETURN_ON_ERROR(kept.AddTo(doc, write));
#pragma once

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

#include "platform/base/ur_error.h"
#include "platform/services/solr_document.h"

namespace I2 {

class KeptFieldRun {
 public:
  // Whether no run is kept (none made yet, or its writing failed).
  bool empty() const { return m_run == nullptr; }

  // Writes the run anew: `write(KwDocumentInterface*)` makes the writes and
  // returns its failure. A failed writing keeps none, so that AddTo lets
  // the document's own writes fail as they do.
  template <typename Write>
  void Make(Write&& write) {
    m_run = SolrXmlDocument::MakeRun();
    if (write(static_cast<KwDocumentInterface*>(m_run.get())).IsError()) m_run.reset();
  }

  // Adds the kept run to `doc`; without one, or into a document of another
  // type (a Solr document's own subclass included), `write` makes the
  // writes there itself. A write the client refused is error 1001, as the
  // field writers' own.
  template <typename Write>
  CUrError AddTo(KwDocumentInterface* doc, Write&& write) const {
    // Asked of every document: the exact type is the cheaper question.
    if (m_run == nullptr || doc == nullptr || typeid(*doc) != typeid(SolrXmlDocument)) {
      return write(doc);
    }
    std::string refused;
    if (!static_cast<SolrXmlDocument*>(doc)->AddRun(*m_run, &refused)) {
      return FXERR(1001, "Failed to add %s to element.", refused.c_str());
    }
    return CUrError::Success();
  }

 private:
  std::unique_ptr<SolrXmlDocument> m_run;
};

}  // namespace I2
