// The index server's interface class for index applications.
//
// The server loads the index-application library, creates application
// objects through its factory and calls their handler operations. Every
// application class derives from IdxApp; the server, the work items and the
// database manager hold application objects through this base and delete
// them through its virtual destructor.
#pragma once

namespace I2 {

class IdxApp {
 public:
  IdxApp() = default;
  virtual ~IdxApp();

  IdxApp(const IdxApp&) = delete;
  IdxApp& operator=(const IdxApp&) = delete;
};

}  // namespace I2
