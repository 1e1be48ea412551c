// The synthetic-full stream transfer: not available until one is installed,
// then called with what the caller gives.
#include <gtest/gtest.h>

#include <string>

#include "platform/messages/databrowse.h"
#include "platform/services/synth_full_stream.h"

namespace I2 {
namespace {

TEST(SynthFullStreamTest, AnswersWhatTheInstalledTransferAnswers) {
  databrowse::BrowseRequest request;
  const CUrError none = ProcessSynthFullStreamRequest(&request, "/dir", nullptr);
  EXPECT_EQ(FXErrorUtil::GetErrNo(none), 1001);

  std::string seenDir;
  databrowse::BrowseRequest* seenRequest = nullptr;
  SynthFullStreamTransfer before = SetSynthFullStreamTransfer(
      [&](databrowse::BrowseRequest* r, const std::string& dir, BrowseResponseHandler*) {
        seenRequest = r;
        seenDir = dir;
        return FXERR(22, "vector missing");
      });
  EXPECT_FALSE(before);
  const CUrError failed = ProcessSynthFullStreamRequest(&request, "/rst/1", nullptr);
  EXPECT_EQ(FXErrorUtil::GetErrNo(failed), 22);
  EXPECT_EQ(seenRequest, &request);
  EXPECT_EQ(seenDir, "/rst/1");

  SetSynthFullStreamTransfer(nullptr);
  EXPECT_EQ(FXErrorUtil::GetErrNo(ProcessSynthFullStreamRequest(&request, "/dir", nullptr)), 1001);
}

}  // namespace
}  // namespace I2
