// An installed application's bundle on disk: its information dictionary and its resources.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "platform/Json.h"

namespace platform {

struct Bundle {
  std::string path;       // the bundle folder
  std::string resources;  // its resources folder
  // The information dictionary: a JSON object, empty when the bundle has none or it cannot be
  // read (malformed, or larger than the platform reads).
  Json info = Json::object();
};

class Bundles {
 public:
  virtual ~Bundles() = default;
  // The bundle at `path`; absent when nothing can be opened there or it has no resources folder.
  virtual std::optional<Bundle> open(const std::string& path) = 0;
  // The names of the entries of the resources folder, not recursive, in no particular order;
  // empty when it cannot be listed.
  virtual std::vector<std::string> resourceNames(const Bundle& bundle) = 0;
  // Whether a file or folder exists at `relative` below the resources folder.
  virtual bool resourceExists(const Bundle& bundle, const std::string& relative) = 0;
  // The bytes of the file at `relative` below the resources folder; absent when it is missing,
  // cannot be read, or holds more than `limit` bytes (then nothing beyond the limit is read).
  virtual std::optional<std::string> readResource(const Bundle& bundle, const std::string& relative,
                                                  size_t limit) = 0;
};

}  // namespace platform
