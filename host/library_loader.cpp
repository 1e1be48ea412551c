#include "host/library_loader.h"

#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <vector>

namespace I2 {

namespace {

// The file a bare library name stands for along the program's own search
// path (its run path, LD_LIBRARY_PATH, the system directories), or the name
// itself when none holds it. The loader would search the path of whoever
// calls dlopen, and a sanitizer that intercepts dlopen is that caller, so
// the program's path is searched here.
std::string FindOnProgramSearchPath(const std::string& name) {
  if (name.find('/') != std::string::npos) return name;
  void* self = dlopen(nullptr, RTLD_NOW);
  if (self == nullptr) return name;
  Dl_serinfo size;
  std::string found = name;
  if (dlinfo(self, RTLD_DI_SERINFOSIZE, &size) == 0 && size.dls_size >= sizeof(Dl_serinfo)) {
    std::vector<char> buffer(size.dls_size);
    auto* info = reinterpret_cast<Dl_serinfo*>(buffer.data());
    *info = size;
    if (dlinfo(self, RTLD_DI_SERINFO, info) == 0) {
      for (unsigned i = 0; i < info->dls_cnt; ++i) {
        const std::string candidate = std::string(info->dls_serpath[i].dls_name) + "/" + name;
        if (access(candidate.c_str(), F_OK) == 0) {
          found = candidate;
          break;
        }
      }
    }
  }
  dlclose(self);
  return found;
}

}  // namespace

const char kFactorySymbol[] = "_ZN2I218CreateIdxLuceneAppEm";

LoadedLibrary::~LoadedLibrary() {
  if (m_handle != nullptr) dlclose(m_handle);
}

CUrError LoadedLibrary::Load(const std::string& fileName) {
  if (m_handle != nullptr) return FXERR(22, "A library is loaded already");
  dlerror();
  // The library builds some state once and keeps it for the life of the
  // process (its field tables, the live-update handler), so that late users
  // at exit stay safe. Unmapping it at dlclose would strand that state, so
  // it stays mapped until the process ends.
  void* handle =
      dlopen(FindOnProgramSearchPath(fileName).c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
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
