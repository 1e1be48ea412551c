// Restore vectors of the file-system application: an existing vector's
// header sent back to the requester.
#include <string>

#include "fs/idx_lucene_fs_app.h"
#include "platform/files/path_utils.h"
#include "platform/files/restore_vector.h"
#include "platform/files/ur_file.h"
#include "platform/files/ur_path.h"
#include "platform/messages/restore_vector.h"
#include "platform/net/browse_response_handler.h"

namespace I2 {

CUrError IdxLuceneFSApp::SendResultsFromRestVector(BrowseResponseHandler* replies,
                                                   const std::string& directory) {
  std::string path = CUrPath::Append(directory, REST_VEC_HEADER_NAME);
  CUrFile file;
  CUrError err = file.Open(path, "r");
  if (err.IsError()) {
    // A vector without its header is of no use: it is built again.
    Utils::safeRmDir(directory, true, false);
    return err;
  }
  Indexing::RestoreVectorInfo info;
  if (info.readXmlFromFile(file) != 0) {
    Utils::safeRmDir(directory, true, false);
    return FXERR(22, "Failed to read restore vector header info from file [%s]", path.c_str());
  }
  if (replies != nullptr) replies->HandleSynthFullResult(info);
  return CUrError::Success();
}

}  // namespace I2
