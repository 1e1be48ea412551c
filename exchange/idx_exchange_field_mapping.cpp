/*
 * Resolves an Exchange document field to its Solr name under one of two naming schemes. A single
 * constant list holds both names of a field side by side, and each of the two table classes copies
 * its own column into the inherited array, indexed by field value. Instance picks the scheme and
 * builds that table on first use; lookups then go through FindName, which turns an unknown value
 * or an unnamed slot into null. getFieldName wraps that lookup for callers that want a string of
 * their own.
 */
#include "exchange/idx_exchange_field_mapping.h"

namespace I2 {

namespace {

// One row serves both schemes, so a renamed or added field is edited in one place. The pointers
// refer to string literals, which live as long as the process.
struct FieldNames {
  IDX_EXCHANGE_FIELD field;
  const char* standAlone;
  // Need not be unique: IDX_EX_FOLDER and IDX_EX_FOLDER_STRING both become "Folder" here, while
  // their standalone names differ. A cloud name therefore cannot always be traced back to one
  // field.
  const char* cloud;
};

// Every field in value order, with its name in both schemes.
const FieldNames kFieldNames[] = {
    {IDX_EX_CONTENTID, "contentid", "contentid"},
    {IDX_EX_PARENTGUID, "parentguid", "ParentGUID"},
    {IDX_EX_DATAGUID, "dataGUID", "DataGUID"},
    {IDX_EX_KWTURBOGUID, "kwturboguid", "KWTurboGUID"},
    {IDX_EX_PLEXANUMBER, "pxn", "PlexaNumber"},
    {IDX_EX_CLIENTID, "clid", "ClientId"},
    {IDX_EX_APPID, "apid", "ApplicationId"},
    {IDX_EX_APPTYPE, "atyp", "AppType"},
    {IDX_EX_APPGUID, "appGUID", "ApplicationGUID"},
    {IDX_EX_AFILEID, "afid", "AchiveFileId"},
    {IDX_EX_AFILEOFFSET, "afof", "ArchiveFileOffset"},
    {IDX_EX_ITEMSTATE, "cistate", "ItemState"},
    {IDX_EX_CISTATUS, "cistatus", "ContentIndexingStatus"},
    {IDX_EX_VISIBLE, "visible", "IsVisible"},
    {IDX_EX_BACKUPSTARTTIME, "bktm", "BackupStartTime"},
    {IDX_EX_BACKUPENDTIME, "kwbkpendtm", "BackupEndTime"},
    {IDX_EX_JOBID, "jid", "BackupJobId"},
    {IDX_EX_INDEXTIME, "indexedat", "IndexTime"},
    {IDX_EX_STUBBACKUPTIME, "stubBkpTime", "StubBackupTime"},
    {IDX_EX_LNKS, "lnks", "Lnks"},
    {IDX_EX_OWNER, "kwowner", "OwnerId"},
    {IDX_EX_OWNERDISP, "kwownerdisp", "OwnerName"},
    {IDX_EX_OBJECTENTRYID, "objectEntryId", "ObjectEntryId"},
    {IDX_EX_EXCHANGEID, "kwexchid", "KWExchangeId"},
    {IDX_EX_SUBJECT, "conv", "Subject"},
    {IDX_EX_CONVTOPIC, "conv_topic", "ConversationTopic"},
    {IDX_EX_ATTACHMENT, "attname", "Attachment"},
    {IDX_EX_MSGCLASS, "msgclass", "MessageClass"},
    {IDX_EX_CATEGORY, "msgcategory", "Category"},
    {IDX_EX_IMPORTANCE, "msgimportance", "Importance"},
    {IDX_EX_RECEIVEDTIME, "mtm", "ReceivedTime"},
    {IDX_EX_MODIFIEDTIME, "msgmodifiedtime", "ModifiedTime"},
    {IDX_EX_RETENTIONTAGS, "kwretentiontags", "RetentionTags"},
    {IDX_EX_FOLDER, "folder", "Folder"},
    {IDX_EX_FOLDER_STRING, "folder_string", "Folder"},
    {IDX_EX_FROMDISP, "fromdisp", "FromDisplay"},
    {IDX_EX_FROMSMTP, "fmsmtp", "FromSMTP"},
    {IDX_EX_FROMGUID, "fromguid", "FromGUID"},
    {IDX_EX_TODISP, "todisp", "ToDisplay"},
    {IDX_EX_TOSMTP, "tosmtp", "ToSMTP"},
    {IDX_EX_TOGUID, "toguid", "ToGUID"},
    {IDX_EX_CCDISP, "ccdisp", "CCDisplay"},
    {IDX_EX_CCSMTP, "ccsmtp", "CCSMTP"},
    {IDX_EX_CCGUID, "ccguid", "CCGUID"},
    {IDX_EX_BCCDISP, "bccdisp", "BccDisplay"},
    {IDX_EX_BCCSMTP, "bcsmtp", "BccSMTP"},
    {IDX_EX_BCCGUID, "bccguid", "BccGUID"},
    {IDX_EX_BCCDISP_ADMIN, "bccdisp_admin", "BccComplianceDisp"},
    {IDX_EX_BCCSMTP_ADMIN, "bcsmtp_admin", "BccComplianceSMTP"},
    {IDX_EX_BCCGUID_ADMIN, "bccguid_admin", "BccComplianceGUID"},
    {IDX_EX_JOURNALHEADER, "journalheader", "JournalHeader"},
    {IDX_EX_CONVINDEX, "conv_index", "ConversationIndex"},
    {IDX_EX_HASATTACH, "hasattach", "HasAttachment"},
    {IDX_EX_HASANYATTACH, "hasAnyAttach", "HasAnyAttachment"},
    {IDX_EX_DATATYPE, "datatype", "DocumentType"},
    {IDX_EX_MIGRATED, "migrated", "IsMigrated"},
    {IDX_EX_IMPORTSTATUS, "importStatus", "ImportStatus"},
    {IDX_EX_STUB, "kwstub", "IsStub"},
    {IDX_EX_STUBAFILEID, "stubafid", "StubAFileId"},
    {IDX_EX_STUBAFILEOFFSET, "stubafof", "StubAFileOffset"},
    {IDX_EX_SIZE, "szkb", "Size"},
    {IDX_EX_MBXPROPERTYTYPE, "mbxPropertyType", "MailBoxPropertyType"},
    {IDX_EX_SRCAPPGUID, "srcAppGUID", "SourceApplicationGUID"},
    {IDX_EX_EDISCOVERYTYPE, "eDiscoveryType", "EDiscoveryType"},
    {IDX_EX_XHEADER, "xheader", "xheader"},
    {IDX_EX_TM_NETWORK, "tm_network", "tm_network"},
    {IDX_EX_TM_ARCHIVESOURCE, "tm_archiveSource", "tm_archiveSource"},
    {IDX_EX_TM_THREADID, "tm_threadId", "tm_threadId"},
    {IDX_EX_TM_MESSAGETYPE, "tm_messageType", "tm_messageType"},
    {IDX_EX_TM_ARCHIVEMESSAGEID, "tm_archiveMessageId", "tm_archiveMessageId"},
    {IDX_EX_TM_ORIGINALARRIVALTIME, "tm_originalArrivalTime", "tm_originalArrivalTime"},
    {IDX_EX_CASTATE, "CAState", "CAState"},
    {IDX_EX_CMSTATUS, "cmstatus", "CMStatus"},
    {IDX_EX_PSTNAME, "pstname", "PstName"},
    {IDX_EX_PSTGUID, "pstguid", "PstGUID"},
    {IDX_EX_AZURERETENTIONTAGS, "azureretentiontags", "AzureRetentionTags"},
};

// A field added to the enumeration without a row here stops the build. Only the counts are
// compared, so keep exactly one row per field.
static_assert(sizeof(kFieldNames) / sizeof(kFieldNames[0]) == kIdxExchangeFieldCount,
              "every field has its names");

}  // namespace

// Initialised with a constant, so both pointers are null before any constructor of a static object
// runs, and an early Instance call is not overwritten later.
IdxExchangeFieldMapping* IdxExchangeFieldMapping::standAloneMapping = nullptr;
IdxExchangeFieldMapping* IdxExchangeFieldMapping::solrCloudMapping = nullptr;

// The slot comes from the row's field value, not from its position in the list. The row for
// IDX_EX_SIZE, for example, puts "szkb" into m_names[IDX_EX_SIZE].
IdxExchangeSolrStandAlone::IdxExchangeSolrStandAlone() {
  for (const FieldNames& names : kFieldNames) {
    m_names[names.field] = I2::Solr::CheckedFieldName(names.standAlone);
  }
}

// Same fill from the other column: the slot of IDX_EX_SIZE holds "Size" in this table.
IdxExchangeSolrCloud::IdxExchangeSolrCloud() {
  for (const FieldNames& names : kFieldNames) {
    m_names[names.field] = I2::Solr::CheckedFieldName(names.cloud);
  }
}

// Each table is built inside its function-local static's initialisation:
// racing first callers wait for one complete table, and a table that fails
// to build leaves the pointer null for the next call to try again. The
// tables are never destroyed, so late users at process exit stay safe.
IdxExchangeFieldMapping* IdxExchangeFieldMapping::Instance(SolrType type) {
  if (type == SOLR_STANDALONE) {
    // Evaluated from right to left: the object is built, its address goes to standAloneMapping,
    // then to table. Callers receive table, whose initialisation the language guards against
    // racing threads.
    static IdxExchangeFieldMapping* const table = standAloneMapping =
        new IdxExchangeSolrStandAlone();
    return table;
  }
  // Reached only for the other types, so a process that asks for one scheme alone never builds the
  // second table.
  static IdxExchangeFieldMapping* const table = solrCloudMapping = new IdxExchangeSolrCloud();
  return table;
}

std::string IdxExchangeFieldMapping::getFieldName(IDX_EXCHANGE_FIELD field) const {
  const I2::Solr::CheckedFieldName* name = FindName(field);
  return name != nullptr ? name->text() : std::string();
}

const I2::Solr::CheckedFieldName* IdxExchangeFieldMapping::FindName(
    IDX_EXCHANGE_FIELD field) const {
  // Valid values run from 0 to m_names.size() - 1. A value equal to the size is refused too, since
  // it would index one past the end.
  if (field < 0 || static_cast<size_t>(field) >= m_names.size()) return nullptr;
  const I2::Solr::CheckedFieldName& name = m_names[static_cast<size_t>(field)];
  // The address is that of the array element, because name is a reference; it stays valid as long
  // as the table, which is never destroyed.
  return name.empty() ? nullptr : &name;
}

}  // namespace I2
