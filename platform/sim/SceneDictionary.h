// An application's scripting dictionary as a scene declares it, bound to its accessibility tree:
// the objects of a class are the application's windows or a table's rows, and their properties
// are attributes of those elements (or of one of their children).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/Json.h"
#include "platform/Scripting.h"

namespace platform::sim {

struct SceneDictionary {
  struct Property {
    std::string name;
    script::Code code = 0;
    std::string attribute;              // read and written on the object's element
    std::optional<size_t> child;        // on that child of the element instead
    std::optional<Json> refers;         // a fixed reference into another application: {"pid" or "remote", "class", "term", "index"}
  };
  struct Relation {
    std::string className;       // elements of this class
    std::optional<std::string> match;  // those whose property of that name equals the container's name
  };
  struct Class {
    std::string name, plural;
    script::Code code = 0;
    enum class Source { kNone, kWindows, kRows } source = Source::kNone;
    std::string rows;  // kRows: the scene id of the table
    std::vector<Property> properties;
    std::vector<Relation> elements;
  };
  struct Parameter {
    std::string name;
    script::Code code = 0;
  };
  struct Command {
    std::string name;
    script::Code eventClass = 0, eventId = 0;
    std::vector<Parameter> parameters;
    std::vector<std::pair<std::string, std::string>> sets;  // property of the direct object <- parameter
    std::optional<Json> result;
    std::optional<std::pair<int64_t, std::string>> error;  // the application's own failure
    bool answers = true;
  };
  std::vector<Class> classes;
  std::vector<Command> commands;
  double latency = 0;    // seconds before each answer but the terminology's
  double terminologyLatency = 0;  // seconds before the terminology's answer
  bool answers = true;   // false: no event is ever answered
};

// Loads `j` (the value of an application's "dictionary"); throws SceneError naming `path`.
SceneDictionary parseDictionary(const Json& j, const std::string& path);

}  // namespace platform::sim
