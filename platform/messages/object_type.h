// The kind of an indexed object (databrowse::ObjectType), by number, as
// browse data and index items carry it.
#pragma once

#include <cstdint>

#pragma GCC visibility push(default)

namespace databrowse {

// 2 a message, 4 a folder, 5 a mailbox (an item whose parent is the
// mailbox root).
enum ObjectType : int32_t {};

}  // namespace databrowse

#pragma GCC visibility pop
