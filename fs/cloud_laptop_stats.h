// Statistics of cloud-laptop applications.
//
// For each application of a cloud-laptop backup set the file-system family
// reports three figures to the management server: the application size,
// the size of the latest backup day and the time of the last backup. It
// works them out from its own index with three statistics searches, whose
// search requests the statistics preparers make (IdxLuceneFSApp::
// MakeStatsPreparer), and sends them as one Indexing::UpdateCloudLaptopStatsReq.
//
// Three operations of IdxLuceneFSApp do this:
//   FetchAndUpdateCloudLaptopStats  the searches and the report, for the
//                                   application a browse request names;
//   CheckAndUpdateCloudLaptopStats  after a played log: a refresh when the
//                                   schedule below says it is due, and the
//                                   time of the refresh kept in the
//                                   database properties;
//   ProcessNoOpBrowseReq            a refresh on request, without the
//                                   schedule.
//
// Schedule. R is the database's reference time, U the time of the last
// refresh (both from the database properties) and N the current time, all
// seconds as unsigned 32-bit values; differences are taken modulo 2^32 and
// comparisons are strict:
//
//   R = 0, or R > N - 86400    due when U < N - 900
//   otherwise R > N - 172800   due when U < N - 1800
//   otherwise R > N - 604800   due when U < N - 3600
//   otherwise                  never
//
// A refused report (an acknowledgement with an error code) is error 1001
// and no time is kept, so the next played log tries again once the
// schedule allows.
#pragma once

#include <cstdint>

namespace I2 {

// Whether the statistics are due by the schedule above.
bool CloudLaptopStatsDue(uint32_t referenceTime, uint32_t updateTime, uint32_t now);

// The figure of a statistics sum or maximum (a double of the search reply)
// as a whole number, truncated toward zero. Not a number gives 0 and a
// value beyond the type's range the nearest end of it (so 0 for negative
// values in the unsigned form).
uint64_t StatsFigureUInt64(double value);
int64_t StatsFigureInt64(double value);

}  // namespace I2
