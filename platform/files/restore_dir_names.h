// The names of the files a restore directory keeps of its own. A job's
// restore-vector directory holds its synthetic full's vector, the results of
// its unnamed restore and the directories of its named restores side by
// side, so a named restore may not take a name one of those files can have.
//
// Every writer in a restore directory takes its file's name from here, and
// derives further names only by adding to one of these after a '.' or a '_'
// (a temporary file "<name>.tmp", a staging file "<name>.part", numbered
// record files "RestoreVector_<n>"). IsOwnFileName refuses exactly that set,
// so a writer that follows this rule can never collide with a named restore.
#pragma once

#include <string>

#pragma GCC visibility push(default)

namespace I2 {
namespace RestoreDirNames {

// The directory's lock, which every builder of the directory takes.
inline constexpr char kLock[] = "RestoreVector.lock";
// The stem of the restore vector's record files: "RestoreVector_<n>".
inline constexpr char kVectorFile[] = "RestoreVector";
// The restore vector's header, replaced whole through a temporary file.
inline constexpr char kVectorHeader[] = "RestoreVectorHeader.xml";
// The restore-result cache: the results and their completion marker.
inline constexpr char kResults[] = "restoreresults.lst";
inline constexpr char kResultsComplete[] = "restoreresults.complete";
// The export downloaded for a restore or a vector, staged as "<name>.part".
inline constexpr char kExport[] = "exportresults.csv";
// The suffix of the export while it downloads.
inline constexpr char kStagingSuffix[] = ".part";
// Sort runs of a build are "<sorter name>.sortrun.<n>", whatever the
// sorter's name (the request's session id).
inline constexpr char kSortRunInfix[] = ".sortrun.";

// Every name above but the sort runs' infix, for whoever walks them all.
inline constexpr const char* kOwnNames[] = {kLock,    kVectorFile,      kVectorHeader,
                                            kResults, kResultsComplete, kExport};

// Whether name is, or may become, the name of one of the directory's own
// files: one of kOwnNames, one of them extended after a '.' or a '_', or a
// name holding kSortRunInfix.
bool IsOwnFileName(const std::string& name);

}  // namespace RestoreDirNames
}  // namespace I2

#pragma GCC visibility pop
