// The settings file as text: reading it, changing the one line of a key,
// and putting the changed text in place without ever leaving a partly
// written file behind.
//
// Lines are "key=value"; blank space around key and value does not count,
// and a line whose first non-blank character is '#' is a comment.
#pragma once

#include <string>

#include "platform/base/ur_error.h"

namespace I2 {
namespace Utils {

// Error 22 unless key and value can stand in one settings line that reads
// back as them: a key that is not empty, holds none of "=#", has no blank
// space at either end; neither holding a line break (CR, LF) or NUL; a
// value without blank space at either end.
CUrError CheckSettingLine(const std::string& key, const std::string& value);

// The file's whole content; a file that does not exist reads as empty.
// Other failures give the errno number.
CUrError ReadSettingsText(const std::string& path, std::string& text);

// text with key set to value: every line that sets key becomes
// "key=value" (its own line ending kept), or, when none does, the line is
// added at the end. Every other byte stays as it was.
std::string SetSettingInText(const std::string& text, const std::string& key,
                             const std::string& value);

// Replaces the file at path by text: written to a new file beside it (with
// the old file's permission bits), flushed to the disk and closed, and only
// then renamed over path. On any failure the old file is left as it was and
// the error carries the errno number of the failing call.
CUrError ReplaceFileDurably(const std::string& path, const std::string& text);

}  // namespace Utils
}  // namespace I2
