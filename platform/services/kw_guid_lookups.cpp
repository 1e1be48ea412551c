/*
 * Forwards directory lookups to whichever service the seam currently holds. Without an installed
 * service the default one answers, failing Initialize with error 1001 and every Lookup with false.
 * A client must be initialised successfully before its lookups reach the service.
 */
#include "platform/services/kw_guid_lookups.h"

namespace I2 {
namespace Directory {

namespace {

// No directory can be reached without an installed service.
class UnreachableService : public Service {
 public:
  CUrError Initialize(const InitArgs&) override {
    return FXERR(1001, "Directory service not available");
  }
  bool Lookup(const std::string&, bool, std::multimap<int, SGuidRecord>&) override {
    return false;
  }
};

Service& DefaultService() {
  static UnreachableService service;
  return service;
}

Seam<Service> g_seam(&DefaultService);

}  // namespace

Service& CurrentService() { return g_seam.Current(); }

ScopedService::ScopedService(Service& service) : m_scope(g_seam, service) {}

ScopedService::~ScopedService() = default;

}  // namespace Directory
}  // namespace I2

CUrError CKWGuidLookups::Initialize(int scope, int source, bool global, bool cached,
                                    EvEvent* event) {
  I2::Directory::InitArgs args;
  args.scope = scope;
  args.source = source;
  args.global = global;
  args.cached = cached;
  args.event = event;
  CUrError err = I2::Directory::CurrentService().Initialize(args);
  // Set from the latest attempt, so a failed second Initialize turns lookups off again.
  m_initialized = !err.IsError();
  return err;
}

bool CKWGuidLookups::Lookup(const std::string& key, std::multimap<int, SGuidRecord>& records,
                            bool isGUID) {
  // The flag is tested first, so an uninitialised client never calls the service and leaves
  // records unchanged.
  return m_initialized && I2::Directory::CurrentService().Lookup(key, isGUID, records);
}
