// Byte buffers and the XML decoder that turns their text into messages.
//
// A BinaryBuffer holds bytes as they were read from a file or a reply; an
// XMLDecoder reads the XML form of lx_message_base.h from it, either into a
// message the caller names (whose class must match the root element) or into
// a new message of whatever registered class the root element names.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/message/lx_message_base.h"
#include "platform/base/ur_error.h"

#pragma GCC visibility push(default)

class BinaryBuffer {
 public:
  BinaryBuffer() = default;
  explicit BinaryBuffer(std::string bytes) : m_bytes(std::move(bytes)) {}
  BinaryBuffer(const void* data, size_t size)
      : m_bytes(static_cast<const char*>(data), size) {}

  void Assign(const void* data, size_t size) {
    m_bytes.assign(static_cast<const char*>(data), size);
  }
  void Append(const void* data, size_t size) {
    m_bytes.append(static_cast<const char*>(data), size);
  }
  void Clear() { m_bytes.clear(); }

  const char* Data() const { return m_bytes.data(); }
  size_t Size() const { return m_bytes.size(); }
  bool Empty() const { return m_bytes.empty(); }
  const std::string& Text() const { return m_bytes; }

 private:
  std::string m_bytes;
};

class XMLDecoder {
 public:
  // name labels errors (a file path, "reply", ...); empty for none.
  explicit XMLDecoder(std::string name = std::string()) : m_name(std::move(name)) {}

  // Reads buffer into message, replacing its content. Error 22 when the
  // text is not a valid document of the message's class; message unchanged.
  CUrError Decode(const BinaryBuffer& buffer, LxMessageBase& message) const;

  // Reads buffer into a new message of the class its root element names.
  // Error 22 for an unknown class or a bad document; out is null then.
  CUrError DecodeAny(const BinaryBuffer& buffer, std::unique_ptr<LxMessageBase>& out) const;

 private:
  std::string m_name;
};

#pragma GCC visibility pop
