// Configuration key constants: CONFIGID_<KEY> holds the text "<KEY>". Each
// translation unit that includes this header has its own copies, as the
// settings are looked up by text.
#pragma once

#define IDX_CONFIG_KEY(name) static const char CONFIGID_##name[] = #name;
#include "platform/base/config_keys.def"

#pragma GCC visibility push(default)
#undef IDX_CONFIG_KEY

// Marks the end of the declaration; names no setting.
static const char DUMMY_LAST_CONFIG_KEY[] = "DUMMY_LAST_CONFIG_KEY";

// Property names of configuration objects, and the marker text of a fatal
// virtual-machine error.
static const char vmFatalError[] = "**FatalError**";
static const char KW_CLOUD_USER_ID[] = "Cloud User ID";
static const char KW_CLOUD_USER_PASSWORD[] = "Cloud User Password";
static const char KW_CLOUD_AZURE_SUBSCRIPTION_ID[] = "Azure Subscription Id";
static const char KW_CLOUD_AZURE_TENANT_ID[] = "Azure Tenant Id";
static const char KW_PROP_CLOUD_VS_AMAZON_ACCESS_KEY[] = "Amazon Center Access Key";
static const char KW_PROP_CLOUD_VS_AMAZON_SECRET_KEY[] = "Amazon Center Secret Key";
static const char KW_ROAM_DRIVE_USER_ID[] = "Roam Drive User Id";
static const char KW_ROAM_DRIVE_USER_GUID[] = "Roam Drive User GUID";
static const char KW_PROP_UNC_CREDENTIAL_REF_ID[] = "UNCPath Credential Assoc Id";
static const char KW_PROP_PREPOST_CREDENTIAL_REF_ID[] = "prepost Credential Assoc Id";
static const char KW_PROP_USE_CREDENTIAL_USER[] = "Use Credential Record";
static const char KW_DB_DUMP_CONFIG_XML[] = "DB Dump Config";
static const char KW_ORACLE_DB_ARCHIVE_CONFIG_OPTIONS_XML[] = "Oracle DB Archive Config Options XML";

#pragma GCC visibility pop
