// Starting a thread fails when the system has no room for another one: no
// address space left for its stack, or the limit on threads reached. The
// standard library then throws, and a std::thread that an unwinding path
// leaves joinable ends the whole process when it is destroyed. Every thread
// the platform starts goes through StartThread, which makes that failure an
// answer its caller handles:
//
//   std::thread worker;
//   std::error_code why;
//   if (!I2::StartThread(worker, [this] { Run(); }, why)) ... carry on without it ...
#pragma once

#include <new>
#include <system_error>
#include <thread>
#include <utility>

namespace I2 {

// Starts `body` on a new thread that `thread` (holding none) then holds.
// False, with no thread started, `thread` left as it was and `why` set
// (EAGAIN when the system refused the thread, ENOMEM when there was no
// memory for its start), when the thread cannot be made; `body` is then
// destroyed unrun.
template <typename Body>
bool StartThread(std::thread& thread, Body&& body, std::error_code& why) {
  try {
    thread = std::thread(std::forward<Body>(body));
    return true;
  } catch (const std::system_error& e) {
    why = e.code();
  } catch (const std::bad_alloc&) {
    why = std::make_error_code(std::errc::not_enough_memory);
  }
  return false;
}

}  // namespace I2
