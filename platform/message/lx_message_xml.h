// The XML form of messages (described in lx_message_base.h): writing and
// strict parsing. Internal to the message framework.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "platform/message/lx_message_base.h"
#include "platform/base/ur_error.h"

// Where a document came from, as error texts name it. Only an error turns
// it into text, so a reader that parses record after record pays nothing
// for it.
struct XmlSource {
  const std::string* name = nullptr;  // a file path or label; null or empty for none
  long long offset = -1;              // byte offset of the record in the file; -1 for none
  // An answer from a peer (the web server, the index gateway): attributes
  // its class does not know are skipped, and logged once per document at
  // debug level 3, as a newer peer may send fields this side does not have.
  // Our own files and the requests we are sent stay strict.
  bool peer = false;

  // " in [name]", " in [name offset N]", or "" without a name.
  std::string Where() const;
};

// A parser kept across documents: its document tree and scratch space are
// reused, so reading many records sets the parser up once. Not shareable
// between threads.
class XmlMessageParser {
 public:
  XmlMessageParser();
  ~XmlMessageParser();
  XmlMessageParser(const XmlMessageParser&) = delete;
  XmlMessageParser& operator=(const XmlMessageParser&) = delete;

  // Parse data into target, whose class must match the root element. The
  // bytes of data are overwritten (the parse works in place). On error the
  // target is unchanged.
  CUrError ParseInPlace(char* data, size_t size, const XmlSource& source, LxMessageBase& target);
  // Parses data into a new message of the class the root element names;
  // out is null on error.
  CUrError ParseAnyInPlace(char* data, size_t size, const XmlSource& source,
                           std::unique_ptr<LxMessageBase>& out);

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
};

class LxMessageXml {
 public:
  // Writes message as XML into out. strict: a text XML cannot carry is error
  // 22; otherwise such a text is written with U+FFFD in place of the bad
  // characters.
  static CUrError Write(const LxMessageBase& message, bool pretty, bool strict, std::string& out);
  // As Write, appending to out; on error out is as it was.
  static CUrError Append(const LxMessageBase& message, bool pretty, bool strict,
                         std::string& out);

  // Parses data into target, whose class must match the root element.
  // source names the document in errors and tells whether it is a peer's
  // answer. On error target is unchanged.
  static CUrError Parse(const char* data, size_t size, const XmlSource& source,
                        LxMessageBase& target);

  // Parses data into a new message of the class the root element names.
  static CUrError ParseAny(const char* data, size_t size, const XmlSource& source,
                           std::unique_ptr<LxMessageBase>& out);

  // Reads a whole file of at most kMaxXmlBytes: error 22 naming the path
  // when it cannot be read or is too large.
  static CUrError ReadFile(const std::string& path, std::string& out);

 private:
  friend class XmlMessageParser;
  class Writer;
  class Filler;
};
