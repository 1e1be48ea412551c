// Folder records of the online correction for tests: a folder of a mailbox
// in a job's stream, whose lnks names it.
#pragma once

#include <cstdint>
#include <string>

#include "exchange/repair/folder_guid_records.h"

namespace I2 {

inline AutoCorrectDoc FolderDoc(uint64_t jobId, const std::string& streamId,
                                const std::string& mailbox, const std::string& objectGUID,
                                const std::string& lnks = "") {
  return AutoCorrectDoc(mailbox, objectGUID, "PARENT",
                        lnks.empty() ? "\\R\\{" + mailbox + "}\\" + objectGUID : lnks,
                        static_cast<databrowse::ObjectType>(4), jobId, streamId);
}

}  // namespace I2
