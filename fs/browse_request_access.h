// Reaching the parts of a browse request that the file-system family's
// statistics and version filters read and write.
//
// The const forms never change the request: a part it lacks is null. The
// other forms make the parts on the way when they are absent.
#pragma once

#include <cstdint>
#include <string>

class LxMessageBase;

namespace databrowse {
class BrowseRequest;
}  // namespace databrowse

namespace I2 {
namespace BrowseAccess {

// The sub-message at id of parent; null when parent is null or lacks it.
const LxMessageBase* Find(const LxMessageBase* parent, uint32_t id);

// The request's index database information (a databrowse::IndexDBInfo in
// the request information of its header).
const LxMessageBase* FindIndexDb(const databrowse::BrowseRequest& request);
LxMessageBase& IndexDb(databrowse::BrowseRequest& request);

// The application GUID of the first entry of the index database's
// subclient list; empty when the list is empty.
std::string FirstSubclientGuid(const databrowse::BrowseRequest& request);

// Replaces the subclient list with one entry (GUID and the whole id), and
// sets the application entity's id to the low 32 bits of appId widened
// with their sign.
void SetOnlyApplication(databrowse::BrowseRequest& request, const std::string& appGuid,
                        uint64_t appId);

}  // namespace BrowseAccess
}  // namespace I2
