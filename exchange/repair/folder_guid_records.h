// The records of the Exchange Online correction: one item as the
// correction sees it, and the folders a stream has delivered, per mailbox.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

#include "platform/messages/object_type.h"

namespace I2 {

// One item during the correction. The two result texts start empty.
struct AutoCorrectDoc {
  AutoCorrectDoc(const std::string& mbx, const std::string& object, const std::string& parent,
                 const std::string& itemLnks, databrowse::ObjectType type, uint64_t job,
                 const std::string& stream)
      : mbxGUID(mbx),
        objectGUID(object),
        parentGUID(parent),
        lnks(itemLnks),
        objectType(type),
        jobId(job),
        streamId(stream) {}

  std::string mbxGUID;     // from the lnks, upper case
  std::string objectGUID;
  std::string parentGUID;
  std::string lnks;        // as delivered
  std::string parentLnks;  // the parent folder's lnks, once found
  std::string correctedLnks;
  databrowse::ObjectType objectType;
  uint64_t jobId;
  std::string streamId;
};

// The folders of one mailbox in one stream: object GUID to lnks.
struct MbxObjectGUIDs {
  std::map<std::string, std::string> objectGUIDs;
  std::string mbxGUID;
};

// The folders one stream delivered: the mailbox being played and, oldest
// first, up to `limit` mailboxes before it.
struct CurrentAndPrevMbx {
  std::deque<MbxObjectGUIDs> previous;
  uint32_t limit = 50;
  MbxObjectGUIDs current;
};

}  // namespace I2
