// A folder whose changes the system itself refuses while the object lives,
// so that a test sees the system's own calls fail, not a stand-in's:
//  - AppendOnly: the folder's append-only attribute (chattr +a): entries
//    can be made in it, none renamed or removed (EPERM);
//  - BindMount: the folder mounted on itself, which ReadOnly(true) then
//    remounts read-only (EROFS for every change below it; refused, with
//    EBUSY, while a file below it is open for writing).
// Both need root, its right to them (CAP_LINUX_IMMUTABLE, CAP_SYS_ADMIN)
// and a file system that has them; ok() tells, why() says what refused,
// and rightMissing() whether it was the right (naming it in why()).
// Everything is undone when the object goes.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "support/missing_right.h"

namespace I2 {
namespace testing {

class FolderFault {
 public:
  static std::unique_ptr<FolderFault> AppendOnly(const std::filesystem::path& folder) {
    std::unique_ptr<FolderFault> fault(new FolderFault(folder));
    fault->m_appendOnly = fault->SetAppendOnly(true);
    return fault;
  }
  static std::unique_ptr<FolderFault> BindMount(const std::filesystem::path& folder) {
    std::unique_ptr<FolderFault> fault(new FolderFault(folder));
    const char* path = folder.c_str();
    fault->m_mounted = mount(path, path, nullptr, MS_BIND, nullptr) == 0;
    if (!fault->m_mounted) fault->Fail("bind mount", kNamespaceRight);
    return fault;
  }

  ~FolderFault() {
    if (m_appendOnly) SetAppendOnly(false);
    if (m_mounted) {
      ReadOnly(false);
      umount2(m_folder.c_str(), MNT_DETACH);
    }
  }
  FolderFault(const FolderFault&) = delete;
  FolderFault& operator=(const FolderFault&) = delete;

  bool ok() const { return m_why.empty(); }
  const std::string& why() const { return m_why; }
  // Whether the system refused a right that the test lacks (EPERM), not
  // something the file system cannot do.
  bool rightMissing() const { return m_rightMissing; }

  // Remounts the bound folder read-only or writable again.
  void ReadOnly(bool on) {
    if (!m_mounted) return;
    const unsigned long flags = MS_REMOUNT | MS_BIND | (on ? MS_RDONLY : 0);
    if (mount(nullptr, m_folder.c_str(), nullptr, flags, nullptr) != 0) {
      Fail("remount", kNamespaceRight);
    }
  }

 private:
  explicit FolderFault(const std::filesystem::path& folder) : m_folder(folder) {}

  bool SetAppendOnly(bool on) {
    const int fd = open(m_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    int attributes = 0;
    bool set = fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &attributes) == 0;
    if (set) {
      attributes = on ? (attributes | FS_APPEND_FL) : (attributes & ~FS_APPEND_FL);
      set = ioctl(fd, FS_IOC_SETFLAGS, &attributes) == 0;
    }
    if (!set) Fail("append-only attribute", kImmutableRight);
    if (fd >= 0) close(fd);
    return set;
  }
  void Fail(const char* what, const Right& right) {
    if (!m_why.empty()) return;
    const int error = errno;
    const std::string refused = std::string(what) + " of [" + m_folder.string() + "]";
    m_rightMissing = error == EPERM;
    m_why = m_rightMissing ? MissingRight(right, refused, strerror(error))
                           : refused + ": " + strerror(error);
  }

  const std::filesystem::path m_folder;
  bool m_appendOnly = false;
  bool m_mounted = false;
  bool m_rightMissing = false;
  std::string m_why;
};

}  // namespace testing
}  // namespace I2
