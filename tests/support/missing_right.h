// What a test says when the system refuses it a right it needs (EPERM):
// the right by its name, what it is for, and how a container grants it,
// beside what the system said. Root alone is not enough: a container
// started without --privileged runs root without these rights. The
// checks of the scripts say it in the same words
// (tests/scripts/namespace_right.sh).
//
//   ASSERT_TRUE(mounted) << MissingRight(kNamespaceRight, "no tmpfs can be mounted", strerror(e));
#pragma once

#include <unistd.h>

#include <string>

namespace I2 {
namespace testing {

// A right and what a test needs it for.
struct Right {
  const char* name;
  const char* forWhat;
};
// Namespaces of a test's own, and mounts.
constexpr Right kNamespaceRight = {"CAP_SYS_ADMIN", "to make namespaces and mount file systems"};
// A folder's append-only attribute.
constexpr Right kImmutableRight = {"CAP_LINUX_IMMUTABLE",
                                   "to set a folder's append-only attribute"};

inline std::string MissingRight(const Right& right, const std::string& refused,
                                const std::string& said) {
  return refused + ": it needs the right " + right.name + " (" + right.forWhat +
         "), which root has in a container only when the container is started with "
         "--privileged; uid " +
         std::to_string(getuid()) + ", and the system says: " + (said.empty() ? "nothing" : said);
}

}  // namespace testing
}  // namespace I2
