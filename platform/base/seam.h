// A process-wide seam: one object of an interface serves the whole process,
// the built-in one unless a test or the host installs another for a while.
// The transports, service clients and the clock all reach the outside
// through one of these, so a test can record or answer what they send.
#pragma once

#include <atomic>

#pragma GCC visibility push(default)

namespace I2 {

template <typename Interface>
class Seam {
 public:
  // `builtin` returns the object that serves while none is installed.
  explicit constexpr Seam(Interface& (*builtin)()) : m_builtin(builtin) {}
  Seam(const Seam&) = delete;
  Seam& operator=(const Seam&) = delete;

  Interface& Current() const {
    Interface* installed = m_installed.load();
    return installed != nullptr ? *installed : m_builtin();
  }

  // While it exists, `replacement` serves; the object in use before comes
  // back on destruction. Installers nest and must be destroyed in reverse
  // order of creation; the replacement must outlive every use through the
  // seam while it is installed.
  class Scoped {
   public:
    Scoped(Seam& seam, Interface& replacement)
        : m_seam(seam), m_previous(seam.m_installed.exchange(&replacement)) {}
    ~Scoped() { m_seam.m_installed.store(m_previous); }
    Scoped(const Scoped&) = delete;
    Scoped& operator=(const Scoped&) = delete;

   private:
    Seam& m_seam;
    Interface* m_previous;
  };

 private:
  Interface& (*m_builtin)();
  std::atomic<Interface*> m_installed{nullptr};
};

}  // namespace I2

#pragma GCC visibility pop
