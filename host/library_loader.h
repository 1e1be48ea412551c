// Loading the index-application library at run time, as the index server
// does: by its file name through the dynamic loader, then its factory by
// the factory's symbol.
#pragma once

#include <string>

#include "platform/base/ur_error.h"

namespace I2 {

class IdxLuceneApp;

// The factory's type, as the system's public header declares it.
typedef IdxLuceneApp* (*CreateAppFn)(unsigned long appType);

// The symbol of I2::CreateIdxLuceneApp(unsigned long).
extern const char kFactorySymbol[];

class LoadedLibrary {
 public:
  LoadedLibrary() = default;
  // Lets go of the library; its work must be done by then. It stays mapped
  // until the process ends (state it built once stays reachable).
  ~LoadedLibrary();
  LoadedLibrary(const LoadedLibrary&) = delete;
  LoadedLibrary& operator=(const LoadedLibrary&) = delete;

  // Loads the library (a bare name is looked up along the program's search
  // path, as the loader looks up the program's libraries; a name holding '/'
  // is that file) and finds the factory.
  // Error 22 with the loader's own text when either fails.
  CUrError Load(const std::string& fileName);

  CreateAppFn factory() const { return m_factory; }

 private:
  void* m_handle = nullptr;
  CreateAppFn m_factory = nullptr;
};

}  // namespace I2
