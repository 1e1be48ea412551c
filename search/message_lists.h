// Copies of a message's lists in the classes the preparer hooks take.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/message/lx_message_base.h"

namespace I2 {

// Copies of the entries of the message list at id, in order. Entries are
// of the list's class (std::logic_error otherwise).
template <typename T>
std::vector<T> CopyMessageList(const LxMessageBase& owner, uint32_t id) {
  std::vector<T> copies;
  const size_t count = owner.ListSize(id);
  copies.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    copies.emplace_back();
    static_cast<LxMessageBase&>(copies.back()) = owner.ListAt(id, i);
  }
  return copies;
}

}  // namespace I2
