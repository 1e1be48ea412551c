// Whether a restore-vector directory already holds a complete restore
// vector, so that a synthetic-full or reference-copy job can be answered
// from it instead of building it again.
//
// The answer comes from the check in use: the built-in one
// (CheckRstVectorFiles), or one a test or the host installs with
// ScopedRstVectorCheck.
#pragma once

#include <string>

#include "platform/base/seam.h"
#include "platform/base/ur_error.h"

#pragma GCC visibility push(default)

namespace I2 {
namespace Utils {

class RstVectorCheck {
 public:
  virtual ~RstVectorCheck() = default;
  // Sets valid; text may receive a reason. An error when the directory
  // cannot be examined.
  virtual CUrError IsValid(const std::string& directory, bool& valid, std::string& text) = 0;
};

// Whether directory holds a finished restore vector: its header file reads
// as a restore-vector summary, every record file it lists is there with the
// listed size in whole records, the record counts add up, and the first
// record of each run is the one the run names (archive file, offset,
// deployment id), runs of one file in rising archive-file order. A missing
// directory or header is simply not valid; an error only when the directory
// cannot be examined. text receives the reason a vector is not valid.
CUrError CheckRstVectorFiles(const std::string& directory, bool& valid, std::string& text);

// Asks the check in use.
CUrError IsRstVectorValid(const std::string& directory, bool& valid, std::string& text);

class ScopedRstVectorCheck {
 public:
  explicit ScopedRstVectorCheck(RstVectorCheck& check);
  ~ScopedRstVectorCheck();
  ScopedRstVectorCheck(const ScopedRstVectorCheck&) = delete;
  ScopedRstVectorCheck& operator=(const ScopedRstVectorCheck&) = delete;

 private:
  Seam<RstVectorCheck>::Scoped m_scope;
};

}  // namespace Utils
}  // namespace I2

#pragma GCC visibility pop
