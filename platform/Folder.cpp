#include "platform/Folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace platform {

namespace {

// Makes `path` and its missing parents, each 0700; an existing folder is left as it is.
bool makeFolders(const std::string& path) {
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at < path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  return true;
}

}  // namespace

std::unique_ptr<Folder> Folder::open(const std::string& path, bool create) {
  // The system would stop reading the path at a NUL and make or open the folder it cuts to.
  if (path.empty() || path.find('\0') != std::string::npos) return nullptr;
  if (create && !makeFolders(path)) return nullptr;
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  return std::unique_ptr<Folder>(new Folder(fd));
}

Folder::~Folder() {
  ::close(fd_);
}

bool Folder::replace(std::string_view name, std::span<const uint8_t> bytes) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return false;
  std::string temporary;
  int fd = -1;
  // A name another writer (or a planted file) already holds is skipped, never opened.
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    temporary.clear();
    temporary += '.';
    temporary += name;
    temporary += '.';
    temporary += std::to_string(::getpid());
    temporary += '.';
    temporary += std::to_string(++made_);
    temporary += ".tmp";
    fd = ::openat(fd_, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0 && errno != EEXIST) return false;
  }
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += size_t(n);
  }
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::renameat(fd_, temporary.c_str(), fd_, std::string(name).c_str()) == 0;
  if (!ok) ::unlinkat(fd_, temporary.c_str(), 0);
  return ok;
}

}  // namespace platform
