// A file-system family application for the browse tests: chosen delimiter,
// case rule and application type, and browse operations that record their
// calls and answer from a script.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "browse/idx_gresult_item2_data_browse_converter.h"
#include "fs/idx_lucene_fs_app.h"
#include "platform/messages/databrowse.h"
#include "platform/services/restore_result_processor.h"

namespace I2 {
namespace testing {

// Stands in for a real file-system application so that tests can see what the request processor
// asks of it without any search taking place. Most operations pass through Record(), which notes
// the call, spoils the request it was given and returns the answer scripted under the operation's
// name. Looking up link targets and sending a restore vector keep separate lists instead. A test
// sets the forced number, the scripted answers and the expected pointers before the processor
// runs, and reads the recorded lists afterwards. The lists grow until the test clears them.
class BrowseTestApp : public IdxLuceneFSApp {
 public:
  struct Call {
    std::string operation;
    std::string linkKey;  // the converter's link key when the call came
    // False also when the operation takes no converter at all, as with Restore; the same holds for
    // sameResults and the restore results.
    bool sameConverter;   // the processor's converter was passed
    bool sameResults;     // the processor's restore results were passed
    // Read before Record() overwrites the field, so it is the number the operation received.
    int64_t opType;       // of the request the operation got
  };

  BrowseTestApp(unsigned long appType, char delimiter)
      : IdxLuceneFSApp(appType, KWWEBSRVR_INIT_MODE_2), m_delimiter(delimiter) {}

  // The operation number of every request; the file-system rule when
  // negative.
  int forcedOpType = -1;
  BROWSE_REQ_OPTYPE GetBrowseReqOpType(databrowse::BrowseRequest& request) override {
    if (forcedOpType < 0) return IdxLuceneFSApp::GetBrowseReqOpType(request);
    return static_cast<BROWSE_REQ_OPTYPE>(forcedOpType);
  }

  char GetDelimiter() override { return m_delimiter; }
  // Tied to the delimiter: '/' gives a case-sensitive application, and any other character, such
  // as a backslash, one that ignores case.
  bool GetIsCaseSensitive() override { return m_delimiter == '/'; }

  // The answer of an operation; success when none is scripted.
  std::map<std::string, CUrError> results;
  std::vector<Call> calls;
  std::vector<std::string> sentVectors;  // directories given to SendResultsFromRestVector
  // May stay null. When set, it must point to a living converter whenever an operation runs,
  // because Record() reads the link key through it as well as comparing the address.
  GResultItem2BrowseDataConverter* expectedConverter = nullptr;
  RestoreResultProcessor* expectedResults = nullptr;

  CUrError Browse(databrowse::BrowseRequest& r, BrowseResponseHandler*,
                  std::unique_ptr<GResultItem2BrowseDataConverter>& c) override {
    return Record("Browse", r, c.get(), nullptr);
  }
  CUrError Find(databrowse::BrowseRequest& r, BrowseResponseHandler*,
                std::unique_ptr<GResultItem2BrowseDataConverter>& c) override {
    return Record("Find", r, c.get(), nullptr);
  }
  CUrError FilteredBrowse(databrowse::BrowseRequest& r, BrowseResponseHandler*,
                          std::unique_ptr<GResultItem2BrowseDataConverter>& c) override {
    return Record("FilteredBrowse", r, c.get(), nullptr);
  }
  CUrError FindByTurboGuid(databrowse::BrowseRequest& r, BrowseResponseHandler*,
                           std::unique_ptr<GResultItem2BrowseDataConverter>& c) override {
    return Record("FindByTurboGuid", r, c.get(), nullptr);
  }
  // Gets no converter, so a null is recorded in its place; the link key is still known through
  // expectedConverter.
  CUrError Restore(databrowse::BrowseRequest& r, BrowseResponseHandler*,
                   RestoreResultProcessor& results) override {
    return Record("Restore", r, nullptr, &results);
  }
  // The one operation that is handed both the converter and the restore results, so both flags can
  // be true.
  CUrError ViewAllVersions(databrowse::BrowseRequest& r, BrowseResponseHandler*,
                           std::unique_ptr<GResultItem2BrowseDataConverter>& c,
                           RestoreResultProcessor& results) override {
    return Record("ViewAllVersions", r, c.get(), &results);
  }
  CUrError ListMedia(databrowse::BrowseRequest& r, BrowseResponseHandler*,
                     std::unique_ptr<GResultItem2BrowseDataConverter>& c) override {
    return Record("ListMedia", r, c.get(), nullptr);
  }
  CUrError Erase(databrowse::BrowseRequest& r, BrowseResponseHandler*) override {
    return Record("Erase", r, nullptr, nullptr);
  }
  CUrError SyntheticFull(databrowse::BrowseRequest& r, BrowseResponseHandler*) override {
    return Record("SyntheticFull", r, nullptr, nullptr);
  }
  CUrError ReferenceCopy(databrowse::BrowseRequest& r, BrowseResponseHandler*) override {
    return Record("ReferenceCopy", r, nullptr, nullptr);
  }
  CUrError TranslateBrowseViewPaths(databrowse::BrowseRequest& r, BrowseResponseHandler*) override {
    return Record("TranslateBrowseViewPaths", r, nullptr, nullptr);
  }
  CUrError ProcessSynthFullStreamRequest(databrowse::BrowseRequest& r,
                                         BrowseResponseHandler*) override {
    return Record("ProcessSynthFullStreamRequest", r, nullptr, nullptr);
  }
  CUrError FetchAndUpdateCloudLaptopStats(databrowse::BrowseRequest& r) override {
    return Record("FetchAndUpdateCloudLaptopStats", r, nullptr, nullptr);
  }
  // Does not appear in calls or Operations(), so a test can tell sending an existing vector from
  // building one. A scripted error still leaves the directory in sentVectors.
  CUrError SendResultsFromRestVector(BrowseResponseHandler*, const std::string& dir) override {
    sentVectors.push_back(dir);
    return Answer("SendResultsFromRestVector");
  }
  // The link targets every FetchBrowseViewLinkTargets finds, and the key
  // sets it was asked for.
  BrowseViewTargetMap linkTargets;
  std::vector<std::set<std::string>> linkKeysAsked;
  CUrError FetchBrowseViewLinkTargets(std::set<std::string>& keys, databrowse::BrowseRequest,
                                      BrowseViewTargetMap& targets) override {
    linkKeysAsked.push_back(keys);
    // The targets are filled in even when an error is scripted, which lets a test check that the
    // caller ignores them after a failure.
    targets = linkTargets;
    return Answer("FetchBrowseViewLinkTargets");
  }
  CUrError FetchPropertiesFromBrowseViewLinkTarget(databrowse::BrowseData& data,
                                                   databrowse::BrowseRequest*) override {
    // Entered directly, without Record(): there is no converter to compare, and the request comes
    // as a pointer that is not touched here.
    calls.push_back(Call{"FetchPropertiesFromBrowseViewLinkTarget", "", false, false, 0});
    // A fixed size by which a test can recognise data that was filled in from the link target.
    data.SetInt64(databrowse::BrowseData::kSize, 777);
    return Answer("FetchPropertiesFromBrowseViewLinkTarget");
  }

  // Names come in the order of the calls, and repeated calls are repeated here.
  std::vector<std::string> Operations() const {
    std::vector<std::string> names;
    for (const Call& call : calls) names.push_back(call.operation);
    return names;
  }

 private:
  CUrError Answer(const std::string& operation) const {
    // Uses find() because operator[] would insert an entry and is not available in a const method.
    auto found = results.find(operation);
    return found != results.end() ? found->second : CUrError::Success();
  }
  CUrError Record(const std::string& operation, databrowse::BrowseRequest& request,
                  GResultItem2BrowseDataConverter* converter, RestoreResultProcessor* restore) {
    // The null tests matter: an operation without restore results passes null, and with
    // expectedResults also unset a bare comparison would call the two the same.
    Call call{operation, "", converter != nullptr && converter == expectedConverter,
              restore != nullptr && restore == expectedResults,
              request.GetInt64(databrowse::BrowseRequest::kOpType)};
    // Taken from the expected converter rather than the passed one, so that operations without a
    // converter also show which link was current.
    if (expectedConverter != nullptr) call.linkKey = expectedConverter->GetQBrowseViewLink();
    calls.push_back(call);
    // A change to the working copy must not reach the next prepared request.
    request.SetInt64(databrowse::BrowseRequest::kOpType, 9999);
    return Answer(operation);
  }

  char m_delimiter;
};

}  // namespace testing
}  // namespace I2
