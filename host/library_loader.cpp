#include "host/library_loader.h"

#include <dlfcn.h>

namespace I2 {

const char kFactorySymbol[] = "_ZN2I218CreateIdxLuceneAppEm";

LoadedLibrary::~LoadedLibrary() {
  if (m_handle != nullptr) dlclose(m_handle);
}

CUrError LoadedLibrary::Load(const std::string& fileName) {
  if (m_handle != nullptr) return FXERR(22, "A library is loaded already");
  dlerror();
  void* handle = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return FXERR(22, "Cannot load [%s]: %s", fileName.c_str(), why != nullptr ? why : "unknown");
  }
  dlerror();
  void* symbol = dlsym(handle, kFactorySymbol);
  const char* why = dlerror();
  if (symbol == nullptr || why != nullptr) {
    dlclose(handle);
    return FXERR(22, "Library [%s] has no factory [%s]: %s", fileName.c_str(), kFactorySymbol,
                 why != nullptr ? why : "null symbol");
  }
  m_handle = handle;
  m_factory = reinterpret_cast<CreateAppFn>(symbol);
  return CUrError::Success();
}

}  // namespace I2
