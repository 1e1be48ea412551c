#include "platform/services/synth_full_stream.h"

#include <mutex>
#include <utility>

namespace I2 {

namespace {

std::mutex& TransferMutex() {
  static std::mutex* mutex = new std::mutex;  // never destroyed
  return *mutex;
}

SynthFullStreamTransfer& InstalledTransfer() {
  static SynthFullStreamTransfer* transfer = new SynthFullStreamTransfer;  // never destroyed
  return *transfer;
}

}  // namespace

CUrError ProcessSynthFullStreamRequest(databrowse::BrowseRequest* request,
                                       const std::string& rstVecDir,
                                       BrowseResponseHandler* replies) {
  SynthFullStreamTransfer transfer;
  {
    std::lock_guard<std::mutex> lock(TransferMutex());
    transfer = InstalledTransfer();
  }
  if (!transfer) return FXERR(1001, "Synthetic full stream transfer is not available");
  CUrError err = transfer(request, rstVecDir, replies);
  if (err.IsError()) return FXPUSH(err);
  return err;
}

SynthFullStreamTransfer SetSynthFullStreamTransfer(SynthFullStreamTransfer transfer) {
  std::lock_guard<std::mutex> lock(TransferMutex());
  std::swap(InstalledTransfer(), transfer);
  return transfer;
}

}  // namespace I2
