// The XML form of messages (described in lx_message_base.h): writing and
// strict parsing. Internal to the message framework.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/message/lx_message_base.h"
#include "platform/base/ur_error.h"

class LxMessageXml {
 public:
  // Writes message as XML into out. strict: a text XML cannot carry is error
  // 22; otherwise such a text is written with U+FFFD in place of the bad
  // characters.
  static CUrError Write(const LxMessageBase& message, bool pretty, bool strict, std::string& out);

  // Parses data into target, whose class must match the root element.
  // label names the source in errors (a file path; empty for none). On error
  // target is unchanged.
  static CUrError Parse(const char* data, size_t size, const std::string& label,
                        LxMessageBase& target);

  // Parses data into a new message of the class the root element names.
  static CUrError ParseAny(const char* data, size_t size, const std::string& label,
                           std::unique_ptr<LxMessageBase>& out);

  // Reads a whole file of at most kMaxXmlBytes: error 22 naming the path
  // when it cannot be read or is too large.
  static CUrError ReadFile(const std::string& path, std::string& out);
};
