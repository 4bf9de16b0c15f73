// A folder the program writes files into, resolved once and held open: later renames or
// replacements of its path do not move where the files go. The same on every system this program
// runs on, so it needs no backend of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace platform {

class Folder {
 public:
  // Opens the folder at `path`, first making it and every missing parent with mode 0700 when
  // `create`. Null when it cannot be made or opened; a path holding a NUL names no folder.
  static std::unique_ptr<Folder> open(const std::string& path, bool create);
  ~Folder();
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;

  // Writes `bytes` as the file `name` (a bare name, no slash or NUL) in the folder: into a fresh
  // temporary file made there exclusively, mode 0600, never through a symbolic link, then renamed
  // over `name`, so whatever lay at `name` (a symbolic link too) is replaced, not followed, and a
  // reader never sees part of the file. True only once the rename has succeeded.
  bool replace(std::string_view name, std::span<const uint8_t> bytes);

 private:
  explicit Folder(int fd) : fd_(fd) {}
  int fd_;
  uint64_t made_ = 0;  // temporary names handed out
};

}  // namespace platform
