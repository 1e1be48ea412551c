// An Exchange application object ready to submit items: its Solr client
// set up, its routing state prepared for a deployment kind and mailbox
// kind as playback prepares it, and the owner of the test mailboxes known.
#pragma once

#include <string>

#include "platform/services/solr_engine.h"
#include "tests/exchange/population_fixture.h"

namespace I2 {

class SubmissionTest : public PopulationTest {
 protected:
  static constexpr const char* kCollection = "exch_c1";

  void SetUp() override {
    PopulationTest::SetUp();
    Prepare(SOLR_STANDALONE, App::EXCHANGE_USER_MAILBOX);
  }

  void Prepare(SolrType kind, App::ExchangeMonosweepBackupsetType mailbox) {
    UseKind(kind);
    m_app.setBackupSetType(mailbox);
    m_app.routing().setBackupSetType(mailbox);
    m_app.routing().setSolrType(kind);
    m_app.routing().setCollectionName(kCollection);
    Engine()->Init("solr", 8983, 50, false, nullptr, 0, kind == SOLR_CLOUD);
  }
  SolrEngine* Engine() { return m_app.routing().getSolrEngine(!m_app.routing().isInitialized()); }

  // A message of the mailbox, its owner known.
  TestItem Message(const std::string& mailbox, const std::string& objectGuid = "OBJ-1") {
    Triplet owner("Ann", "ann@x.com", mailbox);
    std::string key = mailbox;
    m_app.addToTripletMap(key, owner);
    TestItem item;
    item.path("\\A\\{" + mailbox + "}\\Inbox\\m1").objectGuid(objectGuid).objectFlags(0);
    item.fsInteger(Indexing::FSItem::kAfileId, 7).fsInteger(Indexing::FSItem::kAfileOffset, 512);
    return item;
  }

  bool Has(const Solr::DocumentRecord& doc, const std::string& field) const {
    for (const Solr::Field& f : doc.fields) {
      if (f.name == field) return true;
    }
    return false;
  }
};

}  // namespace I2
