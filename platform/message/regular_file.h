// Opening a file that the message framework reads whole: only a regular
// file is read. A FIFO or a device would block the reader or never end, so
// the open itself does not block, and what it opened is checked before a
// byte is read.
#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include "platform/base/ur_error.h"

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// Opens path for reading in blocking mode once it is known to be a regular
// file. Otherwise error 22 whose message is the reason alone ("not a regular
// file", or the system's text), for the caller to put in its own words; out
// is null then.
CUrError OpenRegularFileForReading(const std::string& path, UniqueFile& out);
