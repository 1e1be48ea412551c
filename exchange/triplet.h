// The identity of a mailbox owner or of a mail address. A plain value:
// copied into and out of the owner map and into recipient lists.
#pragma once

#include <string>
#include <utility>

namespace I2 {

struct Triplet {
  Triplet() = default;
  Triplet(std::string displayName, std::string smtpAddress, std::string guid)
      : displayName(std::move(displayName)),
        smtpAddress(std::move(smtpAddress)),
        guid(std::move(guid)) {}

  std::string displayName;
  std::string smtpAddress;
  std::string guid;  // of the mailbox or directory object
  std::string legacyDN;
  std::string domainAlias;
};

}  // namespace I2
