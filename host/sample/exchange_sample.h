// The sample Exchange backup job: user mailboxes with their folders and
// mail, as the mailbox agent's backup writes them, and the world file the
// index server answers it from (host/world_file.h).
//
// The job directory has the layout of the file-system sample
// (host/sample/sample_job.h): stream.xml, jobcommit.xml and one stream of
// action logs. Each mailbox has its mailbox item, a few folders and its
// messages, with senders, To, Cc and Bcc recipients, attachments on some
// and an x-header on others; the first mailbox also has a journal report
// and a stub (a message whose data was archived elsewhere), and the last log
// deletes one message (Exchange playback keeps the document). Every item
// lies in one of the job's archive files, inside the chunks the world file
// gives the archive manager.
//
// The journal sample (JournalSampleSpec) is a backup job of a journal
// backup set: one journal mailbox whose Inbox holds journal reports, each
// with its sender, To and Cc recipients, the journal recipient list
// (everyone the message went to) and, on some, a compliance Bcc (a
// recipient no header names) and a Bcc that a journal mailbox does not
// index. The people the reports name are in the world's directory.
//
// Everything is made from the spec alone, so the same spec always gives the
// same bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/base/ur_error.h"

namespace I2 {
namespace Sample {

struct ExchangeSampleSpec {
  std::string clientName = "mailserver01";
  uint64_t jobId = 4712;
  uint32_t jobType = 4;
  uint32_t appType = 137;  // Exchange mailboxes
  std::string appGuid = "3D1F6A2B-7C4E-4B5A-9E8D-2F1A0B9C8D7E";  // the subclient's GUID
  std::string dbGroup = "9E4B2C71-5D3A-4F08-B6E2-1A7C9D0E3F45";  // backup-set GUID
  // Exchange databases are named after their backup set.
  std::string dbName = "9E4B2C71-5D3A-4F08-B6E2-1A7C9D0E3F45";
  uint32_t deploymentNumber = 1;
  uint32_t startTime = 1700003600;
  uint32_t endTime = 1700007200;
  // What the configuration knows of appGuid.
  uint64_t subclientId = 502;
  uint64_t clientId = 18;
  uint64_t backupSetId = 77;
  uint64_t instanceId = 5;
  // "user" or "journal": the kind of backup set, and of sample.
  std::string backupSetType = "user";
  // The SolrCloud collection of the database (configset "exchange").
  std::string collection = "exchange";
  uint32_t messagesPerMailbox = 100;  // journal: journal reports
  // Added to the ids of the job's archive files, so two samples' jobs
  // write to files of their own.
  uint32_t afileIdOffset = 0;
  uint32_t itemsPerLog = 120;  // commands per action log
  uint32_t itemsPerList = 40;  // commands per command list
};

// The journal sample's job, backup set and subclient.
ExchangeSampleSpec JournalSampleSpec();

enum class ExchangeKind { kMailbox, kFolder, kMessage, kStub };

// The name of a kind: "mailbox", "folder", "message", "stub".
const char* ExchangeKindName(ExchangeKind kind);

struct ExchangeSampleMailbox {
  std::string guid;  // as the backup writes it, upper case
  std::string displayName;
  std::string smtpAddress;
  std::string domainAlias;
  std::string directoryGuid;  // of the owner's directory object
  bool itemNamesOwner;        // false: only the application manager knows the owner
};

// A recipient list as an item carries it: ';'-separated.
struct ExchangeRecipients {
  std::string displayNames;
  std::string smtpAddresses;
};

struct ExchangeSampleItem {
  size_t mailbox;  // index into the mailboxes
  ExchangeKind kind;
  std::string objectGuid;
  std::string parentGuid;
  std::string path;
  std::string subject;  // folders: their own name
  std::string messageClass;
  ExchangeRecipients from, to, cc, bcc, complianceBcc;
  std::string attachmentNames;
  std::string xHeader;          // name of the x-header, empty for none
  std::vector<std::string> xHeaderValues;
  std::string journalRecipients;
  std::string dataGuid;  // stubs: where the data lives
  uint32_t afileId = 0;
  uint64_t afileOffset = 0;
  uint64_t size = 0;
  int64_t receivedTime = 0;
  int64_t importance = 1;
  bool deleted = false;  // the job also sends a delete command for it
};

struct ExchangeSample {
  ExchangeSampleSpec spec;
  std::vector<ExchangeSampleMailbox> mailboxes;
  // People the directory knows who have no mailbox in the backup set (the
  // journal sample's senders and recipients).
  std::vector<ExchangeSampleMailbox> others;
  std::vector<ExchangeSampleItem> items;  // in the order they are played
  std::vector<uint32_t> afileIds;         // the job's archive files
  uint64_t chunkSize = 0;                 // each archive file's one chunk
};

ExchangeSample MakeExchangeSample(const ExchangeSampleSpec& spec);

// Writes the job directory (created with its parents when missing; files
// already there are replaced). A failed write gives its error, naming the
// file.
CUrError WriteExchangeSampleJob(const std::string& dir, const ExchangeSample& sample);

// The world file of the sample's index server: its subclient, the job's
// archive files, chunks and operation type, the mailbox owners, the
// directory entries of the owners and the Solr collection of the database.
std::string ExchangeSampleWorld(const ExchangeSample& sample);

// What Solr holds after the job: per mailbox, the documents of each kind,
// and the documents with a journal header, a compliance Bcc and a Bcc.
std::string ExchangeSampleExpected(const ExchangeSample& sample);

// The field values Solr holds of each document of the job, by document id:
// subject, folder, message class, sender, To (addresses and names), Cc,
// Bcc or compliance Bcc, attachment names; a value left out is none.
std::string ExchangeSampleDocuments(const ExchangeSample& sample);

// Writes the job into dir/job, the world file into dir/world.json, the
// expected documents into dir/expected.json and their field values into
// dir/documents.json.
CUrError WriteExchangeSample(const std::string& dir, const ExchangeSample& sample);

// The shipped Exchange samples: the user-mailbox sample into dir and the
// journal sample into dir/journal, each as WriteExchangeSample writes it.
CUrError WriteExchangeSamples(const std::string& dir);

}  // namespace Sample
}  // namespace I2
