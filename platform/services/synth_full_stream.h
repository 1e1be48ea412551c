// The synthetic-full stream transfer: a synthetic-full job reads the
// restore vector of an earlier synthetic-full or reference-copy request,
// and this call streams it to the requester through the request's reply
// sender, with its replies.
//
// The transfer itself is not part of this platform build. The host (or a
// test) installs the function that does it; without one the call answers
// error 1001 "Synthetic full stream transfer is not available" and sends
// nothing.
#pragma once

#include <functional>
#include <string>

#include "platform/base/ur_error.h"

#pragma GCC visibility push(default)

namespace databrowse {
class BrowseRequest;
}

namespace I2 {

class BrowseResponseHandler;

typedef std::function<CUrError(databrowse::BrowseRequest* request, const std::string& rstVecDir,
                               BrowseResponseHandler* replies)>
    SynthFullStreamTransfer;

// Streams the restore vector in rstVecDir for request; the result of doing
// so. Runs on the caller's thread until the transfer ends.
CUrError ProcessSynthFullStreamRequest(databrowse::BrowseRequest* request,
                                       const std::string& rstVecDir,
                                       BrowseResponseHandler* replies);

// Installs the transfer (an empty function: none) and returns the one
// installed before. Thread-safe; a call already running keeps the transfer
// it started with.
SynthFullStreamTransfer SetSynthFullStreamTransfer(SynthFullStreamTransfer transfer);

}  // namespace I2

#pragma GCC visibility pop
