// Results of every operation: a status plus details shared between copies.
//
// A success carries status 0 and no details. An error carries a negative
// status and details: the errno-style number, the message and the chain of
// code locations the error passed through. Copies share the details, so a
// location pushed on one copy is seen on every copy.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#pragma GCC visibility push(default)

// One site an error passed through. The texts are literals owned by the
// program image; nothing is released.
struct FXCodeLocation {
  const char* file;      // base name of the source file
  const char* function;  // full signature as the compiler spells it
  int line;
};

#if defined(__FILE_NAME__)
#define FX_SOURCE_BASENAME __FILE_NAME__
#else
#define FX_SOURCE_BASENAME __FILE__
#endif

// The location of the current line, made at each site that makes or passes
// on an error.
#define FXCODELOC (FXCodeLocation{FX_SOURCE_BASENAME, __PRETTY_FUNCTION__, __LINE__})

struct FXErrorPrivate;

class CUrError {
 public:
  CUrError() = default;
  CUrError(const CUrError&) = default;
  CUrError& operator=(const CUrError&) = default;
  ~CUrError() = default;

  static CUrError Success() { return CUrError(); }

  bool IsError() const { return m_status < 0; }
  int32_t GetErrorCode() const { return m_status; }

  // Adds the caller's location to the chain and returns this error.
  CUrError& Push(const FXCodeLocation& where);

  // The error as one line of text: message, number and the locations.
  std::string AsString() const;

  // For the platform: raw access used by FXErrorUtil.
  CUrError(int32_t status, std::shared_ptr<FXErrorPrivate> details);
  const std::shared_ptr<FXErrorPrivate>& details() const { return m_details; }

 private:
  int32_t m_status = 0;
  std::shared_ptr<FXErrorPrivate> m_details;
};

class FXErrorUtil {
 public:
  // A new error carrying the number, the printf-style message and the site.
  static CUrError ErrorErrNo(const FXCodeLocation& where, int number,
                             const char* format, ...)
      __attribute__((format(printf, 3, 4)));

  // The errno-style number of an error; 0 for success.
  static int32_t GetErrNo(const CUrError& error);

  // The message text of an error; empty for success.
  static std::string GetMessage(const CUrError& error);
};

// Shorthand for the common "make an error here" and "pass it on" forms.
#define FXERR(number, ...) FXErrorUtil::ErrorErrNo(FXCODELOC, (number), __VA_ARGS__)
#define FXPUSH(err) (err).Push(FXCODELOC)

#pragma GCC visibility pop
