// The identity of this machine as the index server's platform knows it.
// Both come from the settings:
//
//   IDX_LOCAL_CLIENT_NAME   the name of the local client (the machine this
//                           index server runs on); unset or empty: none.
//   IDX_MANAGEMENT_HOST     the host name of the management server; unset or
//                           empty: none.
//
// The numbers of the platform's registry sections are settings too: the
// number `name` of section `section` is the setting "<section>/<name>"
// (for example "Stowhost/RetentionUsersBatchCnt").
#pragma once

#include <cstddef>
#include <cstdint>

#pragma GCC visibility push(default)

// The local client ("focus" client) of the platform.
class KWPI_Focus {
 public:
  static constexpr const char* kClientNameKey = "IDX_LOCAL_CLIENT_NAME";

  // The local client's name, or null when none is set. The text stays valid
  // for the life of the process. The flag is part of the host's interface and
  // does not change the answer: this platform knows one client name.
  static const char* getFocusClientName(bool flag);
};

// The storage-server settings of the platform.
class KWPI_Stowhost {
 public:
  static constexpr const char* kManagementHostKey = "IDX_MANAGEMENT_HOST";

  // Copies the management server's host name, NUL-terminated, into buffer.
  // Returns 0 on success; -1 (buffer set to the empty text when it has room)
  // when no name is set or it does not fit in size bytes.
  static int getZentraHostName(char* buffer, size_t size);
};

// The registry numbers of the platform.
class KWPlatformInfo {
 public:
  // Overwrites *value with the number when the setting holds a plain
  // unsigned decimal; otherwise *value keeps the caller's preset. Returns 0
  // when the number was read, -1 otherwise (also for a null argument).
  static int getNumber(const char* section, const char* name, uint64_t* value);
};

#pragma GCC visibility pop
