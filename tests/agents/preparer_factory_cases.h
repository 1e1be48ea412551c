// Checking an agent application's preparer factory against a table of
// operation numbers and the preparer classes they give.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <typeindex>
#include <typeinfo>
#include <vector>

#include "fs/idx_lucene_fs_app.h"
#include "platform/runtime/job_info_browse.h"
#include "search/kw_search_request_preparer.h"

namespace I2 {
namespace testing {

struct FactoryCase {
  int32_t op;
  std::type_index expected;
};

// Each operation gives a new preparer of exactly the expected class, made
// with the backslash, the given case rule and the application's browse job.
inline void ExpectFactory(IdxLuceneFSApp& app, const std::vector<FactoryCase>& cases,
                          bool caseSensitive) {
  SolrBrowseJobInfo jobInfo("session-1", "grp", "db");
  app.SetJobInfoObject(&jobInfo);
  for (const FactoryCase& c : cases) {
    SCOPED_TRACE(c.op);
    std::unique_ptr<KwSearchRequestPreparer> preparer =
        app.GetKwSearchRequestPreparer(BROWSE_REQ_OPTYPE{c.op});
    ASSERT_NE(preparer, nullptr);
    EXPECT_EQ(std::type_index(typeid(*preparer)), c.expected);
    EXPECT_EQ(preparer->GetDelimiter(), '\\');
    EXPECT_EQ(preparer->IsCaseSensitive(), caseSensitive);
    EXPECT_EQ(preparer->GetJobInfo(), &jobInfo);
  }
  app.SetJobInfoObject(nullptr);
}

}  // namespace testing
}  // namespace I2
