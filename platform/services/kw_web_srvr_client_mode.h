// How a web-server client sets itself up. The numbers and their meaning
// belong to the web-server client; applications only name the mode they
// build their client with (the file-system family passes 2 or 3, per-request
// clients 0 or 3).
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

namespace I2 {

enum KwWebSrvrClientInitMode : uint32_t {
  KWWEBSRVR_INIT_MODE_0 = 0,
  KWWEBSRVR_INIT_MODE_2 = 2,
  KWWEBSRVR_INIT_MODE_3 = 3,
};

}  // namespace I2

#pragma GCC visibility pop
