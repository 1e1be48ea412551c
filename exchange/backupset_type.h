// The kind of mailbox an Exchange backup set protects.
#pragma once

#include <cstdint>

namespace App {

enum ExchangeMonosweepBackupsetType : int32_t {
  EXCHANGE_BACKUPSET_NONE = 0,  // not known
  EXCHANGE_USER_MAILBOX = 1,
  EXCHANGE_JOURNAL_MAILBOX = 2,
  EXCHANGE_TROVEWAY_MAILBOX = 3,
};

}  // namespace App
