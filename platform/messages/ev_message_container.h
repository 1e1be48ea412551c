// An event message for a requester: a message id from the event catalogue
// and the texts that fill its placeholders, in order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#pragma GCC visibility push(default)

class EvMessageContainer {
 public:
  EvMessageContainer() = default;

  // Selects the catalogue message. `localized` asks the requester to show
  // the catalogue's text rather than a raw id.
  void SetMessageID(uint32_t id, bool localized) {
    m_id = id;
    m_localized = localized;
  }
  uint32_t GetMessageID() const { return m_id; }
  bool IsLocalized() const { return m_localized; }

  void AddString(const std::string& text) { m_args.push_back(text); }
  const std::vector<std::string>& GetStrings() const { return m_args; }

 private:
  uint32_t m_id = 0;
  bool m_localized = false;
  std::vector<std::string> m_args;
};

#pragma GCC visibility pop
