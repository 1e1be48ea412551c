// The synthetic-full stream transfer: the built-in one unless another is
// installed, none when an empty one is, and called with what the caller
// gives. (The built-in transfer itself runs on real vectors in the
// synthetic-full operation tests.)
#include <gtest/gtest.h>

#include <string>

#include "platform/messages/databrowse.h"
#include "platform/services/synth_full_stream.h"

namespace I2 {
namespace {

TEST(SynthFullStreamTest, AnswersWhatTheInstalledTransferAnswers) {
  databrowse::BrowseRequest request;
  // The built-in transfer needs someone to send to.
  EXPECT_EQ(FXErrorUtil::GetErrNo(ProcessSynthFullStreamRequest(&request, "/dir", nullptr)), 22);

  std::string seenDir;
  databrowse::BrowseRequest* seenRequest = nullptr;
  SynthFullStreamTransfer builtIn = SetSynthFullStreamTransfer(
      [&](databrowse::BrowseRequest* r, const std::string& dir, BrowseResponseHandler*) {
        seenRequest = r;
        seenDir = dir;
        return FXERR(5, "vector missing");
      });
  EXPECT_TRUE(builtIn);
  const CUrError failed = ProcessSynthFullStreamRequest(&request, "/rst/1", nullptr);
  EXPECT_EQ(FXErrorUtil::GetErrNo(failed), 5);
  EXPECT_EQ(seenRequest, &request);
  EXPECT_EQ(seenDir, "/rst/1");

  SetSynthFullStreamTransfer(nullptr);
  EXPECT_EQ(FXErrorUtil::GetErrNo(ProcessSynthFullStreamRequest(&request, "/dir", nullptr)), 1001);
  SetSynthFullStreamTransfer(builtIn);
}

}  // namespace
}  // namespace I2
