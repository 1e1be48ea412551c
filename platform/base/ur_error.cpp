/*
 * Builds errors and turns them into text. ErrorErrNo formats the message and stores it with the
 * number and first location in one shared FXErrorPrivate; Push adds later locations, and AsString
 * prints them all. Number and message are set before the object is shared and not changed here
 * afterwards, so only the chain needs the mutex.
 */
#include "platform/base/ur_error.h"

#include <cstdarg>
#include <mutex>
#include <vector>

struct FXErrorPrivate {
  int number = 0;
  std::string message;
  std::mutex chainMutex;  // copies on other threads may push concurrently
  std::vector<FXCodeLocation> chain;
};

namespace {

std::string VFormat(const char* format, va_list args) {
  if (format == nullptr) return std::string();
  // The first vsnprintf only measures and uses up its argument list, so it gets a copy and the
  // second call still has the original.
  va_list copy;
  va_copy(copy, args);
  int needed = vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed <= 0) return std::string();
  // One byte more than the text, for the NUL vsnprintf writes; the resize below takes it off
  // again.
  std::string out(static_cast<size_t>(needed) + 1, '\0');
  vsnprintf(&out[0], out.size(), format, args);
  out.resize(static_cast<size_t>(needed));
  return out;
}

}  // namespace

CUrError::CUrError(int32_t status, std::shared_ptr<FXErrorPrivate> details)
    : m_status(status), m_details(std::move(details)) {}

CUrError& CUrError::Push(const FXCodeLocation& where) {
  // A success has no details, so pushing on it does nothing.
  if (m_details) {
    std::lock_guard<std::mutex> lock(m_details->chainMutex);
    m_details->chain.push_back(where);
  }
  return *this;
}

std::string CUrError::AsString() const {
  if (!m_details) return IsError() ? "Unknown error" : "Success";
  std::string out = m_details->message;
  out += " [errno ";
  out += std::to_string(m_details->number);
  out += "]";
  std::lock_guard<std::mutex> lock(m_details->chainMutex);
  // The origin comes first and later callers follow, as in "text [errno 22] at a.cpp:10 <
  // b.cpp:20".
  const char* sep = " at ";
  for (const FXCodeLocation& site : m_details->chain) {
    out += sep;
    out += site.file ? site.file : "?";
    out += ":";
    out += std::to_string(site.line);
    sep = " < ";
  }
  return out;
}

CUrError FXErrorUtil::ErrorErrNo(const FXCodeLocation& where, int number,
                                 const char* format, ...) {
  auto details = std::make_shared<FXErrorPrivate>();
  details->number = number;
  va_list args;
  va_start(args, format);
  details->message = VFormat(format, args);
  va_end(args);
  details->chain.push_back(where);
  // The status must be negative for IsError to hold: 22 becomes -22, while 0 or a negative number
  // becomes -1. GetErrNo still returns the number as given.
  int32_t status = number > 0 ? -number : -1;
  return CUrError(status, std::move(details));
}

int32_t FXErrorUtil::GetErrNo(const CUrError& error) {
  return error.details() ? error.details()->number : 0;
}

std::string FXErrorUtil::GetMessage(const CUrError& error) {
  return error.details() ? error.details()->message : std::string();
}
