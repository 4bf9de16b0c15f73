#include "platform/sim/SimScripting.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::sim {

using namespace script;

namespace {

using Dict = SceneDictionary;

[[noreturn]] void bad(const std::string& path, const std::string& what) {
  throw SceneError(path + ": " + what);
}

const Json& need(const Json& j, const char* key, const std::string& path) {
  auto it = j.find(key);
  if (it == j.end()) bad(path, std::string("needs \"") + key + "\"");
  return *it;
}

std::string textAt(const Json& j, const std::string& path) {
  if (!j.is_string()) bad(path, "expected a string");
  return j.get<std::string>();
}

Code codeAt(const Json& j, const std::string& path) {
  const std::optional<Code> c = codeOf(textAt(j, path));
  if (!c) bad(path, "expected a code of four bytes");
  return *c;
}

void onlyKeys(const Json& j, const std::string& path, std::initializer_list<std::string_view> keys) {
  if (!j.is_object()) bad(path, "expected an object");
  for (const auto& [key, value] : j.items()) {
    bool known = false;
    for (std::string_view k : keys) known = known || k == key;
    if (!known) bad(path, "unknown key \"" + key + "\"");
  }
}

// A term is one word of letters, digits and underscores, as the runner reads words.
std::string termAt(const Json& j, const std::string& path) {
  std::string t = textAt(j, path);
  bool ok = !t.empty() && !(t[0] >= '0' && t[0] <= '9');
  for (char& c : t) {
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
  }
  if (!ok) bad(path, "a term is one lower-case word");
  return t;
}

const Json& arrayAt(const Json& j, const std::string& path) {
  if (!j.is_array()) bad(path, "expected an array");
  return j;
}

std::pair<int64_t, std::string> errorAt(const Json& j, const std::string& path) {
  onlyKeys(j, path, {"number", "message"});
  const Json& n = need(j, "number", path);
  if (!n.is_number_integer() || n.get<int64_t>() < INT32_MIN || n.get<int64_t>() > INT32_MAX) {
    bad(path + ".number", "expected a 32-bit integer");
  }
  return {n.get<int64_t>(), textAt(need(j, "message", path), path + ".message")};
}

Value fromJson(const Json& j) {
  if (j.is_boolean()) return j.get<bool>();
  if (j.is_number_integer()) return j.get<int64_t>();
  if (j.is_number()) return j.get<double>();
  if (j.is_string()) return j.get<std::string>();
  if (j.is_array()) {
    List list;
    for (const Json& item : j) list.push_back(fromJson(item));
    return list;
  }
  if (j.is_object()) {
    Record record;
    for (const auto& [k, v] : j.items()) record.emplace_back(k, fromJson(v));
    return record;
  }
  return {};
}

Json toJson(const Value& v) {
  if (const bool* b = v.get<bool>()) return *b;
  if (const int64_t* i = v.get<int64_t>()) return *i;
  if (const double* d = v.get<double>()) return *d;
  if (const std::string* s = v.get<std::string>()) return *s;
  if (const List* l = v.get<List>()) {
    Json out = Json::array();
    for (const Value& item : *l) out.push_back(toJson(item));
    return out;
  }
  if (const Record* r = v.get<Record>()) {
    Json out = Json::object();
    for (const auto& [k, item] : *r) out[k] = toJson(item);
    return out;
  }
  if (v.get<Reference>()) return literal(v);
  return nullptr;
}

Value fromAx(const ax::Value& v) {
  if (const bool* b = v.get<bool>()) return *b;
  if (const int64_t* i = v.get<int64_t>()) return *i;
  if (const double* d = v.get<double>()) return *d;
  if (const std::string* s = v.get<std::string>()) return *s;
  if (const ax::Array* a = v.get<ax::Array>()) {
    List list;
    for (const ax::Value& item : *a) list.push_back(fromAx(item));
    return list;
  }
  return {};
}

std::optional<ax::Value> toAx(const Value& v) {
  if (const bool* b = v.get<bool>()) return ax::Value(*b);
  if (const int64_t* i = v.get<int64_t>()) return ax::Value(*i);
  if (const double* d = v.get<double>()) return ax::Value(*d);
  if (const std::string* s = v.get<std::string>()) return ax::Value(*s);
  if (const List* l = v.get<List>()) {
    ax::Array out;
    for (const Value& item : *l) {
      std::optional<ax::Value> x = toAx(item);
      if (!x) return std::nullopt;
      out.push_back(std::move(*x));
    }
    return ax::Value(std::move(out));
  }
  return std::nullopt;
}

struct AppError {
  int32_t number;
  std::string message;
};

AppError noSuch(const Reference& ref) {
  return {kNoSuchObject, literalExcerpt(Value(ref)) + " 을(를) 찾을 수 없다"};
}

// Refuses what would take `app` past its budgets: `more` bytes kept beside it, `less` given up for
// them, `largest` the largest single value among them.
std::optional<AppError> room(const World::App& app, size_t largest, size_t more, size_t less) {
  if (largest > kValueBudget) {
    return AppError{kMemFull, "값이 너무 커서 앱이 담지 못했다 — 값 하나에 " +
                                  std::to_string(kValueBudget >> 20) + " MiB까지다"};
  }
  if (app.held + more > kAppBudget + less) {
    return AppError{kMemFull, "앱의 메모리가 가득 차 더 담지 못했다 — 앱 하나에 " +
                                  std::to_string(kAppBudget >> 20) +
                                  " MiB까지다, 필요 없는 것을 지우고 다시 해라"};
  }
  return std::nullopt;
}

// One application's objects, found from its dictionary in the world, under the world's lock.
class Objects {
 public:
  struct Obj {
    int cls = -1;  // -1: the application
    ax::Element el;
  };

  Objects(World& world, World::App& app, const Dict& dict) : world_(world), app_(app), dict_(dict) {}

  int classOf(Code c) const {
    for (size_t k = 0; k < dict_.classes.size(); ++k) {
      if (dict_.classes[k].code == c) return int(k);
    }
    return -2;
  }
  const Dict::Class* klass(int k) const { return k >= 0 ? &dict_.classes[size_t(k)] : nullptr; }

  const Dict::Property* property(int cls, Code c) const {
    if (const Dict::Class* k = klass(cls)) {
      for (const Dict::Property& p : k->properties) {
        if (p.code == c) return &p;
      }
    }
    return nullptr;
  }

  // Every object of class `cls` inside `container`.
  std::optional<std::vector<Obj>> elements(const Obj& container, int cls) {
    const Dict::Class* k = klass(cls);
    if (!k) return std::nullopt;
    std::vector<Obj> all;
    if (k->source == Dict::Class::Source::kWindows) {
      for (const World::Window& w : app_.windows) {
        if (w.alive) all.push_back({cls, {app_.pid, w.root}});
      }
    } else if (k->source == Dict::Class::Source::kRows) {
      auto it = world_.ids.find(k->rows);
      const World::Node* table = it == world_.ids.end() ? nullptr : world_.node(it->second);
      if (table) {
        for (uint64_t child : table->children) {
          const World::Node& row = app_.nodes[child];
          if (row.alive && row.role == "AXRow") all.push_back({cls, {app_.pid, child}});
        }
      }
    }
    if (container.cls == -1) return all;
    const Dict::Class* outer = klass(container.cls);
    for (const Dict::Relation& r : outer->elements) {
      if (r.className != k->name) continue;
      if (!r.match) return all;
      const Value name = read(container, code("pnam"));
      std::vector<Obj> matching;
      for (const Obj& o : all) {
        const Dict::Property* p = nullptr;
        for (const Dict::Property& q : k->properties) {
          if (q.name == *r.match) p = &q;
        }
        if (p && read(o, p->code) == name) matching.push_back(o);
      }
      return matching;
    }
    return std::nullopt;
  }

  Value read(const Obj& o, Code c) {
    if (o.cls == -1) {
      if (c == code("pnam")) return app_.name ? Value(*app_.name) : Value();
      return {};
    }
    const Dict::Property* p = property(o.cls, c);
    if (!p) return {};
    if (p->refers) {
      const Json& r = *p->refers;
      Reference ref{r.contains("remote") ? Descriptor{kRemote, r["remote"].get<std::string>()}
                                         : pidAddress(pid_t(r.value("pid", 0))),
                    {}};
      Step s;
      s.form = Step::Form::kIndex;
      s.want = codeOf(r.value("class", std::string("cobj"))).value_or(0);
      s.term = r.value("term", std::string("item"));
      s.index = r.value("index", 1);
      ref.path.push_back(s);
      return ref;
    }
    const std::optional<ax::Element> el = target(o, *p);
    if (!el) return {};
    const ax::Result<ax::Value> v = world_.read(*el, world_.names.intern(p->attribute));
    return v.ok() ? fromAx(v.value) : Value();
  }

  std::optional<AppError> write(const Obj& o, Code c, const Value& v) {
    const Dict::Property* p = property(o.cls, c);
    std::optional<ax::Element> el = p && !p->refers ? target(o, *p) : std::nullopt;
    if (!el) return AppError{-10006, "이 속성은 바꿀 수 없다"};
    std::optional<ax::Value> value = toAx(v);
    if (!value) return AppError{kCoercionFail, "이 값은 넣을 수 없다: " + literalExcerpt(v)};
    const size_t bytes = World::footprint(*value);
    const size_t replaced = world_.heldUnder(*el, world_.names.intern(p->attribute));
    if (std::optional<AppError> full = room(app_, bytes, World::kEntryCost + bytes, replaced)) return full;
    world_.change(Change::set(*el, p->attribute, std::move(*value)), "script");
    return std::nullopt;
  }

  // Refuses a new object, a copy of `model` with `properties` written into it, that would take the
  // application past its budgets.
  std::optional<AppError> roomToMake(const Obj& model, const Record* properties) {
    size_t largest = 0, more = world_.heldWithin(model.el), less = 0;
    std::vector<std::pair<ax::Element, uint32_t>> replaced;
    for (const auto& [label, value] : properties ? *properties : Record{}) {
      const Dict::Property* p = nullptr;
      for (const Dict::Property& q : klass(model.cls)->properties) {
        if (q.name == label) p = &q;
      }
      const std::optional<ax::Element> el = p && !p->refers ? target(model, *p) : std::nullopt;
      const std::optional<ax::Value> v = el ? toAx(value) : std::nullopt;
      if (!v) continue;  // refused later, as the write finds it
      const size_t bytes = World::footprint(*v);
      largest = std::max(largest, bytes);
      more += World::kEntryCost + bytes;
      const std::pair<ax::Element, uint32_t> at{*el, world_.names.intern(p->attribute)};
      if (std::find(replaced.begin(), replaced.end(), at) != replaced.end()) continue;
      replaced.push_back(at);
      less += world_.heldUnder(at.first, at.second);
    }
    return room(app_, largest, more, less);
  }

  // How the application names an object in its answers: by name where it has one.
  Reference referenceTo(const Obj& o) {
    Reference ref{pidAddress(app_.pid), {}};
    if (o.cls == -1) return ref;
    Step s;
    s.want = klass(o.cls)->code;
    s.term = klass(o.cls)->name;
    const Value name = read(o, code("pnam"));
    if (const std::string* text = name.get<std::string>(); text && !text->empty()) {
      s.form = Step::Form::kName;
      s.name = *text;
    } else {
      s.form = Step::Form::kIndex;
      const std::optional<std::vector<Obj>> all = elements({}, o.cls);
      for (size_t k = 0; all && k < all->size(); ++k) {
        if ((*all)[k].el == o.el) s.index = int64_t(k + 1);
      }
    }
    ref.path.push_back(s);
    return ref;
  }

  // The objects a path names, and whether it named many; the last step is left to the caller
  // when `upTo` stops short of it.
  std::variant<std::pair<std::vector<Obj>, bool>, AppError> resolve(const Reference& ref, size_t upTo) {
    std::vector<Obj> at{Obj{}};
    bool many = false;
    for (size_t k = 0; k < upTo; ++k) {
      const Step& s = ref.path[k];
      if (s.form == Step::Form::kProperty) return noSuch(ref);
      const int cls = classOf(s.want);
      std::vector<Obj> next;
      for (const Obj& container : at) {
        std::optional<std::vector<Obj>> all = elements(container, cls);
        if (!all) return noSuch(ref);
        switch (s.form) {
          case Step::Form::kEvery:
            next.insert(next.end(), all->begin(), all->end());
            break;
          case Step::Form::kIndex: {
            const int64_t n = int64_t(all->size());
            const int64_t i = s.index > 0 ? s.index - 1 : n + s.index;
            if (s.index == 0 || i < 0 || i >= n) return noSuch(ref);
            next.push_back((*all)[size_t(i)]);
            break;
          }
          case Step::Form::kName: {
            bool found = false;
            for (const Obj& o : *all) {
              if (!found && read(o, code("pnam")) == Value(s.name)) {
                next.push_back(o);
                found = true;
              }
            }
            if (!found) return noSuch(ref);
            break;
          }
          case Step::Form::kId: {
            bool found = false;
            for (const Obj& o : *all) {
              if (!found && int64_t(o.el.node) == s.index) {
                next.push_back(o);
                found = true;
              }
            }
            if (!found) return noSuch(ref);
            break;
          }
          default:
            return noSuch(ref);
        }
      }
      many = many || s.form == Step::Form::kEvery;
      at = std::move(next);
    }
    return std::make_pair(std::move(at), many);
  }

  Value terminology() const {
    List out;
    std::vector<std::string> properties;
    for (const Dict::Class& c : dict_.classes) {
      Record r{{"kind", "class"}, {"name", c.name}, {"code", codeText(c.code)}};
      if (!c.plural.empty()) r.emplace_back("plural", c.plural);
      out.push_back(std::move(r));
      for (const Dict::Property& p : c.properties) {
        if (std::find(properties.begin(), properties.end(), p.name) != properties.end()) continue;
        properties.push_back(p.name);
        out.push_back(Record{{"kind", "property"}, {"name", p.name}, {"code", codeText(p.code)}});
      }
    }
    for (const Dict::Command& c : dict_.commands) {
      List parameters;
      for (const Dict::Parameter& p : c.parameters) parameters.push_back(Record{{"name", p.name}, {"code", codeText(p.code)}});
      out.push_back(Record{{"kind", "command"},
                           {"name", c.name},
                           {"code", codeText(c.eventClass) + codeText(c.eventId)},
                           {"parameters", std::move(parameters)}});
    }
    return out;
  }

 private:
  std::optional<ax::Element> target(const Obj& o, const Dict::Property& p) {
    if (!p.child) return o.el;
    const World::Node* n = world_.node(o.el);
    if (!n) return std::nullopt;
    size_t live = 0;
    for (uint64_t child : n->children) {
      if (!app_.nodes[child].alive) continue;
      if (live++ == *p.child) return ax::Element{app_.pid, child};
    }
    return std::nullopt;
  }

  World& world_;
  World::App& app_;
  const Dict& dict_;
};

Json describe(const Event& e, pid_t pid) {
  Json parameters = Json::object();
  for (const auto& [k, v] : e.parameters) parameters[codeText(k)] = toJson(v);
  return {{"by", "script"},
          {"event", {{"pid", pid}, {"class", codeText(e.eventClass)}, {"id", codeText(e.eventId)}, {"parameters", parameters}}}};
}

}  // namespace

namespace {

// Calls `f` with each item of the array under `key`, and the item's path.
template <class F>
void eachIn(const Json& j, const char* key, const std::string& path, F&& f) {
  auto it = j.find(key);
  if (it == j.end()) return;
  const std::string at = path + "." + key;
  for (size_t i = 0; i < arrayAt(*it, at).size(); ++i) f((*it)[i], at + "[" + std::to_string(i) + "]");
}

void flag(const Json& j, const char* key, const std::string& path, bool& out) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if (!it->is_boolean()) bad(path + "." + key, "expected true or false");
  out = it->get<bool>();
}

void seconds(const Json& j, const char* key, const std::string& path, double& out) {
  auto it = j.find(key);
  if (it == j.end()) return;
  if (!it->is_number() || !(it->get<double>() >= 0) || !std::isfinite(it->get<double>())) {
    bad(path + "." + key, "expected seconds, at least 0");
  }
  out = it->get<double>();
}

}  // namespace

SceneDictionary parseDictionary(const Json& j, const std::string& path) {
  Dict d;
  onlyKeys(j, path, {"classes", "commands", "latency", "terminologyLatency", "answers"});
  seconds(j, "latency", path, d.latency);
  seconds(j, "terminologyLatency", path, d.terminologyLatency);
  flag(j, "answers", path, d.answers);
  eachIn(j, "classes", path, [&](const Json& c, const std::string& p) {
    onlyKeys(c, p, {"name", "plural", "code", "windows", "rows", "properties", "elements"});
    Dict::Class out;
    out.name = termAt(need(c, "name", p), p + ".name");
    if (c.contains("plural")) out.plural = termAt(c["plural"], p + ".plural");
    out.code = codeAt(need(c, "code", p), p + ".code");
    if (c.contains("windows") && c.contains("rows")) bad(p, "either windows or rows");
    if (c.contains("windows")) {
      if (c["windows"] != true) bad(p + ".windows", "expected true");
      out.source = Dict::Class::Source::kWindows;
    }
    if (c.contains("rows")) {
      out.source = Dict::Class::Source::kRows;
      out.rows = textAt(c["rows"], p + ".rows");
    }
    eachIn(c, "properties", p, [&](const Json& q, const std::string& qp) {
      onlyKeys(q, qp, {"name", "code", "attribute", "child", "refers"});
      Dict::Property prop;
      prop.name = termAt(need(q, "name", qp), qp + ".name");
      prop.code = codeAt(need(q, "code", qp), qp + ".code");
      if (q.contains("refers")) {
        const Json& r = q["refers"];
        onlyKeys(r, qp + ".refers", {"pid", "remote", "class", "term", "index"});
        if (r.contains("remote") == r.contains("pid")) bad(qp + ".refers", "needs either \"pid\" or \"remote\"");
        if (r.contains("remote")) textAt(r["remote"], qp + ".refers.remote");
        if (r.contains("pid") && !r["pid"].is_number_integer()) bad(qp + ".refers.pid", "expected a pid");
        prop.refers = r;
      } else {
        prop.attribute = textAt(need(q, "attribute", qp), qp + ".attribute");
      }
      if (q.contains("child")) {
        if (!q["child"].is_number_unsigned()) bad(qp + ".child", "expected a child's index");
        prop.child = q["child"].get<size_t>();
      }
      out.properties.push_back(std::move(prop));
    });
    eachIn(c, "elements", p, [&](const Json& e, const std::string& rp) {
      onlyKeys(e, rp, {"class", "match"});
      Dict::Relation r{termAt(need(e, "class", rp), rp + ".class"), std::nullopt};
      if (e.contains("match")) r.match = termAt(e["match"], rp + ".match");
      out.elements.push_back(std::move(r));
    });
    d.classes.push_back(std::move(out));
  });
  eachIn(j, "commands", path, [&](const Json& c, const std::string& p) {
    onlyKeys(c, p, {"name", "code", "parameters", "sets", "result", "error", "answers"});
    Dict::Command out;
    out.name = termAt(need(c, "name", p), p + ".name");
    const std::string both = textAt(need(c, "code", p), p + ".code");
    if (both.size() != 8) bad(p + ".code", "expected the event's class and id, eight bytes");
    out.eventClass = *codeOf(both.substr(0, 4));
    out.eventId = *codeOf(both.substr(4));
    eachIn(c, "parameters", p, [&](const Json& q, const std::string& qp) {
      onlyKeys(q, qp, {"name", "code"});
      out.parameters.push_back({termAt(need(q, "name", qp), qp + ".name"), codeAt(need(q, "code", qp), qp + ".code")});
    });
    if (c.contains("sets")) {
      if (!c["sets"].is_object()) bad(p + ".sets", "expected an object");
      for (const auto& [property, parameter] : c["sets"].items()) {
        out.sets.emplace_back(property, textAt(parameter, p + ".sets." + property));
      }
    }
    if (c.contains("result")) out.result = c["result"];
    if (c.contains("error")) out.error = errorAt(c["error"], p + ".error");
    flag(c, "answers", p, out.answers);
    d.commands.push_back(std::move(out));
  });
  return d;
}

SimScriptEvents::SimScriptEvents(const Scene& scene, World& world, Runtime& runtime, Scheduler& scheduler)
    : world_(world), runtime_(runtime), scheduler_(scheduler) {
  for (const SceneApplication& app : scene.applications) {
    if (app.dictionary) dictionaries_[app.pid] = *app.dictionary;
  }
  const std::vector<std::string>& f = scene.scriptingFailures;
  coercionFails_ = std::find(f.begin(), f.end(), "coerce") != f.end();
  duplicationFails_ = std::find(f.begin(), f.end(), "duplicate") != f.end();
}

namespace {

// The scene's failing calls in front of the language: each named call answers kParamErr (or
// nothing), the others pass through. Every call of a component is observed for the timeline's
// triggers once it has run, and every procedure installed is journalled.
struct Failures {
  std::vector<std::string> names;
  bool has(std::string_view name) const { return std::find(names.begin(), names.end(), name) != names.end(); }
};

class ServedComponent final : public Component {
 public:
  ServedComponent(Component& inner, const Failures& f, World& world) : inner_(inner), f_(f), world_(world) {
    inner_.sendProcedure(&ownSend_, &ownSendRef_);
    inner_.activeProcedure(&ownActive_, &ownActiveRef_);
  }
  int16_t sendProcedure(SendProc* proc, void** refcon) override {
    return seen("sendProcedure", f_.has("sendProcedure") ? kParamErr : inner_.sendProcedure(proc, refcon));
  }
  int16_t setSendProcedure(SendProc proc, void* refcon) override {
    const int16_t r = f_.has("setSendProcedure") ? kParamErr : inner_.setSendProcedure(proc, refcon);
    installed("send", r, proc == ownSend_ && refcon == ownSendRef_);
    return seen("setSendProcedure", r);
  }
  int16_t activeProcedure(ActiveProc* proc, void** refcon) override {
    return seen("activeProcedure", f_.has("activeProcedure") ? kParamErr : inner_.activeProcedure(proc, refcon));
  }
  int16_t setActiveProcedure(ActiveProc proc, void* refcon) override {
    const int16_t r = f_.has("setActiveProcedure") ? kParamErr : inner_.setActiveProcedure(proc, refcon);
    installed("active", r, proc == ownActive_ && refcon == ownActiveRef_);
    return seen("setActiveProcedure", r);
  }
  int16_t setDefaultTarget(const Descriptor& address) override {
    return seen("defaultTarget", f_.has("defaultTarget") ? kParamErr : inner_.setDefaultTarget(address));
  }
  std::optional<Descriptor> defaultTarget() override { return inner_.defaultTarget(); }

  int16_t seen(std::string_view call, int16_t result) {
    auto lk = world_.lock();
    world_.observe({.kind = Trigger::Kind::kScripting, .name = call});
    return result;
  }

 private:
  void installed(const char* procedure, int16_t result, bool own) {
    auto lk = world_.lock();
    world_.record({{"by", "language"}, {"installed", {{"procedure", procedure}, {"own", own}, {"result", result}}}});
  }

  Component& inner_;
  const Failures& f_;
  World& world_;
  SendProc ownSend_ = nullptr;
  void* ownSendRef_ = nullptr;
  ActiveProc ownActive_ = nullptr;
  void* ownActiveRef_ = nullptr;
};

class ServedInstance final : public LanguageInstance {
 public:
  ServedInstance(std::unique_ptr<LanguageInstance> inner, const Failures& f, World& world)
      : inner_(std::move(inner)), component_(inner_->component(), f, world), f_(f) {}
  Component& component() override { return component_; }
  std::unique_ptr<Script> make(std::string source) override {
    std::unique_ptr<Script> made = f_.has("make") ? nullptr : inner_->make(std::move(source));
    component_.seen("make", 0);
    return made;
  }

 private:
  std::unique_ptr<LanguageInstance> inner_;
  ServedComponent component_;
  const Failures& f_;
};

class ServedLanguage final : public Language {
 public:
  ServedLanguage(Language& inner, const Failures& f, World& world) : inner_(inner), f_(f), world_(world) {}
  std::unique_ptr<LanguageInstance> instance() override {
    return std::make_unique<ServedInstance>(inner_.instance(), f_, world_);
  }

 private:
  Language& inner_;
  const Failures& f_;
  World& world_;
};

class ServedScripting final : public Scripting {
 public:
  ServedScripting(std::unique_ptr<Scripting> inner, std::vector<std::string> names, World& world)
      : inner_(std::move(inner)), f_{std::move(names)}, world_(world) {}
  Language* language(std::string_view name) override {
    if (f_.has("language")) return nullptr;
    Language* own = inner_->language(name);
    if (!own) return nullptr;
    if (!wrapped_) wrapped_ = std::make_unique<ServedLanguage>(*own, f_, world_);
    return wrapped_.get();
  }

 private:
  std::unique_ptr<Scripting> inner_;
  Failures f_;
  World& world_;
  std::unique_ptr<ServedLanguage> wrapped_;
};

}  // namespace

std::unique_ptr<Scripting> SimScriptEvents::serve(std::unique_ptr<Scripting> inner,
                                                  const std::vector<std::string>& failures) {
  return std::make_unique<ServedScripting>(std::move(inner), failures, world_);
}

std::optional<Event> SimScriptEvents::duplicate(const Event& event) {
  if (duplicationFails_) return std::nullopt;
  return event;
}

void SimScriptEvents::step() {
  if (scheduler_.clock() == ClockKind::kVirtual) runtime_.sleep(kScriptStepSeconds);
}

std::optional<pid_t> SimScriptEvents::pidOf(const Descriptor& address) {
  auto lk = world_.lock();
  pid_t pid = 0;
  if (address.type == kPid) {
    pid = script::pidOf(address).value_or(0);
  } else if (address.type == kSerial && address.data.size() == 8) {
    uint64_t serial = 0;
    std::memcpy(&serial, address.data.data(), 8);
    if (serial >> 32 != 1) return std::nullopt;
    pid = pid_t(uint32_t(serial));
  } else if (address.type == kBundle) {
    for (const World::App& a : world_.apps) {
      if (!a.terminated && a.bundleId == address.data) return a.pid;
    }
    return std::nullopt;
  } else {
    return std::nullopt;
  }
  const World::App* a = world_.app(pid);
  if (!a || a->terminated) return std::nullopt;
  return pid;
}

std::optional<Descriptor> SimScriptEvents::coerce(const Descriptor& address, Code to) {
  if (coercionFails_) return std::nullopt;
  if (address.type == kBundle || address.type == kRemote) return std::nullopt;
  const std::optional<pid_t> pid = pidOf(address);
  if (!pid) return std::nullopt;
  if (to == kPid) return pidAddress(*pid);
  if (to == kSerial) return serialAddress(serialOf(*pid));
  return std::nullopt;
}

int16_t SimScriptEvents::send(const Event& event, Reply* reply, int32_t, int32_t timeoutTicks) {
  if (!reply) return kParamErr;
  if (event.address.type == kRemote) return kRemoteRefused;
  const std::optional<pid_t> pid = pidOf(event.address);
  if (!pid) return kProcNotFound;
  const double timeout = timeoutTicks > 0 ? timeoutTicks / 60.0 : kDefaultEventTimeout;
  auto found = dictionaries_.find(*pid);
  const Dict* dict = found == dictionaries_.end() ? nullptr : &found->second;
  const Dict::Command* custom = nullptr;
  if (dict) {
    for (const Dict::Command& c : dict->commands) {
      if (c.eventClass == event.eventClass && c.eventId == event.eventId) custom = &c;
    }
  }
  {
    auto lk = world_.lock();
    world_.record(describe(event, *pid));
    world_.observe({.kind = Trigger::Kind::kScriptEvent, .pid = *pid});
    const World::App* a = world_.app(*pid);
    const bool answers = !a->hung && (!dict || (dict->answers && (!custom || custom->answers)));
    const bool terminology = event.eventClass == code("ascr") && event.eventId == code("gdte");
    const double latency = !dict ? 0 : terminology ? dict->terminologyLatency : dict->latency;
    if (!answers || latency > timeout) {
      lk.unlock();
      runtime_.sleep(timeout);
      return kTimeout;
    }
    if (latency > 0) {
      lk.unlock();
      runtime_.sleep(latency);
    }
  }
  auto lk = world_.lock();
  World::App* app = world_.app(*pid);
  if (!app || app->terminated) return kConnectionInvalid;
  auto fail = [&](int32_t number, std::string message) {
    reply->parameters = {{kErrorNumber, int64_t(number)}, {kErrorText, std::move(message)}};
    return kNoErr;
  };
  if (!dict) return fail(kEventNotHandled, "이 앱은 스크립트 사전이 없다");
  Objects objects(world_, *app, *dict);
  auto answer = [&](Value v) {
    reply->parameters = {{kDirect, std::move(v)}};
    return kNoErr;
  };
  const Value* directValue = event.parameter(kDirect);
  const Reference* direct = directValue ? directValue->get<Reference>() : nullptr;
  const Code cls = event.eventClass, id = event.eventId;
  // Each object the reference names, with the property its last step names where it names one.
  auto named = [&](const Reference& ref,
                   bool property) -> std::variant<std::pair<std::vector<Objects::Obj>, bool>, AppError> {
    if (property && (ref.path.empty() || ref.path.back().form != Step::Form::kProperty)) return noSuch(ref);
    return objects.resolve(ref, ref.path.size() - (property ? 1 : 0));
  };
  if (cls == code("ascr") && id == code("gdte")) return answer(objects.terminology());
  if (cls == code("core") && id == code("getd")) {
    if (!direct) return fail(kParamErr, "무엇을 읽을지 없다");
    const bool property = !direct->path.empty() && direct->path.back().form == Step::Form::kProperty;
    auto found = named(*direct, property);
    if (const AppError* e = std::get_if<AppError>(&found)) return fail(e->number, e->message);
    auto& [objs, many] = std::get<0>(found);
    List values;
    for (const Objects::Obj& o : objs) {
      values.push_back(property ? objects.read(o, direct->path.back().want) : Value(objects.referenceTo(o)));
    }
    if (many) return answer(std::move(values));
    return answer(values.empty() ? Value() : std::move(values.front()));
  }
  if (cls == code("core") && id == code("cnte")) {
    const Value* kind = event.parameter(kClass);
    const std::string* kindText = kind ? kind->get<std::string>() : nullptr;
    if (!direct || !kindText || !codeOf(*kindText)) return fail(kParamErr, "무엇을 셀지 없다");
    auto found = named(*direct, false);
    if (const AppError* e = std::get_if<AppError>(&found)) return fail(e->number, e->message);
    int64_t n = 0;
    for (const Objects::Obj& o : std::get<0>(found).first) {
      const std::optional<std::vector<Objects::Obj>> all = objects.elements(o, objects.classOf(*codeOf(*kindText)));
      if (!all) return fail(kNoSuchObject, "그런 것은 여기에 없다");
      n += int64_t(all->size());
    }
    return answer(n);
  }
  if (cls == code("core") && id == code("doex")) {
    if (!direct) return fail(kParamErr, "무엇을 찾을지 없다");
    auto found = named(*direct, false);
    return answer(!std::holds_alternative<AppError>(found) && !std::get<0>(found).first.empty());
  }
  if (cls == code("core") && id == code("setd")) {
    const Value* data = event.parameter(kData);
    if (!direct || !data) return fail(kParamErr, "무엇을 바꿀지 없다");
    auto found = named(*direct, true);
    if (const AppError* e = std::get_if<AppError>(&found)) return fail(e->number, e->message);
    for (const Objects::Obj& o : std::get<0>(found).first) {
      if (std::optional<AppError> e = objects.write(o, direct->path.back().want, *data)) return fail(e->number, e->message);
    }
    return answer(*data);
  }
  if (cls == code("core") && id == code("delo")) {
    if (!direct) return fail(kParamErr, "무엇을 지울지 없다");
    auto found = named(*direct, false);
    if (const AppError* e = std::get_if<AppError>(&found)) return fail(e->number, e->message);
    for (const Objects::Obj& o : std::get<0>(found).first) {
      if (o.cls == -1) return fail(-10000, "앱 자체는 지울 수 없다");
      world_.change(Change::remove(o.el), "script");
    }
    return kNoErr;
  }
  if (cls == code("core") && id == code("crel")) {
    const Value* kind = event.parameter(kClass);
    const std::string* kindText = kind ? kind->get<std::string>() : nullptr;
    const int k = kindText && codeOf(*kindText) ? objects.classOf(*codeOf(*kindText)) : -2;
    const Dict::Class* made = objects.klass(k);
    if (!made || made->source != Dict::Class::Source::kRows) return fail(-10000, "그런 것은 만들 수 없다");
    const std::optional<std::vector<Objects::Obj>> all = objects.elements({}, k);
    if (!all || all->empty()) return fail(-10000, "본보기로 삼을 줄이 없다");
    const Value* given = event.parameter(kProperties);
    if (std::optional<AppError> full =
            objects.roomToMake(all->back(), given ? given->get<Record>() : nullptr)) {
      return fail(full->number, full->message);
    }
    const std::optional<ax::Element> row = world_.duplicate(all->back().el);
    if (!row) return fail(-10000, "새로 만들지 못했다");
    const Objects::Obj fresh{k, *row};
    world_.record({{"by", "script"}, {"made", {{"pid", row->pid}, {"node", row->node}}}});
    if (const Value* properties = event.parameter(kProperties)) {
      const Record* record = properties->get<Record>();
      if (!record) return fail(kCoercionFail, "properties 는 레코드여야 한다");
      for (const auto& [label, value] : *record) {
        const Dict::Property* p = nullptr;
        for (const Dict::Property& q : made->properties) {
          if (q.name == label) p = &q;
        }
        if (!p) return fail(-10000, label + " 은(는) " + made->name + " 의 속성이 아니다");
        if (std::optional<AppError> e = objects.write(fresh, p->code, value)) return fail(e->number, e->message);
      }
    }
    return answer(objects.referenceTo(fresh));
  }
  if (custom) {
    if (custom->error) return fail(int32_t(custom->error->first), custom->error->second);
    if (direct) {
      auto found = named(*direct, false);
      if (const AppError* e = std::get_if<AppError>(&found)) return fail(e->number, e->message);
      for (const auto& [propertyName, parameterName] : custom->sets) {
        const Value* given = nullptr;
        for (const Dict::Parameter& p : custom->parameters) {
          if (p.name == parameterName) given = event.parameter(p.code);
        }
        if (!given) continue;
        for (const Objects::Obj& o : std::get<0>(found).first) {
          const Dict::Class* c = objects.klass(o.cls);
          for (const Dict::Property& q : c ? c->properties : std::vector<Dict::Property>{}) {
            if (q.name != propertyName) continue;
            if (std::optional<AppError> e = objects.write(o, q.code, *given)) return fail(e->number, e->message);
          }
        }
      }
    }
    return custom->result ? answer(fromJson(*custom->result)) : kNoErr;
  }
  return fail(kEventNotHandled, "앱이 이 명령을 다루지 않는다");
}

}  // namespace platform::sim
