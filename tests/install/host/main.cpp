// A host program built against the installed library alone: it creates
// application objects through the factory, calls one through the index
// server's interface and destroys them. Exit status 0 when all went as the
// factory's header says.
#include <cstdio>
#include <memory>

#include "core/idx_app_factory.h"

int main() {
  std::unique_ptr<I2::IdxLuceneApp> app(I2::CreateIdxLuceneApp(17));
  if (!app) {
    std::fprintf(stderr, "no application object for type 17\n");
    return 1;
  }
  const CUrError result = app->HandleCompactReqMsg(nullptr);
  if (result.IsError()) {
    std::fprintf(stderr, "compaction failed: %s\n", result.AsString().c_str());
    return 1;
  }
  std::unique_ptr<I2::IdxLuceneApp> unknown(I2::CreateIdxLuceneApp(4242));
  if (unknown) {
    std::fprintf(stderr, "an application object for the unknown type 4242\n");
    return 1;
  }
  std::printf("tinyhost: factory ok\n");
  return 0;
}
