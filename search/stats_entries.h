// Making the statistics entries the measuring preparers add to a search.
#pragma once

#include "platform/messages/databrowse.h"
#include "platform/messages/dm2_content_indexing.h"

namespace I2 {

// An entry computing function (such as "sum") over field, without groups.
inline databrowse::StatsInfo MakeStats(const char* field, const char* function) {
  databrowse::StatsInfo stats;
  stats.SetString(databrowse::StatsInfo::kStatsField, field);
  stats.GetTextList(databrowse::StatsInfo::kFunctions).push_back(function);
  return stats;
}

// Appends a copy of stats to the search's statistics request.
inline void AppendStats(DM2ContentIndexing::KWSearchReq& search,
                        const databrowse::StatsInfo& stats) {
  search.GetMessage(DM2ContentIndexing::KWSearchReq::kStatsRequest)
      .AddToList(databrowse::StatsRequest::kStats, stats);
}

}  // namespace I2
