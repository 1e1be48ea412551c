#include "platform/runtime/idx_app.h"

namespace I2 {

IdxApp::~IdxApp() = default;

}  // namespace I2
