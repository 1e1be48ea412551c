// The factory through which the index server (and every work item of the
// library) creates application objects.
#pragma once

#include "core/idx_lucene_app.h"

namespace I2 {

// A new application object for the application type, created with that
// type, or null for a type no class serves:
//   137                                      IdxExchangeApp
//   200115                                   IdxCloudPaaSApp
//   78                                       IdxSharePointApp
//   1, 11, 33, 34, 42, 43                    IdxLuceneWinFSApp
//   17, 18, 19, 20, 21, 29, 36, 38, 63, 64, 74  IdxLuceneUnixFSApp
//   106                                      IdxLuceneVSAApp
//   200108                                   IdxLuceneVSAVMApp
//   139                                      IdxAzureADApp
//   200118                                   IdxOneDriveApp
//   200127                                   IdxDynamic365App
//   200128                                   IdxTeamsApp
// The caller owns the object and destroys it through the virtual destructor.
// Nothing is written or logged. The library's one exported symbol.
__attribute__((visibility("default"))) IdxLuceneApp* CreateIdxLuceneApp(unsigned long appType);

}  // namespace I2
