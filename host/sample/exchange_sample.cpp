/*
 * Builds an Exchange mailbox backup job from a small spec and writes it to disk together with the
 * JSON texts that go with it. MakeExchangeSample has SampleBuilder fill an ExchangeSample with
 * mailboxes, items and archive file ids; the action logs and the world, expected and documents
 * texts are then all derived from that one object, so they agree with each other. GUIDs come from
 * a random sequence seeded with the job id, and archive offsets, sizes and times from a running
 * item counter. The order in which items are built is therefore part of the result: an item added
 * in the middle changes those that follow.
 */
#include "host/sample/exchange_sample.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <vector>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/algorithm/string/split.hpp>
#include <nlohmann/json.hpp>

#include "host/sample/job_files.h"
#include "host/sample/sample_job.h"
#include "platform/files/path_utils.h"
#include "platform/files/ur_file.h"
#include "platform/messages/databrowse.h"
#include "platform/messages/idx_metadata.h"
#include "platform/messages/indexing.h"

namespace I2 {
namespace Sample {

namespace {

namespace fs = std::filesystem;
using IdxMetadata::AddressInfo;
using IdxMetadata::ExchangeProperties;
using Indexing::FSItem;

// The stream of the job and its view.
const char kStreamId[] = "1";
// Also a directory level: the action logs are written under the job's directory in 1/default.
const char kView[] = "default";
// The parent GUID that marks a mailbox item, and the flags of folders and
// stubs, as the mailbox agent writes them.
const char kMailboxParentGuid[] = "00000000000000000000000000000001";
constexpr int64_t kFolderFlag = 0x4000;
// Goes into the item's separate stub flags field, not into the object flags that hold kFolderFlag.
constexpr int64_t kStubFlag = 0x200;
// Command types.
constexpr int32_t kAddCommand = 0;
// A delete carries the same full item as the add before it.
constexpr int32_t kDeleteCommand = 2;
// The job's archive files.
constexpr uint32_t kFirstAfileId = 81231;
// Items alternate between the files by their serial number: 0 goes to the first, 1 to the second,
// 2 to the first again.
constexpr uint32_t kAfileCount = 2;
// Space each item takes in its archive file.
constexpr uint64_t kItemSpan = 256 * 1024;
// The operation type the job manager answers for the job: a backup.
constexpr int kBackupOperation = 4;
const char kDomain[] = "contoso.example";

// The alias is either a bare name, which Address completes with kDomain, or a whole address, which
// it leaves alone.
struct Person {
  const char* name;
  const char* alias;
};

// The order matters: in the user sample mailbox m belongs to kOwners[m], and AddMessage relies on
// that when it picks the owner and the colleagues. The last entry is the one whose mailbox item
// leaves its owner out.
const Person kOwners[] = {
    {"Ann Lee", "ann.lee"}, {"Bob Stone", "bob.stone"}, {"Carla Diaz", "carla.diaz"}};
// The journal mailbox of the journal sample.
const Person kJournalMailbox = {"Journal Mailbox", "journal"};
const Person kOutside[] = {{"Dana Whitfield", "dana@fabrikam.example"},
                           {"Erik Sandoval", "erik.sandoval@northwind.example"},
                           {"Farah Qureshi", "farah@adatum.example"},
                           {"Gus Moreno", "gus.moreno@fabrikam.example"}};

// A parent must stand before its subfolders, since AddFolders looks up the parent's GUID by name.
// The folder names AddMessage chooses from must be listed here too.
const char* kFolders[] = {"Inbox", "Sent Items", "Deleted Items", "Inbox\\Projects"};
const char* kTopics[] = {"Q3 budget review",      "Vendor contract renewal", "Team offsite agenda",
                         "Security audit findings", "Release 4.2 schedule",   "Customer escalation",
                         "Hiring plan update",     "Board deck draft",        "Travel approval",
                         "Weekly status"};
const char* kAttachments[] = {"Q3-budget.xlsx", "contract-v7.pdf", "agenda.docx", "findings.pdf",
                              "schedule.mpp",   "timeline.png",    "plan.xlsx",   "deck.pptx"};

// Deterministic GUIDs in the backup's form: upper case with hyphens.
class GuidMaker {
 public:
  // The standard fixes the output of mt19937_64 for a given seed, so one job id gives the same
  // GUIDs on every platform.
  explicit GuidMaker(uint64_t seed) : m_random(seed) {}
  // Takes exactly two draws for each GUID, so one more or one fewer call shifts all later GUIDs.
  std::string Next() {
    const uint64_t high = m_random();
    const uint64_t low = m_random();
    char text[40];
    // The literal 4 is the version digit of a random GUID, and 0x8000 over 14 random bits makes
    // the fourth group start with 8, 9, A or B. The text is 36 characters long and fits the buffer
    // with its terminator.
    std::snprintf(text, sizeof(text), "%08X-%04X-4%03X-%04X-%012llX",
                  static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xffff),
                  static_cast<unsigned>(high & 0xfff),
                  static_cast<unsigned>(0x8000 | ((low >> 48) & 0x3fff)),
                  static_cast<unsigned long long>(low & 0xffffffffffffull));
    return text;
  }

 private:
  std::mt19937_64 m_random;
};

std::string Address(const Person& person) {
  const std::string alias = person.alias;
  return alias.find('@') != std::string::npos ? alias : alias + "@" + kDomain;
}

// Appends one person to a recipient list.
void Add(ExchangeRecipients& list, const Person& person) {
  // The names decide for both texts whether a separator is due, which keeps them parallel: entry i
  // of the names and entry i of the addresses are the same person. A name must therefore be
  // non-empty and hold no ';'.
  if (!list.displayNames.empty()) {
    list.displayNames += ";";
    list.smtpAddresses += ";";
  }
  list.displayNames += person.name;
  list.smtpAddresses += Address(person);
}

// Builds the items of the sample in play order.
class SampleBuilder {
 public:
  // The spec must be in the sample already, because its job id seeds the GUIDs here.
  explicit SampleBuilder(ExchangeSample& sample)
      : m_sample(sample), m_guids(sample.spec.jobId) {}

  // Mailboxes come first, then folders, then messages: folders need the GUIDs of the mailbox
  // items, messages need those of the folders, and AddMessage takes the number of mailboxes as the
  // number of owners.
  void Build() {
    if (m_sample.spec.backupSetType == "journal") {
      BuildJournal();
      return;
    }
    for (size_t m = 0; m < sizeof(kOwners) / sizeof(kOwners[0]); ++m) AddMailbox(m);
    for (size_t m = 0; m < m_sample.mailboxes.size(); ++m) AddFolders(m);
    // Message n of every mailbox is added before message n + 1 of the first, so the mailboxes are
    // mixed throughout the logs.
    for (uint32_t n = 0; n < m_sample.spec.messagesPerMailbox; ++n) {
      for (size_t m = 0; m < m_sample.mailboxes.size(); ++m) AddMessage(m, n);
    }
    // Both go into the first mailbox under the numbers 9000 and 9001, which stay clear of the
    // ordinary message numbers up to 9000 messages per mailbox.
    AddJournalReport(0);
    AddStub(0);
    // The last message of the second mailbox is deleted again.
    for (auto it = m_sample.items.rbegin(); it != m_sample.items.rend(); ++it) {
      // Searching from the back finds the newest match. When the spec asks for no messages there
      // is none, and nothing is deleted.
      if (it->mailbox == 1 && it->kind == ExchangeKind::kMessage) {
        // Only marks the item, which stays in the list; Commands turns the mark into a delete
        // command.
        it->deleted = true;
        break;
      }
    }
    // Has to follow the last item, because the chunk size is worked out from the final item count.
    AddArchiveFiles();
  }

 private:
  void AddArchiveFiles() {
    for (uint32_t i = 0; i < kAfileCount; ++i) m_sample.afileIds.push_back(AfileId(i));
    // Makes the chunk large enough for the fuller of the two files. The division rounds down, so
    // the extra slot covers an odd item: 41 items put 21 into the first file, and 41 / 2 + 1 is
    // 21. An even count leaves one slot spare: 26 items give 14 slots, or 3670016 bytes.
    m_sample.chunkSize = (m_serial / kAfileCount + 1) * kItemSpan;
  }

  // The spec's offset moves both ids, so that samples can use different archive files: an offset
  // of 10 gives 81241 and 81242.
  uint32_t AfileId(uint64_t serial) const {
    return kFirstAfileId + m_sample.spec.afileIdOffset + static_cast<uint32_t>(serial % kAfileCount);
  }

  // The journal mailbox, its Inbox and the journal reports; the people the
  // reports name are known to the directory only.
  void BuildJournal() {
    // These people get no mailbox GUID and go into `others`, so the world lists them in the
    // directory but not among the mailbox owners.
    for (const Person& person : kOwners) m_sample.others.push_back(Known(person, false));
    AddMailbox(kJournalMailbox);
    // The reports are all filed in the Inbox, so no other folder is needed.
    AddFolders(0, {"Inbox"});
    for (uint32_t n = 0; n < m_sample.spec.messagesPerMailbox; ++n) AddJournalEnvelope(n);
    AddArchiveFiles();
  }

  // A journal report: the message's own recipients, the journal recipient
  // list of everyone it reached, a compliance Bcc on every third and a Bcc
  // (which a journal mailbox does not index) on every fifth.
  void AddJournalEnvelope(uint32_t n) {
    const size_t people = sizeof(kOwners) / sizeof(kOwners[0]);
    const size_t outside = sizeof(kOutside) / sizeof(kOutside[0]);
    const std::string topic = kTopics[n % (sizeof(kTopics) / sizeof(kTopics[0]))];
    ExchangeSampleItem& item = NewMessage(0, ExchangeKind::kMessage, "Inbox", topic, n);
    item.xHeader = "X-MS-Journal-Report";
    item.xHeaderValues = {"Journal", "Envelope"};
    // Reports 3, 7, 11 and so on come from outside. As there are four outsiders, n % 4 is 3 for
    // each of these and the sender is the same last entry every time.
    const Person& sender = n % 4 == 3 ? kOutside[n % outside] : kOwners[n % people];
    Add(item.from, sender);
    // The offsets 1 and 2 from n pick the two owners other than kOwners[n % 3], so an owner who
    // sends a report is not among its recipients.
    Add(item.to, kOwners[(n + 1) % people]);
    if (n % 2 == 0) Add(item.to, kOutside[(n + 1) % outside]);
    if (n % 3 == 1) Add(item.cc, kOwners[(n + 2) % people]);
    if (n % 3 == 0) Add(item.complianceBcc, kOwners[(n + 2) % people]);
    // A multiple of 6 is also a multiple of 3, so this adds a second person to a list that is
    // already started. Report 0 gets Carla Diaz and Farah Qureshi.
    if (n % 6 == 0) Add(item.complianceBcc, kOutside[(n + 2) % outside]);
    // Left out of the journal recipient list below, which is joined from To, Cc and compliance Bcc
    // only.
    if (n % 5 == 0) Add(item.bcc, kOwners[(n + 2) % people]);
    for (const ExchangeRecipients* list : {&item.to, &item.cc, &item.complianceBcc}) {
      if (list->smtpAddresses.empty()) continue;
      if (!item.journalRecipients.empty()) item.journalRecipients += ";";
      item.journalRecipients += list->smtpAddresses;
    }
  }

  std::string MailboxPath(size_t m) const { return "\\MB\\{" + m_sample.mailboxes[m].guid + "}"; }

  // Every item is made here, which keeps the serial number and the GUID sequence in step. The
  // returned reference points into the sample's items, so callers finish with it before they add
  // another item.
  ExchangeSampleItem& NewItem(size_t m, ExchangeKind kind, const std::string& parent,
                              const std::string& path) {
    ExchangeSampleItem& item = m_sample.items.emplace_back();
    item.mailbox = m;
    item.kind = kind;
    item.objectGuid = m_guids.Next();
    item.parentGuid = parent;
    item.path = path;
    item.afileId = AfileId(m_serial);
    // Each file is filled slot by slot: serial 5 falls into the second file (5 % 2 is 1) at slot
    // 2, which is offset 524288.
    item.afileOffset = (m_serial / kAfileCount) * kItemSpan;
    // Spreads the sizes from 2048 to at most 182047 bytes, below kItemSpan, so neighbours in an
    // archive file do not overlap.
    item.size = 2048 + (m_serial * 7919) % 180000;
    // Starts 30 days before the job and moves on an hour and seven seconds per item, so no two
    // items share a time. Items up to serial 718 are dated before the job's start.
    item.receivedTime = m_sample.spec.startTime - 86400 * 30 + m_serial * 3607;
    // Raised only after the file, offset, size and time have all been taken from the same value.
    ++m_serial;
    return item;
  }

  // The last mailbox's item does not name its owner: the application
  // manager does.
  void AddMailbox(size_t m) {
    AddMailbox(kOwners[m], m + 1 < sizeof(kOwners) / sizeof(kOwners[0]));
  }

  // A person as the directory knows them, with a new directory GUID.
  ExchangeSampleMailbox Known(const Person& person, bool itemNamesOwner,
                              const std::string& guid = std::string()) {
    ExchangeSampleMailbox known;
    known.guid = guid;
    known.displayName = person.name;
    known.domainAlias = person.alias;
    known.smtpAddress = Address(person);
    // Drawn for everyone, including people without a mailbox, and distinct from the mailbox GUID.
    known.directoryGuid = m_guids.Next();
    known.itemNamesOwner = itemNamesOwner;
    return known;
  }

  // itemNamesOwner false: only the application manager knows the owner.
  void AddMailbox(const Person& owner, bool itemNamesOwner = true) {
    const size_t m = m_sample.mailboxes.size();
    // Drawn in its own statement before Known draws the directory GUID; the mailbox item's GUID
    // comes third. Swapping these steps changes the sample.
    const std::string guid = m_guids.Next();
    const ExchangeSampleMailbox mailbox = Known(owner, itemNamesOwner, guid);
    // Must come before NewItem, as MailboxPath(m) reads the entry added here.
    m_sample.mailboxes.push_back(mailbox);
    ExchangeSampleItem& item =
        NewItem(m, ExchangeKind::kMailbox, kMailboxParentGuid, MailboxPath(m));
    item.subject = "Mailbox - " + mailbox.displayName;
    // The parent GUID of the top folders. It belongs to the mailbox's item and is not the mailbox
    // GUID used in paths.
    m_mailboxItems.push_back(item.objectGuid);
  }

  void AddFolders(size_t m) {
    AddFolders(m, std::vector<const char*>(std::begin(kFolders), std::end(kFolders)));
  }

  void AddFolders(size_t m, const std::vector<const char*>& folders) {
    for (const char* folder : folders) {
      const std::string name = folder;
      const size_t cut = name.rfind('\\');
      // A name with a backslash is split at the last one: "Inbox\Projects" has the parent "Inbox"
      // and the subject "Projects". A parent not yet added would get an empty GUID here, because
      // the map's [] inserts a missing key.
      const std::string parent = cut == std::string::npos ? m_mailboxItems[m]
                                                          : m_folders[{m, name.substr(0, cut)}];
      ExchangeSampleItem& item =
          NewItem(m, ExchangeKind::kFolder, parent, MailboxPath(m) + "\\" + name);
      // MakeItem does not send a folder's subject; the documents text is what uses it.
      item.subject = cut == std::string::npos ? name : name.substr(cut + 1);
      m_folders[{m, name}] = item.objectGuid;
    }
  }

  // The folder must have been added to mailbox m before, or the parent GUID comes out empty.
  // Message 7 of the Inbox gets a path ending in "\Inbox\0007.msg".
  ExchangeSampleItem& NewMessage(size_t m, ExchangeKind kind, const std::string& folder,
                                 const std::string& subject, uint32_t n) {
    char name[32];
    std::snprintf(name, sizeof(name), "%04u", n);
    ExchangeSampleItem& item = NewItem(m, kind, m_folders[{m, folder}],
                                       MailboxPath(m) + "\\" + folder + "\\" + name + ".msg");
    item.subject = subject;
    // Set for messages and stubs alike; MakeItem takes a non-empty class as the sign to write
    // importance and modified time too.
    item.messageClass = "IPM.Note";
    return item;
  }

  // Every choice follows from n and m by remainders rather than random draws, so changing one rule
  // leaves the others and the GUIDs as they were.
  void AddMessage(size_t m, uint32_t n) {
    const size_t owners = m_sample.mailboxes.size();
    // Numbers the messages across all mailboxes, so that message n differs from one mailbox to the
    // next. With three owners, message 4 of mailbox 1 is serial 13 and gets topic 3, "Security
    // audit findings".
    const uint32_t serial = static_cast<uint32_t>(n * owners + m);
    const bool sent = n % 5 == 1;
    // The first rule that fits wins. Message 31 fits both the sent and the Projects rule and goes
    // to Sent Items; message 38 fits Projects and Deleted Items and goes to Projects.
    const char* folder = sent ? "Sent Items" : n % 7 == 3 ? "Inbox\\Projects"
                                             : n % 11 == 5 ? "Deleted Items"
                                                           : "Inbox";
    std::string subject = kTopics[serial % (sizeof(kTopics) / sizeof(kTopics[0]))];
    if (n % 3 == 2) subject = "RE: " + subject;
    ExchangeSampleItem& item = NewMessage(m, ExchangeKind::kMessage, folder, subject, n);
    const Person& owner = kOwners[m];
    // The step is 1 for even n and 2 for odd n, so with three owners this is never the mailbox's
    // own owner.
    const Person& colleague = kOwners[(m + 1 + n % 2) % owners];
    const Person& outsider = kOutside[serial % (sizeof(kOutside) / sizeof(kOutside[0]))];
    if (sent) {
      Add(item.from, owner);
      Add(item.to, outsider);
      Add(item.to, colleague);
    } else {
      Add(item.from, n % 2 == 0 ? colleague : outsider);
      Add(item.to, owner);
    }
    // For even n the colleague is one step from m, so two steps give the third owner, who is in
    // neither From nor To.
    if (n % 2 == 0) Add(item.cc, kOwners[(m + 2) % owners]);
    // Applies to odd n only, so it never meets the rule above. The next outsider after this
    // message's own one is taken, so the two differ.
    if (n % 4 == 1) Add(item.cc, kOutside[(serial + 1) % (sizeof(kOutside) / sizeof(kOutside[0]))]);
    // n is even here, so this is the colleague again: the sender of a received message, or a To
    // recipient of a sent one such as message 6.
    if (n % 6 == 0) Add(item.bcc, kOwners[(m + 1) % owners]);
    if (n % 4 == 0) {
      const size_t count = sizeof(kAttachments) / sizeof(kAttachments[0]);
      // One name per message, so the 0x12 separator of attachment names is not needed.
      item.attachmentNames = kAttachments[serial % count];
    }
    if (n % 10 == 7) {
      item.xHeader = "X-MS-Exchange-Organization-SCL";
      item.xHeaderValues = {"Internal", "Mailbox", "thread-" + std::to_string(serial % 17), "Note"};
    }
    item.importance = n % 9 == 0 ? 2 : 1;
  }

  void AddJournalReport(size_t m) {
    ExchangeSampleItem& item = NewMessage(m, ExchangeKind::kMessage, "Inbox",
                                          "Journal report: Vendor contract renewal", 9000);
    // This address holds '@' and is therefore used without adding kDomain.
    Add(item.from, {"Microsoft Exchange", "journal@contoso.example"});
    Add(item.to, kOwners[m]);
    // Sits in a user mailbox, so the expected counts leave it out: they count journal headers in a
    // journal sample only.
    item.journalRecipients = Address(kOwners[1]) + ";" + Address(kOwners[2]) + ";" +
                             Address(kOutside[0]);
    item.xHeader = "X-MS-Journal-Report";
    item.xHeaderValues = {"Journal", "Envelope"};
  }

  void AddStub(size_t m) {
    ExchangeSampleItem& item = NewMessage(m, ExchangeKind::kStub, "Inbox",
                                          "FY22 archive: audit workpapers", 9001);
    Add(item.from, kOutside[2]);
    Add(item.to, kOwners[m]);
    // Stubs are the only items with a data GUID, and its presence makes MakeItem write the data
    // info.
    item.dataGuid = m_guids.Next();
    item.attachmentNames = "workpapers-2022.zip";
  }

  ExchangeSample& m_sample;
  GuidMaker m_guids;
  // Items made so far over all mailboxes; decides where the next one lies in the archive files,
  // its size and its time.
  uint64_t m_serial = 0;
  // Object GUIDs of the mailbox items, at the same index as m_sample.mailboxes.
  std::vector<std::string> m_mailboxItems;
  // Object GUIDs of the folders by mailbox index and full folder name, such as "Inbox\Projects".
  std::map<std::pair<size_t, std::string>, std::string> m_folders;
};

void SetRecipients(LxMessageBase& props, uint32_t field, const ExchangeRecipients& list) {
  // Returns before asking for the address message, so a message without, say, a Cc does not touch
  // that field.
  if (list.smtpAddresses.empty()) return;
  LxMessageBase& address = props.GetMessage(field);
  address.SetString(AddressInfo::kDisplayNames, list.displayNames);
  address.SetString(AddressInfo::kSmtpAddresses, list.smtpAddresses);
}

// Turns a sample entry into the item message of a command. Optional parts are written only when
// the entry has them, so an empty text in the entry means an absent field in the item.
Indexing::IdxItem MakeItem(const ExchangeSample& sample, const ExchangeSampleItem& entry) {
  Indexing::IdxItem item;
  LxMessageBase& fsItem = item.GetMessage(Indexing::IdxItem::kFsItem);
  fsItem.SetString(FSItem::kPath, entry.path);
  fsItem.SetString(FSItem::kObjectGuid, entry.objectGuid);
  fsItem.SetString(FSItem::kParentGuid, entry.parentGuid);
  fsItem.SetInt64(FSItem::kObjectFlags, entry.kind == ExchangeKind::kFolder ? kFolderFlag : 0);
  if (entry.kind == ExchangeKind::kStub) fsItem.SetInt64(FSItem::kStubFlags, kStubFlag);
  fsItem.SetUInt32(FSItem::kAfileId, entry.afileId);
  fsItem.SetUInt64(FSItem::kAfileOffset, entry.afileOffset);
  fsItem.SetUInt64(FSItem::kSize, entry.size);
  fsItem.SetInt32(FSItem::kBackupTime, static_cast<int32_t>(sample.spec.startTime));
  fsItem.SetInt64(FSItem::kReceivedTime, entry.receivedTime);

  LxMessageBase& metadata = item.GetMessage(Indexing::IdxItem::kMetadata);
  if (!entry.dataGuid.empty()) {
    metadata.GetMessage(IdxMetadata::IdxMetaData::kDataInfo)
        .SetString(IdxMetadata::DataInfo::kDataGuid, entry.dataGuid);
  }
  LxMessageBase& props = metadata.GetMessage(IdxMetadata::IdxMetaData::kExchangeProperties);
  const ExchangeSampleMailbox& mailbox = sample.mailboxes[entry.mailbox];
  // When the item does not name the owner, the name can still be found in the world text, which
  // lists the owners of all mailboxes.
  if (entry.kind == ExchangeKind::kMailbox && mailbox.itemNamesOwner) {
    LxMessageBase& owner = props.GetMessage(ExchangeProperties::kOwnerAddress);
    owner.SetString(AddressInfo::kDisplayNames, mailbox.displayName);
    owner.SetString(AddressInfo::kSmtpAddresses, mailbox.smtpAddress);
  }
  if (entry.kind != ExchangeKind::kFolder) props.SetString(ExchangeProperties::kSubject, entry.subject);
  if (!entry.messageClass.empty()) {
    props.SetString(ExchangeProperties::kMessageClass, entry.messageClass);
    props.SetInt64(ExchangeProperties::kImportance, entry.importance);
    props.SetInt64(ExchangeProperties::kModifiedTime, entry.receivedTime);
  }
  SetRecipients(props, ExchangeProperties::kFrom, entry.from);
  SetRecipients(props, ExchangeProperties::kTo, entry.to);
  SetRecipients(props, ExchangeProperties::kCc, entry.cc);
  SetRecipients(props, ExchangeProperties::kBcc, entry.bcc);
  SetRecipients(props, ExchangeProperties::kComplianceBcc, entry.complianceBcc);
  if (!entry.attachmentNames.empty()) {
    props.SetString(ExchangeProperties::kAttachmentNames, entry.attachmentNames);
    props.SetInt64(ExchangeProperties::kHasAttachment, 1);
    props.SetInt64(ExchangeProperties::kHasAnyAttachment, 1);
  }
  if (!entry.xHeader.empty()) {
    LxMessageBase& header = props.GetMessage(ExchangeProperties::kXHeader);
    header.SetString(IdxMetadata::XHeaderInfo::kName, entry.xHeader);
    LxMessageBase& values = header.GetMessage(IdxMetadata::XHeaderInfo::kValues);
    const uint32_t fields[] = {IdxMetadata::XHeaderValues::kValue1, IdxMetadata::XHeaderValues::kValue2,
                               IdxMetadata::XHeaderValues::kValue3, IdxMetadata::XHeaderValues::kValue4,
                               IdxMetadata::XHeaderValues::kValue5, IdxMetadata::XHeaderValues::kValue6};
    // There are six value fields, so values past the sixth would be dropped. The sample uses four
    // at most.
    for (size_t i = 0; i < entry.xHeaderValues.size() && i < 6; ++i) {
      values.SetString(fields[i], entry.xHeaderValues[i]);
    }
  }
  if (!entry.journalRecipients.empty()) {
    props.SetString(ExchangeProperties::kJournalRecipients, entry.journalRecipients);
  }
  return item;
}

Indexing::IdxCommand Command(int32_t type, const Indexing::IdxItem& item) {
  Indexing::IdxCommand command;
  command.SetInt32(Indexing::IdxCommand::kType, type);
  command.SetMessage(Indexing::IdxCommand::kItem, item);
  return command;
}

// The same description goes into the stream file and into every action log, so a log can be
// matched to its job.
Indexing::StreamInfo MakeStream(const ExchangeSampleSpec& spec) {
  Indexing::StreamInfo stream;
  stream.SetUInt64(Indexing::StreamInfo::kJobId, spec.jobId);
  stream.SetString(Indexing::StreamInfo::kClientName, spec.clientName);
  stream.SetUInt32(Indexing::StreamInfo::kJobType, spec.jobType);
  stream.SetUInt32(Indexing::StreamInfo::kAppType, spec.appType);
  stream.SetString(Indexing::StreamInfo::kAppGuid, spec.appGuid);
  stream.SetString(Indexing::StreamInfo::kDbGroup, spec.dbGroup);
  LxMessageBase& database = stream.GetMessage(Indexing::StreamInfo::kDatabase);
  database.SetString(databrowse::DatabaseInfo::kDbName, spec.dbName);
  database.SetString(databrowse::DatabaseInfo::kView, kView);
  stream.SetString(Indexing::StreamInfo::kStreamId, kStreamId);
  stream.SetUInt32(Indexing::StreamInfo::kDeploymentNumber, spec.deploymentNumber);
  stream.SetUInt32(Indexing::StreamInfo::kBackupType, 1);
  stream.SetUInt32(Indexing::StreamInfo::kStartTime, spec.startTime);
  stream.SetUInt32(Indexing::StreamInfo::kEndTime, spec.endTime);
  return stream;
}

// The job's commands in play order: every item added, then the deletes.
std::vector<Indexing::IdxCommand> Commands(const ExchangeSample& sample) {
  std::vector<Indexing::IdxCommand> commands;
  std::vector<Indexing::IdxCommand> deletes;
  for (const ExchangeSampleItem& entry : sample.items) {
    const Indexing::IdxItem item = MakeItem(sample, entry);
    commands.push_back(Command(kAddCommand, item));
    // Held back until all items have been added, so a delete always follows the add of its item. A
    // deleted item yields two commands, which makes the command count larger than the item count.
    if (entry.deleted) deletes.push_back(Command(kDeleteCommand, item));
  }
  commands.insert(commands.end(), deletes.begin(), deletes.end());
  return commands;
}

CUrError WriteText(const std::string& path, const std::string& text) {
  CUrError err = CUrFile::ReplaceWhole(path, text);
  if (err.IsError()) return FXPUSH(err);
  return err;
}

// The ';'-separated entries of a recipient text, or the 0x12-separated
// names of an item's attachments; none of an empty text.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> entries;
  // Splitting an empty text would give one empty entry instead of none.
  if (!text.empty()) {
    boost::algorithm::split(entries, text, [separator](char c) { return c == separator; });
  }
  return entries;
}

// A text as one value; none when it is empty.
std::vector<std::string> Whole(const std::string& text) {
  return text.empty() ? std::vector<std::string>() : std::vector<std::string>{text};
}

}  // namespace

// The names are also the keys of the per-mailbox counts in ExchangeSampleExpected, so a change
// here must be made there as well.
const char* ExchangeKindName(ExchangeKind kind) {
  switch (kind) {
    case ExchangeKind::kMailbox:
      return "mailbox";
    case ExchangeKind::kFolder:
      return "folder";
    case ExchangeKind::kMessage:
      return "message";
    case ExchangeKind::kStub:
      return "stub";
  }
  return "unknown";
}

ExchangeSample MakeExchangeSample(const ExchangeSampleSpec& spec) {
  ExchangeSample sample;
  // Must be set before the builder is created, which reads the job id at once.
  sample.spec = spec;
  SampleBuilder(sample).Build();
  return sample;
}

CUrError WriteExchangeSampleJob(const std::string& dir, const ExchangeSample& sample) {
  const ExchangeSampleSpec& spec = sample.spec;
  const std::string streamDir = (fs::path(dir) / kStreamId / kView).string();
  CUrError err = MakeDirs(streamDir);
  if (err.IsError()) return err;
  const Indexing::StreamInfo stream = MakeStream(spec);
  err = WriteXml((fs::path(dir) / kStreamFile).string(), stream);
  if (err.IsError()) return err;

  const std::vector<Indexing::IdxCommand> commands = Commands(sample);
  // Zero counts as one. Without this the loop below would never advance, and a list size of zero
  // would divide by zero. ExchangeSampleExpected repeats the rule for the log size.
  const size_t perLog = spec.itemsPerLog == 0 ? 1 : spec.itemsPerLog;
  const size_t perList = spec.itemsPerList == 0 ? 1 : spec.itemsPerList;
  uint32_t logs = 0;
  for (size_t first = 0; first < commands.size(); first += perLog) {
    std::vector<Indexing::IdxCommandList> lists;
    const size_t end = std::min(commands.size(), first + perLog);
    for (size_t n = first; n < end; ++n) {
      // Counted from the log's first command, so each log opens with a new list and lists.back()
      // always exists. With 16 per log and 8 per list, 26 commands make one log with lists of 8
      // and 8 and one with 8 and 2.
      if ((n - first) % perList == 0) lists.emplace_back();
      lists.back().AddToList(Indexing::IdxCommandList::kCommands) = commands[n];
    }
    // Raised before the name is made, so logs are numbered from 1 and the final value is the
    // number of logs.
    ++logs;
    err = WriteActionLog((fs::path(streamDir) / Utils::makeLogfileName(logs)).string(), stream,
                         lists);
    if (err.IsError()) return err;
  }
  // Written last, when the log count is known and every log has been written; an earlier error
  // returns without it.
  return WriteJobCommit((fs::path(dir) / kJobCommitFile).string(), {{kStreamId, kView, logs}});
}

// Describes the surroundings the job refers to: its subclient, archive files, mailbox owners,
// directory and database. ordered_json keeps keys in the order given, so the text is the same on
// each run.
std::string ExchangeSampleWorld(const ExchangeSample& sample) {
  using nlohmann::ordered_json;
  const ExchangeSampleSpec& spec = sample.spec;
  ordered_json subclient = {{"guid", spec.appGuid},
                            {"subclientId", spec.subclientId},
                            {"clientId", spec.clientId},
                            {"appType", spec.appType},
                            {"backupSetId", spec.backupSetId},
                            {"backupSetGuid", spec.dbGroup},
                            {"backupSetType", spec.backupSetType},
                            {"instanceId", spec.instanceId},
                            {"deploymentNumber", spec.deploymentNumber}};
  ordered_json afiles = ordered_json::array();
  ordered_json chunks = ordered_json::array();
  uint64_t chunkNumber = 0;
  for (uint32_t afileId : sample.afileIds) {
    afiles.push_back({{"afileId", afileId},
                      {"time", spec.startTime},
                      {"deploymentNumber", spec.deploymentNumber}});
    // Each archive file is one chunk that starts at 0, and chunk numbers run from 1.
    chunks.push_back({{"afileId", afileId},
                      {"copyId", 1},
                      {"chunkNumber", ++chunkNumber},
                      {"physicalOffset", 0},
                      {"physicalSize", sample.chunkSize}});
  }
  ordered_json job = {{"jobId", spec.jobId},
                      {"operationType", kBackupOperation},
                      {"subclientId", spec.subclientId},
                      {"archiveFiles", afiles},
                      {"chunks", chunks}};
  ordered_json owners = ordered_json::array();
  ordered_json directory = ordered_json::array();
  for (const ExchangeSampleMailbox& mailbox : sample.mailboxes) {
    owners.push_back({{"mailboxGuid", mailbox.guid},
                      {"displayName", mailbox.displayName},
                      {"domainAlias", mailbox.domainAlias},
                      {"smtpAddress", mailbox.smtpAddress}});
  }
  // The directory knows more people than own mailboxes: `others` is filled for the journal sample
  // and is empty for the user sample.
  std::vector<ExchangeSampleMailbox> known = sample.mailboxes;
  known.insert(known.end(), sample.others.begin(), sample.others.end());
  for (const ExchangeSampleMailbox& mailbox : known) {
    // The directory writes GUIDs in braces, unlike the mailbox GUIDs in the owner list.
    directory.push_back({{"key", mailbox.smtpAddress},
                         {"guid", "{" + mailbox.directoryGuid + "}"},
                         {"displayName", mailbox.displayName},
                         {"smtpAddress", mailbox.smtpAddress},
                         {"domainAlias", mailbox.domainAlias}});
  }
  ordered_json database = {
      {"group", spec.dbGroup}, {"name", spec.dbName}, {"solr", "cloud"}, {"collection", spec.collection}};
  ordered_json world = {{"subclients", ordered_json::array({subclient})},
                        {"jobs", ordered_json::array({job})},
                        {"mailboxOwners", owners},
                        {"directory", directory},
                        {"databases", ordered_json::array({database})}};
  return world.dump(2) + "\n";
}

std::string ExchangeSampleExpected(const ExchangeSample& sample) {
  using nlohmann::ordered_json;
  ordered_json mailboxes = ordered_json::array();
  for (size_t m = 0; m < sample.mailboxes.size(); ++m) {
    // All kinds start at zero, so a kind with no items still shows up in the counts.
    ordered_json counts = {{"mailbox", 0}, {"folder", 0}, {"message", 0}, {"stub", 0}};
    for (const ExchangeSampleItem& item : sample.items) {
      if (item.mailbox != m) continue;
      ordered_json& count = counts[ExchangeKindName(item.kind)];
      count = count.get<int>() + 1;
    }
    mailboxes.push_back({{"guid", sample.mailboxes[m].guid},
                         {"owner", sample.mailboxes[m].displayName},
                         {"documents", counts}});
  }
  // Messages and stubs carry recipients: a journal mailbox indexes the
  // journal header and the compliance Bcc, any other mailbox the Bcc.
  const bool journal = sample.spec.backupSetType == "journal";
  // In the 24 reports of the journal sample each has a To, so all 24 have a journal header, and
  // the 8 whose number divides by 3 have a compliance Bcc.
  size_t journalHeaders = 0;
  size_t complianceBccs = 0;
  size_t bccs = 0;
  for (const ExchangeSampleItem& item : sample.items) {
    if (item.kind != ExchangeKind::kMessage && item.kind != ExchangeKind::kStub) continue;
    if (journal && !item.journalRecipients.empty()) ++journalHeaders;
    if (journal && !item.complianceBcc.smtpAddresses.empty()) ++complianceBccs;
    if (!journal && !item.bcc.smtpAddresses.empty()) ++bccs;
  }
  // The job's commands (an item each, and a delete for each deleted
  // item), written a log at a time.
  const size_t commands = Commands(sample).size();
  // Has to match the log size WriteExchangeSampleJob uses. The log count below rounds up: 26
  // commands at 16 per log give (26 + 15) / 16, which is 2.
  const size_t perLog = sample.spec.itemsPerLog == 0 ? 1 : sample.spec.itemsPerLog;
  ordered_json expected = {{"collection", sample.spec.collection},
                           {"jobId", sample.spec.jobId},
                           {"logs", (commands + perLog - 1) / perLog},
                           {"items", commands},
                           {"documents", sample.items.size()},
                           {"withJournalHeader", journalHeaders},
                           {"withComplianceBcc", complianceBccs},
                           {"withBcc", bccs},
                           // Every item is played; the commit sends one
                           // statistics request.
                           {"skipped", 0},
                           {"gateway", {{"PopulateExchangeIdxStats", 1}}},
                           {"mailboxes", mailboxes}};
  return expected.dump(2) + "\n";
}

std::string ExchangeSampleDocuments(const ExchangeSample& sample) {
  using nlohmann::ordered_json;
  const bool journal = sample.spec.backupSetType == "journal";
  // One document a line, so that a change to the sample shows as the
  // documents it changes.
  std::string documents;
  for (const ExchangeSampleItem& item : sample.items) {
    // On SolrCloud a user mailbox's documents are routed by their mailbox;
    // a journal backup job's documents have no prefix.
    const std::string prefix =
        journal ? "" : boost::algorithm::to_lower_copy(sample.mailboxes[item.mailbox].guid) + "!";
    // Ids are in lower case although the GUIDs are made in upper case; the '!' ends the routing
    // prefix.
    ordered_json document = {{"id", prefix + boost::algorithm::to_lower_copy(item.objectGuid)},
                             {"subject", ordered_json::array({item.subject})},
                             {"folder", ordered_json::array({item.path})}};
    // Only what a field holds is listed: a field left out holds nothing.
    const auto put = [&document](const char* key, const std::vector<std::string>& values) {
      if (!values.empty()) document[key] = values;
    };
    if (item.kind == ExchangeKind::kMessage || item.kind == ExchangeKind::kStub) {
      put("messageClass", Whole(item.messageClass));
      // The sender is listed as one value, whereas the recipient lists below are split into one
      // value per person.
      put("from", Whole(item.from.smtpAddresses));
      put("to", Split(item.to.smtpAddresses, ';'));
      put("toNames", Split(item.to.displayNames, ';'));
      put("cc", Split(item.cc.smtpAddresses, ';'));
      // A journal mailbox indexes the compliance Bcc, any other the Bcc.
      put(journal ? "complianceBcc" : "bcc",
          Split(journal ? item.complianceBcc.smtpAddresses : item.bcc.smtpAddresses, ';'));
      put("attachments", Split(item.attachmentNames, '\x12'));
    }
    // dump() without an indent keeps a document on a single line, and the comma is put before each
    // document but the first, so none trails at the end.
    documents += (documents.empty() ? "\n  " : ",\n  ") + document.dump();
  }
  // The outer object is put together by hand, since dumping it as a whole would not give one
  // document a line.
  return "{\"jobId\": " + std::to_string(sample.spec.jobId) + ", \"documents\": [" + documents +
         "\n]}\n";
}

// Its own job id also gives it a GUID sequence of its own. One mailbox, one folder and 24 reports
// make 26 items, so the job has a full log and a partly filled one.
ExchangeSampleSpec JournalSampleSpec() {
  ExchangeSampleSpec spec;
  spec.backupSetType = "journal";
  spec.jobId = 4713;
  spec.appGuid = "5C2E7B19-0A4D-4E63-8F21-B7D90C3A6E58";
  spec.dbGroup = "A07D3E52-9B1C-4C8F-A6E4-2D5B8F0C1E93";
  spec.dbName = spec.dbGroup;
  spec.subclientId = 503;
  spec.backupSetId = 78;
  spec.messagesPerMailbox = 24;
  spec.itemsPerLog = 16;
  spec.itemsPerList = 8;
  spec.afileIdOffset = 10;
  return spec;
}

// The user sample goes directly into `dir` and the journal sample into its "journal" subdirectory.
// If the first fails, the second is not written.
CUrError WriteExchangeSamples(const std::string& dir) {
  CUrError err = WriteExchangeSample(dir, MakeExchangeSample(ExchangeSampleSpec()));
  if (err.IsError()) return err;
  return WriteExchangeSample((fs::path(dir) / "journal").string(),
                             MakeExchangeSample(JournalSampleSpec()));
}

// Stops at the first error and leaves the files written before it in place, so a directory may
// then hold a job without all of its JSON texts.
CUrError WriteExchangeSample(const std::string& dir, const ExchangeSample& sample) {
  CUrError err = WriteExchangeSampleJob((fs::path(dir) / "job").string(), sample);
  if (err.IsError()) return err;
  err = WriteText((fs::path(dir) / "world.json").string(), ExchangeSampleWorld(sample));
  if (err.IsError()) return err;
  err = WriteText((fs::path(dir) / "expected.json").string(), ExchangeSampleExpected(sample));
  if (err.IsError()) return err;
  return WriteText((fs::path(dir) / "documents.json").string(), ExchangeSampleDocuments(sample));
}

}  // namespace Sample
}  // namespace I2
