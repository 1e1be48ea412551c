// The fields every document carries (identity, job, times), the archive
// location of items that are not stubs, and the mailbox and folder steps.
//
// Ids, types and numbers go into integer fields as their low 32 bits read
// as a signed value, as the index has always held them. Times, sizes and
// offsets go into signed 64-bit fields as the item's signed value: a
// negative one written unsigned would be out of the field's range, and Solr
// would refuse the whole batch it travels in.

#include "exchange/idx_exchange_app.h"
#include "exchange/item_fields.h"
#include "exchange/population_step.h"
#include "platform/base/byte_checks.h"
#include "platform/base/ur_clock.h"
#include "platform/runtime/job_info_backup.h"

namespace I2 {

namespace {

constexpr int kDataCopyCMStatus = 2;
const char kVisible[] = "true";

// 3000000000 becomes -1294967296 and 4294967301 becomes 5, so two numbers that differ only above
// the low 32 bits look the same in the index.
int32_t Low32(uint64_t value) { return static_cast<int32_t>(value); }

}  // namespace

uint64_t IdxExchangeApp::currentJobId() const {
  return m_jobInfo != nullptr ? m_jobInfo->GetJobId() : 0;
}

// The cast gives null both without a job and for a job that is not a backup job, so either case
// yields 0, as for the end time below.
uint32_t IdxExchangeApp::currentJobStartTime() const {
  const auto* job = dynamic_cast<const BackupJobInfo*>(m_jobInfo);
  return job != nullptr ? job->GetStartTime() : 0;
}

uint32_t IdxExchangeApp::currentJobEndTime() const {
  const auto* job = dynamic_cast<const BackupJobInfo*>(m_jobInfo);
  return job != nullptr ? job->GetEndTime() : 0;
}

// Works from `values` alone, not from m_appInfo or the current job, so that addJobFields can tell
// from them whether its kept run still fits. A field that draws on something new needs it in
// JobFieldValues and in that comparison, or documents would carry an outdated value.
CUrError IdxExchangeApp::writeJobFields(KwDocumentInterface* doc, const JobFieldValues& values) {
  // Lowered in a local copy: `values` keeps the GUID as the identity spells it, which addJobFields
  // compares on the next document.
  const std::string appGuid =
      values.lowerCaseGuids ? Bytes::Lower(values.appGuid) : values.appGuid;
  IDX_RETURN_ON_ERROR(AddIntegerElement(doc, IDX_EX_PLEXANUMBER, Low32(values.plexaNumber)));
  IDX_RETURN_ON_ERROR(AddIntegerElement(doc, IDX_EX_CLIENTID, Low32(values.clientId)));
  IDX_RETURN_ON_ERROR(AddIntegerElement(doc, IDX_EX_APPID, Low32(values.subclientId)));
  IDX_RETURN_ON_ERROR(AddStringElement(doc, IDX_EX_APPGUID, appGuid, true));
  IDX_RETURN_ON_ERROR(AddIntegerElement(doc, IDX_EX_APPTYPE, Low32(values.appType)));
  IDX_RETURN_ON_ERROR(AddInt64StringElement(doc, IDX_EX_JOBID, values.jobId, SKIP_NEVER));
  IDX_RETURN_ON_ERROR(AddDateTimeElement(doc, IDX_EX_BACKUPSTARTTIME, static_cast<int>(values.startTime)));
  IDX_RETURN_ON_ERROR(AddDateTimeElement(doc, IDX_EX_BACKUPENDTIME, static_cast<int>(values.endTime)));
  IDX_RETURN_ON_ERROR(AddTextElement(doc, IDX_EX_VISIBLE, kVisible, true));
  IDX_RETURN_ON_ERROR(AddDateTimeElement(doc, IDX_EX_INDEXTIME, static_cast<int>(values.indexTime)));
  return CUrError::Success();
}

// Makes the job fields once as a run and adds that run to each document until one of their values
// changes. The index time is among them and counts seconds, so 500 documents handled within one
// second share a run, and the next second makes a new one.
CUrError IdxExchangeApp::addJobFields(KwDocumentInterface* doc) {
  const AppInfo& app = m_appInfo;
  JobFieldValues& kept = m_jobFieldsOf;
  const uint64_t jobId = currentJobId();
  const uint32_t startTime = currentJobStartTime();
  const uint32_t endTime = currentJobEndTime();
  const int64_t indexTime = CurrentTimeSeconds();
  const bool lowerCaseGuids = isSolrCloudOrMultiNode();
  // An empty run counts as changed even if the values match, so Make is called before the first
  // AddTo. The table is compared because the field names come from it.
  const bool same = !m_jobFieldsRun.empty() && kept.table == m_fieldMapping &&
                    kept.plexaNumber == app.plexaNumber && kept.clientId == app.client.id &&
                    kept.subclientId == app.subclient.id && kept.appGuid == app.subclient.guid &&
                    kept.appType == app.appType && kept.jobId == jobId &&
                    kept.startTime == startTime && kept.endTime == endTime &&
                    kept.indexTime == indexTime && kept.lowerCaseGuids == lowerCaseGuids;
  // Captures `kept` by reference: the lambda is built before the new values are assigned, and a
  // copy would write the previous ones.
  const auto write = [this, &kept](KwDocumentInterface* into) {
    return writeJobFields(into, kept);
  };
  if (!same) {
    // Has to come before Make, whose writer reads `kept`.
    kept = JobFieldValues{m_fieldMapping, app.plexaNumber, app.client.id, app.subclient.id,
                          app.subclient.guid, app.appType, jobId, startTime, endTime,
                          indexTime, lowerCaseGuids};
    m_jobFieldsRun.Make(write);
  }
  return m_jobFieldsRun.AddTo(doc, write);
}

CUrError IdxExchangeApp::populateBasicInfo(KwDocumentInterface* doc, Indexing::IdxItem* item) {
  IDX_RETURN_ON_ERROR(AddStringElement(doc, IDX_EX_PARENTGUID, getParentGUID(item), true));
  IDX_RETURN_ON_ERROR(addJobFields(doc));

  const LxMessageBase* props = ExchangeItem::ExchangeProperties(item);
  // Asking Has keeps absent and zero apart: an absent property leaves the field out, a zero is
  // written.
  if (props != nullptr && props->Has(IdxMetadata::ExchangeProperties::kMailboxPropertyType)) {
    IDX_RETURN_ON_ERROR(AddIntegerElement(
        doc, IDX_EX_MBXPROPERTYTYPE,
        Low32(props->GetInt64(IdxMetadata::ExchangeProperties::kMailboxPropertyType))));
  }
  if (props != nullptr && props->Has(IdxMetadata::ExchangeProperties::kSourceAppGuid)) {
    IDX_RETURN_ON_ERROR(AddStringElement(
        doc, IDX_EX_SRCAPPGUID,
        getLowerCaseGUID(props->GetString(IdxMetadata::ExchangeProperties::kSourceAppGuid)), true));
  }
  if (isDataCopyJob()) IDX_RETURN_ON_ERROR(AddIntegerElement(doc, IDX_EX_CMSTATUS, kDataCopyCMStatus));
  return CUrError::Success();
}

CUrError IdxExchangeApp::populateArchiveInfo(KwDocumentInterface* doc, Indexing::IdxItem* item) {
  const LxMessageBase* fsItem = ExchangeItem::FsItem(item);
  IDX_RETURN_ON_ERROR(AddIntegerElement(
      doc, IDX_EX_AFILEID, Low32(ExchangeItem::Integer(fsItem, Indexing::FSItem::kAfileId))));
  // Offsets keep all 64 bits: 5000000000 cut to 32 would come out as 705032704, a different place
  // in the archive file.
  IDX_RETURN_ON_ERROR(AddSignedInt64Element(
      doc, IDX_EX_AFILEOFFSET, ExchangeItem::Integer(fsItem, Indexing::FSItem::kAfileOffset),
      SKIP_NEVER));
  return CUrError::Success();
}

// A mailbox gets no fields of its own here, only those of the import-job step that folders end
// with too.
CUrError IdxExchangeApp::populateMbxProps(KwDocumentInterface* doc, Indexing::IdxItem* item) {
  return populateImportJobDocs(doc, item);
}

CUrError IdxExchangeApp::populateFolderProps(KwDocumentInterface* doc, Indexing::IdxItem* item) {
  std::string folderPath;
  std::string ownName;
  IDX_RETURN_ON_ERROR(getFolderName(item, folderPath, ownName));
  // The folder's own name serves as its subject and is handed on even when empty, whereas an empty
  // path writes no folder field.
  IDX_RETURN_ON_ERROR(AddTextElement(doc, IDX_EX_SUBJECT, ownName, true));
  if (!folderPath.empty()) {
    IDX_RETURN_ON_ERROR(AddTextElement(doc, IDX_EX_FOLDER, folderPath, true));
  }
  return populateImportJobDocs(doc, item);
}

CUrError IdxExchangeApp::populateMsgModifiedTime(KwDocumentInterface* doc,
                                                 Indexing::IdxItem* item) {
  const int64_t modified = ExchangeItem::Integer(ExchangeItem::ExchangeProperties(item),
                                                 IdxMetadata::ExchangeProperties::kModifiedTime);
  IDX_RETURN_ON_ERROR(AddSignedInt64Element(doc, IDX_EX_MODIFIEDTIME, modified, SKIP_NEVER));
  return CUrError::Success();
}

}  // namespace I2
