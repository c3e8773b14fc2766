#pragma once
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

// Makes a folder unwritable for the calling thread while it lives. Root
// writes anywhere unless the thread gives up CAP_DAC_OVERRIDE, so that is
// dropped from the effective set (and raised again afterwards).
class ReadOnlyDir {
 public:
  explicit ReadOnlyDir(std::filesystem::path dir) : dir_(std::move(dir)) {
    ::chmod(dir_.c_str(), 0500);
    if (::geteuid() == 0 && get(caps_)) {
      __user_cap_data_struct dropped[2] = {caps_[0], caps_[1]};
      dropped[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
      dropped_ = set(dropped);
    }
  }
  ~ReadOnlyDir() {
    if (dropped_) set(caps_);
    ::chmod(dir_.c_str(), 0700);
  }
  ReadOnlyDir(const ReadOnlyDir&) = delete;
  ReadOnlyDir& operator=(const ReadOnlyDir&) = delete;

  // Whether creating a file in the folder really fails now.
  bool holds() const {
    const std::string probe = (dir_ / "probe").native();
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) return errno == EACCES;
    ::close(fd);
    ::unlink(probe.c_str());
    return false;
  }

 private:
  static bool get(__user_cap_data_struct* data) {
    __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capget, &h, data) == 0;
  }
  static bool set(__user_cap_data_struct* data) {
    __user_cap_header_struct h{_LINUX_CAPABILITY_VERSION_3, 0};
    return ::syscall(SYS_capset, &h, data) == 0;
  }

  std::filesystem::path dir_;
  __user_cap_data_struct caps_[2]{};
  bool dropped_ = false;
};
