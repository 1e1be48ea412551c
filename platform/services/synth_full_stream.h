// The synthetic-full stream transfer: a synthetic-full job reads the
// restore vector of an earlier synthetic-full or reference-copy request,
// and this call streams it to the requester through the request's reply
// sender, with its replies.
//
// The built-in transfer (StreamRestoreVector) is installed by default. The
// host or a test may install another; with none installed (an empty
// function) the call answers error 1001 "Synthetic full stream transfer is
// not available" and sends nothing.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "platform/base/ur_error.h"

namespace databrowse {
class BrowseRequest;
}

namespace I2 {

class BrowseResponseHandler;

typedef std::function<CUrError(databrowse::BrowseRequest* request, const std::string& rstVecDir,
                               BrowseResponseHandler* replies)>
    SynthFullStreamTransfer;

// Restore records per reply of the built-in transfer.
constexpr size_t kSynthFullStreamPageRecords = 1024;

// Streams the restore vector in rstVecDir for request; the result of doing
// so. Runs on the caller's thread until the transfer ends.
CUrError ProcessSynthFullStreamRequest(databrowse::BrowseRequest* request,
                                       const std::string& rstVecDir,
                                       BrowseResponseHandler* replies);

// The built-in transfer. Under the directory's lock (so never while the
// vector is being built), it checks that rstVecDir holds a valid vector
// (Utils::IsRstVectorValid; error 22 when not), sends its header
// (HandleSynthFullResult), then the records of each record file in pages of
// kSynthFullStreamPageRecords (HandleSynthFullRecords), and ends with the
// end reply. Before each page it stops with error 1003 "Service shutdown or
// quit recived" when the service shuts down or the browse job of the
// request's session was told to quit. A reply that cannot be sent ends the
// transfer with that error. A null reply sender is error 22.
CUrError StreamRestoreVector(databrowse::BrowseRequest* request, const std::string& rstVecDir,
                             BrowseResponseHandler* replies);

// Installs the transfer (an empty function: none) and returns the one
// installed before. Thread-safe; a call already running keeps the transfer
// it started with.
SynthFullStreamTransfer SetSynthFullStreamTransfer(SynthFullStreamTransfer transfer);

}  // namespace I2
