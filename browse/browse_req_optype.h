// The internal browse operation numbers and the file-system rule that
// derives them from a browse request.
//
// A browse request names what it wants through several of its fields (its
// operation type, option flags, request flags, queries and first path); the
// application condenses them into one of these numbers once, when the
// browse request processor is built. The number then selects the operation
// that runs each prepared request, the search request preparer the
// operation asks the preparer factory for, and the processor's pre-steps.
//
// The enumeration is 32-bit and the system uses the values 0 to 27. The
// file-system rule produces only the named values; 6, 10, 11, 14 to 18, 20,
// 23, 24 and 26 have no operation (the processor runs nothing for them).
#pragma once

#include <cstdint>

namespace databrowse {
class BrowseRequest;
}  // namespace databrowse

namespace I2 {

enum BROWSE_REQ_OPTYPE : int32_t {
  BROWSE_OP_BROWSE = 0,                 // browse of the requested folders
  BROWSE_OP_FIND = 1,                   // find
  BROWSE_OP_FILTERED_BROWSE = 2,        // browse whose data query carries criteria
  BROWSE_OP_RESTORE = 3,                // restore
  BROWSE_OP_ALL_VERSIONS = 4,           // view all versions
  BROWSE_OP_ALL_VERSIONS_RESTORE = 5,   // all versions of a restore-type request
  BROWSE_OP_SYNTHETIC_FULL = 7,         // synthetic full
  BROWSE_OP_LIST_MEDIA = 8,             // the media that hold the requested items
  BROWSE_OP_REFERENCE_COPY = 9,         // reference copy
  BROWSE_OP_TRANSLATE_VIEW_LINKS = 12,  // translate browse-view link paths
  BROWSE_OP_ALL_VERSIONS_MEDIA = 13,    // all versions with the media that hold them
  BROWSE_OP_ERASE = 19,                 // erase
  BROWSE_OP_FIND_BY_GUID = 21,          // find an item by its GUID
  BROWSE_OP_SYNTH_FULL_STREAM = 22,     // synthetic-full stream request
  BROWSE_OP_CLOUD_LAPTOP_STATS = 25,    // cloud-laptop statistics
  BROWSE_OP_NOOP = 27,                  // no-op
};

// The file-system rule: the first of these that matches gives the number.
//
//   1. opType 22                                        -> 25 cloud-laptop statistics
//   2. browseByObjectGuid non-zero and opType 0         -> 1 find
//   3. opType 6                                         -> 13 all versions with media
//   4. opType 27                                        -> 27 no-op
//   5. translateLinks non-zero                          -> 12 translate link paths
//   6. opType 7, 13 or 18                               -> 19 erase
//   7. opType 3                                         -> 8 list media
//   8. referenceCopy or refCopyMode non-zero            -> 9 reference copy
//   9. request flag synthFullStream non-zero            -> 22 synthetic-full stream
//  10. request flag restore non-zero: opType 2 -> 5; else synthFull non-zero
//      -> 7; else 3
//  11. opType 2                                         -> 4 all versions
//  12. opType 0: 2 when a query has its criteria set, else 0
//  13. otherwise: 21 when the first path's text is empty and its pathGuid
//      is set with a non-empty guid, else 1 find. A request without paths is
//      taken as a request for the root, which is a find.
//
// opType is compared as a 32-bit value. Only reads the request: absent
// fields count as 0 and are not created.
BROWSE_REQ_OPTYPE FsBrowseReqOpType(const databrowse::BrowseRequest& request);

}  // namespace I2
