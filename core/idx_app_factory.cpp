/*
 * Turns an application type number into a new heap object of the class that serves it, using one
 * switch that keeps no state. An unlisted number gives null, so callers must test the result
 * before use.
 */
#include "core/idx_app_factory.h"

#include "agents/idx_azure_ad_app.h"
#include "agents/idx_cloud_paas_app.h"
#include "agents/idx_dynamic365_app.h"
#include "agents/idx_lucene_vsa_app.h"
#include "agents/idx_lucene_vsa_vm_app.h"
#include "agents/idx_onedrive_app.h"
#include "agents/idx_sharepoint_app.h"
#include "agents/idx_teams_app.h"
#include "exchange/idx_exchange_app.h"
#include "fs/idx_lucene_fs_variants.h"

namespace I2 {

IdxLuceneApp* CreateIdxLuceneApp(unsigned long appType) {
  switch (appType) {
    case 137:
      return new IdxExchangeApp(appType);
    case 200115:
      return new IdxCloudPaaSApp(appType);
    case 78:
      return new IdxSharePointApp(appType);
    // Types that share a class stay distinct through the constructor argument: 33 and 34 both make
    // an IdxLuceneWinFSApp, but each object keeps its own number.
    case 1:
    case 11:
    case 33:
    case 34:
    case 42:
    case 43:
      return new IdxLuceneWinFSApp(appType);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
    case 29:
    case 36:
    case 38:
    case 63:
    case 64:
    case 74:
      return new IdxLuceneUnixFSApp(appType);
    case 106:
      return new IdxLuceneVSAApp(appType);
    case 200108:
      return new IdxLuceneVSAVMApp(appType);
    case 139:
      return new IdxAzureADApp(appType);
    case 200118:
      return new IdxOneDriveApp(appType);
    case 200127:
      return new IdxDynamic365App(appType);
    case 200128:
      return new IdxTeamsApp(appType);
    default:
      // The data-aging worker logs this null and releases its session without answering the
      // requester.
      return nullptr;
  }
}

}  // namespace I2
