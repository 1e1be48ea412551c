// Filing of the GUID repair, its fake-folder helpers and the job state of
// the wrapper.

#include <gtest/gtest.h>

#include <list>
#include <string>
#include <thread>
#include <vector>

#include "exchange/repair/idx_guid_reparation.h"
#include "exchange/repair/idx_guid_reparation_wrapper.h"
#include "platform/base/ur_error.h"

namespace I2 {
namespace {

using IdxMetadata::ExchMigrated;

// Checks the GUID repair at two levels: a single IdxGUIDReparation, whose addToCache files a
// document into a reparation cache, an object GUID cache, both or neither, depending on its
// migration kind, and the IdxGUIDReparationWrapper singleton, which keeps such state per job id.
// Doc and MailboxDoc build the input, and Lnks flattens cache entries to strings so that a whole
// list can be compared in order. The wrapper's state is not reset between tests, so each wrapper
// test uses job ids of its own.
DocumentInfo Doc(const std::string& mailbox, const std::string& lnks, const std::string& object,
                 const std::string& parent, ExchMigrated kind) {
  return DocumentInfo(mailbox, lnks, object, parent, kind);
}

// The mailbox's own document, describing it with a record of `type`.
DocumentInfo MailboxDoc(const std::string& mailbox, int32_t type, ExchMigrated kind) {
  DocumentInfo doc = Doc(mailbox, "\\" + mailbox, "o-" + mailbox, kMailboxParentGUID, kind);
  doc.mailboxInfo.isSet = true;
  // Differs from the mailbox name the document is filed under, so a listing shows which of the two
  // it returns.
  doc.mailboxInfo.mailboxGUID = "as given " + mailbox;
  doc.mailboxInfo.displayName = "Name " + mailbox;
  doc.mailboxInfo.smtpAddress = mailbox + "@example.com";
  doc.mailboxInfo.mailboxType = type;
  return doc;
}

std::vector<std::string> Lnks(const std::list<ObjectParentReparationGUID>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.lnks + "=" + e.objectGUID);
  return out;
}

TEST(GuidReparationTest, FakeFolderLnksIsTheFolderAboveTheMailboxRoot) {
  struct Case {
    std::string path;
    std::string lnks;
  };
  // The expected text runs from the first backslash up to the fourth: in \A\{G}\F1\F2 the fourth
  // stands before F2, which leaves \A\{G}\F1. With fewer than four the result is empty, and text
  // ahead of the first backslash, such as the x here, is dropped.
  const Case cases[] = {
      {"\\A\\{G}\\F1\\F2\\M", "\\A\\{G}\\F1"},
      {"\\A\\{G}\\F1\\F2", "\\A\\{G}\\F1"},
      {"\\A\\{G}\\F1", ""},
      {"x\\A\\B\\C\\D", "\\A\\B\\C"},
      {"", ""},
  };
  for (const Case& c : cases) {
    // The preset text shows that the output is overwritten even where there is no folder to
    // return.
    std::string lnks = "preset";
    EXPECT_FALSE(IdxGUIDReparation::getFakeFolderLnks(c.path, lnks).IsError());
    EXPECT_EQ(c.lnks, lnks) << c.path;
  }
}

TEST(GuidReparationTest, FakeFolderObjectGUIDIsTheHexSha256OfItsText) {
  EXPECT_EQ("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
            IdxGUIDReparation::GetExMbObjectGUID("abc"));
}

TEST(GuidReparationTest, DocumentsAreFiledByTheirMigrationKind) {
  IdxGUIDReparation job;
  // The order matters: \a is filed twice and then once more as a fake folder, so each cache shows
  // which of the three it keeps. The owner correction for m1 meets an existing list, while the
  // first one for m2 does not.
  const DocumentInfo filed[] = {
      Doc("m1", "\\a", "first", "p", IdxMetadata::ParentGUIDCorrection),
      Doc("m1", "\\a", "second", "p", IdxMetadata::ParentGUIDCorrection),
      Doc("m1", "\\b", "entry-id", "p", IdxMetadata::MigratedWithEntryIdBasedObjectGUID),
      Doc("m1", "\\c", "not-the-mailbox", "p", IdxMetadata::NotMigrated),
      Doc("m1", "\\a", "fake", "p", IdxMetadata::PstFakeFolderInjection),
      Doc("m1", "\\d", "fake-new", "p", IdxMetadata::PstFakeFolderInjection),
      Doc("m1", "\\e", "owner", "p", IdxMetadata::KwOwnerDispCorrection),  // m1 has a list
      Doc("m2", "\\x", "owner-first", "p", IdxMetadata::KwOwnerDispCorrection),
      Doc("m2", "\\y", "owner-second", "p", IdxMetadata::KwOwnerDispCorrection),
      Doc("m2", "\\z", "after-owner", "p", IdxMetadata::ObjectGUIDCorrection),
  };
  for (const DocumentInfo& doc : filed) ASSERT_FALSE(job.addToCache(doc).IsError());

  // Reparation cache: the first per lnks, in filing order.
  EXPECT_EQ((std::vector<std::string>{"\\a=first", "\\d=fake-new"}),
            Lnks(job.reparationCache().getEntries("m1")));
  // An owner correction can open a mailbox's list but not extend it: \x starts the list of m2 and
  // \y is left out, while \z, an object GUID correction, is still appended.
  EXPECT_EQ((std::vector<std::string>{"\\x=owner-first", "\\z=after-owner"}),
            Lnks(job.reparationCache().getEntries("m2")));
  const auto first = job.reparationCache().getEntries("m1").front();
  // A freshly filed entry has its new parent equal to the old one and its index GUID equal to the
  // object GUID.
  EXPECT_EQ("p", first.oldParentGUID);
  EXPECT_EQ("p", first.newParentGUID);
  EXPECT_EQ("first", first.indexObjectGUID);
  EXPECT_EQ(ToReparte, first.status);

  // Object GUID cache: the last per lnks; a fake folder never replaces.
  struct Lookup {
    std::string mailbox;
    std::string lnks;
    std::string object;  // empty: absent (150)
  };
  // The two caches hold different sets: \b is found here but not in the reparation cache, \x is
  // the reverse, and \c and \e are in neither.
  const Lookup lookups[] = {
      {"m1", "\\a", "second"}, {"m1", "\\b", "entry-id"}, {"m1", "\\c", ""},
      {"m1", "\\d", "fake-new"}, {"m1", "\\e", ""},       {"m2", "\\x", ""},
  };
  for (const Lookup& l : lookups) {
    ObjectParentGUID record;
    const CUrError err = job.objectGUIDCache().getParentGUID(l.mailbox, l.lnks, record);
    if (l.object.empty()) {
      EXPECT_EQ(150, FXErrorUtil::GetErrNo(err)) << l.mailbox << l.lnks;
    } else {
      ASSERT_FALSE(err.IsError()) << l.mailbox << l.lnks;
      EXPECT_EQ(l.object, record.objectGUID);
    }
  }
}

TEST(GuidReparationTest, OnlyPstMailboxesFiledAsTheMailboxAreListed) {
  IdxGUIDReparation job;
  // Mailboxes of type 8 are listed, while mc with type 1 is left out. Filing mb ahead of ma lets
  // the checks tell key order from filing order.
  ASSERT_FALSE(job.addToCache(MailboxDoc("mb", 8, IdxMetadata::NotMigrated)).IsError());
  ASSERT_FALSE(job.addToCache(MailboxDoc("ma", 8, IdxMetadata::MigratedWithPathBasedObjectGUID))
                   .IsError());
  ASSERT_FALSE(job.addToCache(MailboxDoc("mc", 1, IdxMetadata::NotMigrated)).IsError());
  // Owner corrections never reach the object GUID cache.
  ASSERT_FALSE(job.addToCache(MailboxDoc("md", 8, IdxMetadata::KwOwnerDispCorrection)).IsError());
  // A later document without a record keeps the mailbox's record.
  ASSERT_FALSE(job.addToCache(Doc("mb", "\\f", "o", "p", IdxMetadata::ParentGUIDCorrection))
                   .IsError());

  std::list<MailboxInfo> listed;
  ASSERT_FALSE(job.objectGUIDCache().getPSTMbxInfo(listed).IsError());
  ASSERT_EQ(2u, listed.size());
  EXPECT_EQ("ma", listed.front().mailboxGUID);  // the cache key, in key order
  EXPECT_EQ("mb", listed.back().mailboxGUID);
  EXPECT_EQ("Name mb", listed.back().displayName);
  EXPECT_EQ("mb@example.com", listed.back().smtpAddress);
  EXPECT_EQ(8, listed.back().mailboxType);
  // The record was filed with isSet true, but the listing hands it out with the flag cleared.
  EXPECT_FALSE(listed.back().isSet);
}

TEST(GuidReparationWrapperTest, AFailedRunStillDropsOnlyItsOwnJobsState) {
  IdxGUIDReparationWrapper* wrapper = IdxGUIDReparationWrapper::Instance();
  const unsigned long failing = 910001;
  const unsigned long other = 910002;
  // This entry gives the run something to repair, so that it gets as far as the select; the
  // mailbox document fills the state that the listing reads afterwards.
  DocumentInfo entry = Doc("m1", "\\m1\\R\\F", "o", "p", IdxMetadata::ObjectGUIDCorrection);
  DocumentInfo mailbox = MailboxDoc("m1", 8, IdxMetadata::NotMigrated);
  DocumentInfo otherMailbox = MailboxDoc("m2", 8, IdxMetadata::NotMigrated);
  ASSERT_FALSE(wrapper->addToCache(failing, entry).IsError());
  ASSERT_FALSE(wrapper->addToCache(failing, mailbox).IsError());
  ASSERT_FALSE(wrapper->addToCache(other, otherMailbox).IsError());

  SolrInfo noClient(nullptr, SOLR_CLOUD, "exch_c1");  // the folder select cannot be sent
  EXPECT_EQ(22, FXErrorUtil::GetErrNo(wrapper->reparation(failing, noClient)));

  std::list<MailboxInfo> listed;
  ASSERT_FALSE(wrapper->getPSTMbxInfo(failing, listed).IsError());
  EXPECT_TRUE(listed.empty());
  EXPECT_FALSE(wrapper->reparation(failing, noClient).IsError());  // nothing left to run
  ASSERT_FALSE(wrapper->getPSTMbxInfo(other, listed).IsError());
  ASSERT_EQ(1u, listed.size());
  EXPECT_EQ("m2", listed.front().mailboxGUID);
}

TEST(GuidReparationWrapperTest, WorkersOfSeveralJobsFileAtTheSameTime) {
  IdxGUIDReparationWrapper* wrapper = IdxGUIDReparationWrapper::Instance();
  constexpr int kWorkers = 4;
  constexpr int kMailboxes = 50;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([wrapper, w] {
      // Workers 0 and 2 share job 940000, workers 1 and 3 share 940001, so threads meet both
      // within a job and across jobs.
      const unsigned long job = 940000 + w % 2;
      for (int m = 0; m < kMailboxes; ++m) {
        DocumentInfo doc =
            MailboxDoc("w" + std::to_string(w) + "m" + std::to_string(m), 8, IdxMetadata::NotMigrated);
        wrapper->addToCache(job, doc);
        std::list<MailboxInfo> listed;
        // How many mailboxes this sees depends on timing, so the count is checked only after the
        // join.
        wrapper->getPSTMbxInfo(job, listed);
      }
    });
  }
  for (std::thread& t : workers) t.join();
  for (unsigned long job : {940000ul, 940001ul}) {
    std::list<MailboxInfo> listed;
    ASSERT_FALSE(wrapper->getPSTMbxInfo(job, listed).IsError());
    // Two workers per job with 50 mailboxes each make 100. The names contain both w and m, so no
    // filing replaces another.
    EXPECT_EQ(static_cast<size_t>(kWorkers / 2 * kMailboxes), listed.size()) << job;
  }
}

}  // namespace
}  // namespace I2
