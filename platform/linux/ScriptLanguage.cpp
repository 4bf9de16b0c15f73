#include "platform/linux/ScriptLanguage.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>
#include <iterator>
#include <map>
#include <new>
#include <string>
#include <vector>

#include "platform/Utf8.h"

namespace platform::script {

namespace {

inline constexpr int32_t kCanInteract = 0x20;
inline constexpr Code kCore = code("core");
inline constexpr Code kTerminologyClass = code("ascr");
inline constexpr Code kTerminologyId = code("gdte");

// ---------------------------------------------------------------------------------------------
// Words and symbols.

struct Token {
  enum class Kind { kWord, kString, kInteger, kReal, kSymbol, kNewline, kEnd };
  Kind kind = Kind::kEnd;
  std::string text;  // words lower-cased; texts decoded; symbols as written
  int64_t integer = 0;
  double real = 0;
};

struct CompileError {
  int32_t number;
  std::string message;
};

CompileError syntax(std::string message) {
  return {kSyntaxError, std::move(message)};
}

bool wordStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}

bool wordPart(char c) {
  return wordStart(c) || (c >= '0' && c <= '9');
}

std::vector<Token> lex(std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    if (c == ' ' || c == '\t' || c == '\f' || c == '\v') {
      ++i;
    } else if (c == '\n' || c == '\r') {
      if (out.empty() || out.back().kind != Token::Kind::kNewline) out.push_back({Token::Kind::kNewline});
      ++i;
    } else if (c == '"') {
      Token t{Token::Kind::kString};
      ++i;
      for (;;) {
        if (i >= s.size()) throw syntax("글자열이 닫히지 않았다");
        if (s[i] == '"') break;
        if (s[i] == '\\' && i + 1 < s.size()) {
          const char e = s[i + 1];
          t.text += e == 'n' ? '\n' : e == 't' ? '\t' : e == 'r' ? '\r' : e;
          i += 2;
        } else {
          t.text += s[i++];
        }
      }
      ++i;
      out.push_back(std::move(t));
    } else if (c >= '0' && c <= '9') {
      size_t j = i;
      while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
      bool real = false;
      if (j + 1 < s.size() && s[j] == '.' && s[j + 1] >= '0' && s[j + 1] <= '9') {
        real = true;
        ++j;
        while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
      }
      if (j < s.size() && (s[j] == 'e' || s[j] == 'E')) {
        size_t k = j + 1;
        if (k < s.size() && (s[k] == '+' || s[k] == '-')) ++k;
        if (k < s.size() && s[k] >= '0' && s[k] <= '9') {
          real = true;
          j = k;
          while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
        }
      }
      Token t;
      if (!real) {
        t.kind = Token::Kind::kInteger;
        if (std::from_chars(s.data() + i, s.data() + j, t.integer).ec != std::errc()) real = true;
      }
      if (real) {
        t.kind = Token::Kind::kReal;
        t.real = std::strtod(std::string(s.substr(i, j - i)).c_str(), nullptr);
        if (!std::isfinite(t.real)) throw syntax("수가 너무 크다");
      }
      out.push_back(t);
      i = j;
    } else if (wordStart(c)) {
      size_t j = i;
      while (j < s.size() && wordPart(s[j])) ++j;
      Token t{Token::Kind::kWord};
      for (size_t k = i; k < j; ++k) t.text += char(s[k] >= 'A' && s[k] <= 'Z' ? s[k] - 'A' + 'a' : s[k]);
      out.push_back(std::move(t));
      i = j;
    } else {
      static constexpr std::string_view kSymbols[] = {"≠", "≤", "≥", "<=", ">=", "{", "}", "(", ")", ",", ":",
                                                      "&", "+", "-", "*", "/", "=", "<", ">"};
      bool found = false;
      for (std::string_view symbol : kSymbols) {
        if (s.substr(i, symbol.size()) == symbol) {
          out.push_back({Token::Kind::kSymbol, std::string(symbol)});
          i += symbol.size();
          found = true;
          break;
        }
      }
      if (!found) throw syntax("알 수 없는 글자가 있다");
    }
  }
  out.push_back({Token::Kind::kEnd});
  return out;
}

// ---------------------------------------------------------------------------------------------
// The dictionary's terms, as its terminology event answers them.

struct Terms {
  struct Command {
    Code eventClass = 0, eventId = 0;
    std::map<std::string, Code> labels;
  };
  std::map<std::string, Code> classes, plurals, properties;
  std::map<std::string, Command> commands;
};

std::optional<std::string> textIn(const Record& record, std::string_view label) {
  for (const auto& [k, v] : record) {
    if (k == label) {
      if (const std::string* s = v.get<std::string>()) return *s;
    }
  }
  return std::nullopt;
}

// Entries the runner cannot use are left out: a dictionary cannot make the compiler fail.
Terms termsOf(const Value& answer) {
  Terms terms;
  const List* entries = answer.get<List>();
  if (!entries) return terms;
  for (const Value& entry : *entries) {
    const Record* r = entry.get<Record>();
    if (!r) continue;
    const std::optional<std::string> kind = textIn(*r, "kind"), name = textIn(*r, "name"), codeText = textIn(*r, "code");
    if (!kind || !name || !codeText || name->empty()) continue;
    if (*kind == "command") {
      if (codeText->size() != 8) continue;
      Terms::Command command{*codeOf(codeText->substr(0, 4)), *codeOf(codeText->substr(4))};
      for (const auto& [k, v] : *r) {
        if (k != "parameters" || !v.get<List>()) continue;
        for (const Value& p : *v.get<List>()) {
          const Record* pr = p.get<Record>();
          if (!pr) continue;
          const std::optional<std::string> label = textIn(*pr, "name"), labelCode = textIn(*pr, "code");
          if (label && labelCode && codeOf(*labelCode)) command.labels[*label] = *codeOf(*labelCode);
        }
      }
      terms.commands[*name] = command;
      continue;
    }
    const std::optional<Code> c = codeOf(*codeText);
    if (!c) continue;
    if (*kind == "class") {
      terms.classes[*name] = *c;
      if (const std::optional<std::string> plural = textIn(*r, "plural")) terms.plurals[*plural] = *c;
    } else if (*kind == "property") {
      terms.properties[*name] = *c;
    }
  }
  return terms;
}

// ---------------------------------------------------------------------------------------------
// The tree a compile makes.

struct Node {
  enum class K {
    kBlock,
    kTell,
    kRepeat,       // kids: body
    kRepeatTimes,  // kids: count, body
    kRepeatWith,   // kids: from, to, [by], body; slot
    kRepeatWhile,  // kids: condition, body
    kIf,           // kids: condition, then, [else]
    kSetVar,       // kids: value; slot
    kSetRef,       // kids: reference, value
    kReturn,       // kids: [value]
    kExit,
    kExpr,  // kids: expression
    kLiteral,
    kList,
    kRecord,  // labels
    kVar,     // slot
    kRef,     // step; sel, cont
    kGet,
    kCount,
    kExists,
    kMake,    // cls; kids: [properties], [location] (flags below)
    kDelete,
    kCommand,  // cls, id; labels (codes); kids: [direct], params
    kBinary,   // text: the operator
    kNot,
    kNegate,
  };
  K k = K::kLiteral;
  std::vector<Node> kids;
  Value value;
  Step step;
  Descriptor address;
  std::string text;
  std::vector<std::string> labels;
  std::vector<Code> codes;
  int slot = -1, sel = -1, cont = -1;
  Code cls = 0, id = 0;
  bool direct = false, hasProperties = false, hasLocation = false, hasBy = false;
};

bool isWord(const Token& t, std::string_view w) {
  return t.kind == Token::Kind::kWord && t.text == w;
}
bool isSymbol(const Token& t, std::string_view s) {
  return t.kind == Token::Kind::kSymbol && t.text == s;
}

// Words of the language itself; never variables or dictionary terms.
bool keyword(std::string_view w) {
  static constexpr std::string_view kWords[] = {
      "tell", "end", "repeat", "with", "from", "to", "by", "times", "while", "if", "then", "else", "return",
      "exit", "set", "get", "count", "exists", "make", "new", "at", "properties", "delete", "of", "every",
      "first", "last", "named", "id", "true", "false", "missing", "value", "not", "and", "or", "application",
      "mod", "div"};
  return std::find(std::begin(kWords), std::end(kWords), w) != std::end(kWords);
}

class Compiler {
 public:
  using Fetch = std::function<Terms(const Descriptor&)>;
  Compiler(std::vector<Token> tokens, std::optional<Descriptor> target, Fetch fetch)
      : t_(std::move(tokens)), fetch_(std::move(fetch)) {
    if (target) targets_.push_back(*target);
  }

  Node program() {
    terms();  // the default target's, as the compile starts
    Node block = this->block();
    if (at().kind != Token::Kind::kEnd) throw syntax("짝이 없는 end 가 있다");
    return block;
  }
  int slots() const { return int(vars_.size()); }

 private:
  const Token& at(size_t ahead = 0) const { return t_[std::min(p_ + ahead, t_.size() - 1)]; }
  Token take() { return t_[std::min(p_++, t_.size() - 1)]; }
  bool accept(std::string_view word) {
    if (!isWord(at(), word)) return false;
    ++p_;
    return true;
  }
  void expect(std::string_view word) {
    if (!accept(word)) throw syntax("'" + std::string(word) + "' 가 와야 한다");
  }
  bool acceptSymbol(std::string_view s) {
    if (!isSymbol(at(), s)) return false;
    ++p_;
    return true;
  }
  void lineEnd() {
    if (at().kind == Token::Kind::kNewline) {
      ++p_;
      return;
    }
    if (at().kind != Token::Kind::kEnd) throw syntax("문장 끝에 남는 말이 있다");
  }

  struct Deeper {
    explicit Deeper(Compiler& c) : c(c) {
      if (++c.depth_ > kMaxNesting) throw syntax("너무 깊이 겹쳐 있다");
    }
    ~Deeper() { --c.depth_; }
    Compiler& c;
  };

  const Terms* terms() {
    if (targets_.empty()) return nullptr;
    const Descriptor& target = targets_.back();
    for (const auto& [address, terms] : fetched_) {
      if (address == target) return &terms;
    }
    fetched_.emplace_back(target, fetch_(target));
    return &fetched_.back().second;
  }

  int slotFor(const std::string& name) {
    auto it = vars_.find(name);
    if (it != vars_.end()) return it->second;
    const int slot = int(vars_.size());
    vars_[name] = slot;
    return slot;
  }

  bool isTerm(const std::string& w) {
    const Terms* d = terms();
    return d && (d->classes.count(w) || d->plurals.count(w) || d->properties.count(w) || d->commands.count(w));
  }

  Node block() {
    Deeper deeper(*this);
    Node b;
    b.k = Node::K::kBlock;
    for (;;) {
      while (at().kind == Token::Kind::kNewline) ++p_;
      if (at().kind == Token::Kind::kEnd || isWord(at(), "end") || isWord(at(), "else")) return b;
      b.kids.push_back(statement());
    }
  }

  void closeBlock(std::string_view what) {
    if (!accept("end")) throw syntax("'end " + std::string(what) + "' 가 없다");
    if (at().kind == Token::Kind::kWord && !accept(what)) throw syntax("end 뒤의 말이 맞지 않다");
    lineEnd();
  }

  Node statement() {
    chained_ = 0;
    Node s;
    if (accept("tell")) {
      expect("application");
      expect("id");
      if (at().kind != Token::Kind::kString) throw syntax("application id 뒤에는 글자열이 와야 한다");
      s.k = Node::K::kTell;
      s.address = {kBundle, take().text};
      lineEnd();
      targets_.push_back(s.address);
      terms();  // as the block opens, so that a compile asks each application once
      s.kids.push_back(block());
      targets_.pop_back();
      closeBlock("tell");
      return s;
    }
    if (accept("repeat")) {
      if (accept("with")) {
        if (at().kind != Token::Kind::kWord || keyword(at().text) || isTerm(at().text)) throw syntax("반복 변수가 없다");
        s.k = Node::K::kRepeatWith;
        s.slot = slotFor(take().text);
        expect("from");
        s.kids.push_back(value());
        expect("to");
        s.kids.push_back(value());
        if (accept("by")) {
          s.hasBy = true;
          s.kids.push_back(value());
        }
      } else if (accept("while")) {
        s.k = Node::K::kRepeatWhile;
        s.kids.push_back(value());
      } else if (at().kind != Token::Kind::kNewline && at().kind != Token::Kind::kEnd) {
        s.k = Node::K::kRepeatTimes;
        s.kids.push_back(value());
        expect("times");
      } else {
        s.k = Node::K::kRepeat;
      }
      lineEnd();
      ++loops_;
      s.kids.push_back(block());
      --loops_;
      closeBlock("repeat");
      return s;
    }
    if (accept("if")) {
      s.k = Node::K::kIf;
      s.kids.push_back(value());
      expect("then");
      lineEnd();
      s.kids.push_back(block());
      if (accept("else")) {
        lineEnd();
        s.kids.push_back(block());
      }
      closeBlock("if");
      return s;
    }
    if (accept("return")) {
      s.k = Node::K::kReturn;
      if (at().kind != Token::Kind::kNewline && at().kind != Token::Kind::kEnd) s.kids.push_back(value());
      lineEnd();
      return s;
    }
    if (accept("exit")) {
      expect("repeat");
      if (!loops_) throw syntax("반복 밖에서 exit repeat 를 썼다");
      s.k = Node::K::kExit;
      lineEnd();
      return s;
    }
    if (accept("set")) {
      if (at().kind == Token::Kind::kWord && !keyword(at().text) && !isTerm(at().text)) {
        const std::string name = take().text;
        expect("to");
        s.k = Node::K::kSetVar;
        s.kids.push_back(value());
        s.slot = slotFor(name);  // after the value: it may not read the variable it makes
      } else {
        s.k = Node::K::kSetRef;
        Node target = unary();
        if (target.k != Node::K::kRef || target.step.form != Step::Form::kProperty) {
          throw syntax("set 은 변수나 속성에만 쓴다");
        }
        s.kids.push_back(std::move(target));
        expect("to");
        s.kids.push_back(value());
      }
      lineEnd();
      return s;
    }
    s.k = Node::K::kExpr;
    s.kids.push_back(value());
    lineEnd();
    return s;
  }

  // An expression whose references are read: what a value is needed for.
  Node value() {
    Node e = expression();
    if (e.k != Node::K::kRef) return e;
    Node get;
    get.k = Node::K::kGet;
    get.kids.push_back(std::move(e));
    return get;
  }

  static Node read(Node e) {
    if (e.k != Node::K::kRef) return e;
    Node get;
    get.k = Node::K::kGet;
    get.kids.push_back(std::move(e));
    return get;
  }

  // A chain of operators nests its tree as deep as it is long.
  Node binary(std::string op, Node a, Node b) {
    if (++chained_ > kMaxChain) throw syntax("식이 너무 길다");
    Node n;
    n.k = Node::K::kBinary;
    n.text = std::move(op);
    n.kids.push_back(read(std::move(a)));
    n.kids.push_back(read(std::move(b)));
    return n;
  }

  Node expression() {
    Deeper deeper(*this);
    Node a = conjunction();
    while (accept("or")) a = binary("or", std::move(a), conjunction());
    return a;
  }
  Node conjunction() {
    Node a = comparison();
    while (accept("and")) a = binary("and", std::move(a), comparison());
    return a;
  }
  Node comparison() {
    Node a = concatenation();
    for (std::string_view op : {"=", "≠", "<", ">", "≤", "≥", "<=", ">="}) {
      if (acceptSymbol(op)) {
        std::string name(op == "<=" ? "≤" : op == ">=" ? "≥" : op);
        return binary(std::move(name), std::move(a), concatenation());
      }
    }
    return a;
  }
  Node concatenation() {
    Node a = sum();
    while (acceptSymbol("&")) a = binary("&", std::move(a), sum());
    return a;
  }
  Node sum() {
    Node a = product();
    for (;;) {
      if (acceptSymbol("+")) {
        a = binary("+", std::move(a), product());
      } else if (acceptSymbol("-")) {
        a = binary("-", std::move(a), product());
      } else {
        return a;
      }
    }
  }
  Node product() {
    Node a = unary();
    for (;;) {
      if (acceptSymbol("*")) {
        a = binary("*", std::move(a), unary());
      } else if (acceptSymbol("/")) {
        a = binary("/", std::move(a), unary());
      } else if (accept("mod")) {
        a = binary("mod", std::move(a), unary());
      } else if (accept("div")) {
        a = binary("div", std::move(a), unary());
      } else {
        return a;
      }
    }
  }

  Node unary() {
    Deeper deeper(*this);
    Node n;
    if (acceptSymbol("-")) {
      n.k = Node::K::kNegate;
      n.kids.push_back(read(unary()));
      return n;
    }
    if (accept("not")) {
      n.k = Node::K::kNot;
      n.kids.push_back(read(unary()));
      return n;
    }
    if (accept("get")) return read(unary());
    if (accept("count")) {
      accept("of");
      n.k = Node::K::kCount;
      n.kids.push_back(unary());
      return n;
    }
    if (accept("exists")) {
      n.k = Node::K::kExists;
      n.kids.push_back(unary());
      return n;
    }
    if (accept("delete")) {
      n.k = Node::K::kDelete;
      n.kids.push_back(unary());
      if (n.kids[0].k != Node::K::kRef) throw syntax("delete 는 앱의 객체에만 쓴다");
      return n;
    }
    if (accept("make")) return make();
    Node e = primary();
    if (e.k == Node::K::kRef && accept("exists")) {
      n.k = Node::K::kExists;
      n.kids.push_back(std::move(e));
      return n;
    }
    return e;
  }

  Node make() {
    expect("new");
    const Terms* d = terms();
    if (at().kind != Token::Kind::kWord || !d || !d->classes.count(at().text)) throw syntax("make new 뒤에는 앱의 클래스가 와야 한다");
    Node n;
    n.k = Node::K::kMake;
    n.text = at().text;
    n.cls = d->classes.at(take().text);
    for (;;) {
      if (accept("with")) {
        expect("properties");
        if (n.hasProperties) throw syntax("properties 가 두 번 왔다");
        n.hasProperties = true;
        n.kids.insert(n.kids.begin(), read(unary()));
      } else if (accept("at")) {
        if (n.hasLocation) throw syntax("at 이 두 번 왔다");
        n.hasLocation = true;
        n.kids.push_back(unary());
      } else {
        return n;
      }
    }
  }

  bool startsExpression(const Token& t) {
    switch (t.kind) {
      case Token::Kind::kString:
      case Token::Kind::kInteger:
      case Token::Kind::kReal:
        return true;
      case Token::Kind::kSymbol:
        return t.text == "{" || t.text == "(" || t.text == "-";
      case Token::Kind::kWord:
        return t.text == "every" || t.text == "first" || t.text == "last" || t.text == "true" || t.text == "false" ||
               t.text == "missing" || t.text == "not" || t.text == "count" || t.text == "exists" ||
               t.text == "get" || !keyword(t.text);
      default:
        return false;
    }
  }

  Node primary() {
    Deeper deeper(*this);
    Node n;
    const Token& t = at();
    switch (t.kind) {
      case Token::Kind::kString:
        n.value = take().text;
        return n;
      case Token::Kind::kInteger:
        n.value = take().integer;
        return n;
      case Token::Kind::kReal:
        n.value = take().real;
        return n;
      case Token::Kind::kSymbol:
        if (acceptSymbol("(")) {
          Node inner = expression();
          if (!acceptSymbol(")")) throw syntax("')' 가 없다");
          return inner;
        }
        if (acceptSymbol("{")) return braces();
        throw syntax("'" + t.text + "' 가 올 자리가 아니다");
      case Token::Kind::kWord:
        break;
      default:
        throw syntax("식이 끊겼다");
    }
    if (accept("true")) {
      n.value = true;
      return n;
    }
    if (accept("false")) {
      n.value = false;
      return n;
    }
    if (accept("missing")) {
      expect("value");
      return n;
    }
    if (isWord(t, "every") || isWord(t, "first") || isWord(t, "last")) return reference();
    if (keyword(t.text)) throw syntax("'" + t.text + "' 가 올 자리가 아니다");
    const Terms* d = terms();
    if (d && d->commands.count(t.text)) return command();
    if (isTerm(t.text)) return reference();
    auto var = vars_.find(t.text);
    if (var == vars_.end()) throw CompileError{kUndefined, "모르는 낱말이다: " + t.text};
    ++p_;
    n.k = Node::K::kVar;
    n.slot = var->second;
    return n;
  }

  Node braces() {
    Node n;
    n.k = Node::K::kList;
    if (acceptSymbol("}")) return n;
    if (at().kind == Token::Kind::kWord && isSymbol(at(1), ":")) n.k = Node::K::kRecord;
    for (;;) {
      if (n.k == Node::K::kRecord) {
        if (at().kind != Token::Kind::kWord || !isSymbol(at(1), ":")) throw syntax("레코드의 이름표가 없다");
        n.labels.push_back(take().text);
        ++p_;
      }
      n.kids.push_back(value());
      if (acceptSymbol("}")) return n;
      if (!acceptSymbol(",")) throw syntax("',' 나 '}' 가 와야 한다");
    }
  }

  Node command() {
    const Terms::Command& c = terms()->commands.at(take().text);
    Node n;
    n.k = Node::K::kCommand;
    n.cls = c.eventClass;
    n.id = c.eventId;
    auto label = [&]() -> std::optional<Code> {
      if (at().kind != Token::Kind::kWord) return std::nullopt;
      auto it = c.labels.find(at().text);
      if (it == c.labels.end()) return std::nullopt;
      return it->second;
    };
    if (!label() && startsExpression(at())) {
      n.direct = true;
      n.kids.push_back(unary());
    }
    while (const std::optional<Code> code = label()) {
      ++p_;
      n.codes.push_back(*code);
      n.kids.push_back(read(unary()));
    }
    return n;
  }

  Node reference() {
    Deeper deeper(*this);
    const Terms* d = terms();
    Node n;
    n.k = Node::K::kRef;
    auto className = [&](bool plural) -> Code {
      if (at().kind == Token::Kind::kWord && d) {
        if (auto it = d->classes.find(at().text); it != d->classes.end()) {
          n.step.term = take().text;
          return it->second;
        }
        if (auto it = d->plurals.find(at().text); plural && it != d->plurals.end()) {
          n.step.term = take().text;
          return it->second;
        }
      }
      throw syntax("앱의 클래스가 와야 한다");
    };
    if (accept("every")) {
      n.step.form = Step::Form::kEvery;
      n.step.want = className(true);
    } else if (accept("first")) {
      n.step.form = Step::Form::kIndex;
      n.step.index = 1;
      n.step.want = className(false);
    } else if (accept("last")) {
      n.step.form = Step::Form::kIndex;
      n.step.index = -1;
      n.step.want = className(false);
    } else if (d && d->plurals.count(at().text) && !d->classes.count(at().text)) {
      n.step.form = Step::Form::kEvery;
      n.step.want = className(true);
    } else {
      const std::string word = at().text;
      const bool property = d && d->properties.count(word);
      const bool cls = d && d->classes.count(word);
      // A word that is both names the property unless a selector follows.
      const Token& next = at(1);
      const bool selector = next.kind == Token::Kind::kString || next.kind == Token::Kind::kInteger ||
                            isWord(next, "id") || isWord(next, "named") || isSymbol(next, "(") ||
                            (next.kind == Token::Kind::kWord && vars_.count(next.text) && !isTerm(next.text));
      if (property && !(cls && selector)) {
        ++p_;
        n.step.form = Step::Form::kProperty;
        n.step.want = d->properties.at(word);
        n.step.term = word;
      } else if (cls) {
        n.step.want = className(false);
        if (accept("id")) {
          n.step.form = Step::Form::kId;
        } else if (accept("named")) {
          n.step.form = Step::Form::kName;
        } else if (selector) {
          n.step.form = Step::Form::kIndex;
        } else {
          throw syntax("'" + word + "' 뒤에 번호나 이름이 와야 한다");
        }
        n.sel = int(n.kids.size());
        n.kids.push_back(read(primary()));
      } else {
        throw CompileError{kUndefined, "모르는 낱말이다: " + word};
      }
    }
    if (accept("of")) {
      n.cont = int(n.kids.size());
      Node container = unary();
      n.kids.push_back(std::move(container));
    }
    return n;
  }

  static constexpr size_t kMaxChain = 1024;

  std::vector<Token> t_;
  size_t p_ = 0;
  size_t depth_ = 0;
  size_t chained_ = 0;  // operators in the statement being read
  int loops_ = 0;
  Fetch fetch_;
  std::vector<Descriptor> targets_;
  std::vector<std::pair<Descriptor, Terms>> fetched_;
  std::map<std::string, int> vars_;
};

// ---------------------------------------------------------------------------------------------
// Running.

struct RunError {
  int32_t number;
  std::optional<std::string> message;
};
struct ExitRepeat {};
struct Returned {
  Value value;
};

std::string mebibytes(uint64_t bytes) {
  return std::to_string(bytes >> 20) + " MiB";
}

[[noreturn]] void beyond(std::string message) {
  throw RunError{kMemFull, std::move(message)};
}

void checkText(size_t bytes) {
  if (bytes > kMaxText) beyond("글자열이 한도를 넘었다 — 한 글자열은 " + mebibytes(kMaxText) + "까지다");
}

void checkMembers(size_t count) {
  if (count > kMaxMembers) {
    beyond("목록이나 레코드의 항목이 한도를 넘었다 — " + std::to_string(kMaxMembers) + "개까지다");
  }
}

void checkDepth(size_t depth) {
  if (depth > kMaxDepth)
    beyond("목록과 레코드가 한도보다 깊이 겹쳤다 — " + std::to_string(kMaxDepth) + "겹까지다");
}

// What a value holds, near enough: its bytes, and how deep lists and records nest in it (0 for a
// value that is neither).
struct Cost {
  uint64_t bytes = sizeof(Value);
  size_t depth = 0;
};

// A value with its cost, so that what is built on it never walks it again.
struct Held {
  Value value;
  Cost cost;
};

uint64_t referenceBytes(const Reference& ref) {
  uint64_t bytes = sizeof(Value) + ref.address.data.size();
  for (const Step& step : ref.path) bytes += sizeof(Step) + step.term.size() + step.name.size();
  return bytes;
}

// The cost of a value the run did not build (an application's answer), walked without recursion
// and held to the bounds of what a run builds.
Cost measured(const Value& value) {
  Cost total{0, 0};
  std::vector<std::pair<const Value*, size_t>> open{{&value, 0}};  // with how deep each lies
  while (!open.empty()) {
    const auto [v, level] = open.back();
    open.pop_back();
    total.bytes += sizeof(Value);
    if (const std::string* s = v->get<std::string>()) {
      checkText(s->size());
      total.bytes += s->size();
    } else if (const List* list = v->get<List>()) {
      checkMembers(list->size());
      checkDepth(level + 1);
      total.depth = std::max(total.depth, level + 1);
      for (const Value& member : *list) open.emplace_back(&member, level + 1);
    } else if (const Record* record = v->get<Record>()) {
      checkMembers(record->size());
      checkDepth(level + 1);
      total.depth = std::max(total.depth, level + 1);
      for (const auto& [label, member] : *record) {
        total.bytes += sizeof(std::string) + label.size();
        open.emplace_back(&member, level + 1);
      }
    } else if (const Reference* ref = v->get<Reference>()) {
      total.bytes += referenceBytes(*ref) - sizeof(Value);
    }
  }
  return total;
}

class OwnComponent;

class Runner {
 public:
  Runner(OwnComponent& component, Events& events, int slots, std::optional<Descriptor> target)
      : component_(component), events_(events), vars_(size_t(slots)) {
    if (target) targets_.push_back(*target);
  }

  Value run(const Node& program) {
    try {
      block(program);
    } catch (Returned& r) {
      return std::move(r.value);
    }
    return std::move(result_.value);
  }

 private:
  // Also where the values a statement built have all been kept or let go.
  void turn();

  void block(const Node& b) {
    for (const Node& s : b.kids) {
      turn();
      statement(s);
    }
  }

  // Counts bytes the statement being run is about to build. Its temporaries are counted as if
  // they all lived to its end: a statement is short, and a bound that errs errs on the safe side.
  void charge(uint64_t bytes) {
    pending_ += bytes;
    if (held_ + pending_ > kMaxHeld) {
      beyond("스크립트가 한 번에 쥔 값이 한도를 넘었다 — 모두 " + mebibytes(kMaxHeld) + "까지다");
    }
  }

  Held fresh(Value v) {
    Held h{std::move(v), {}};
    if (const std::string* s = h.value.get<std::string>()) h.cost.bytes += s->size();
    charge(h.cost.bytes);
    return h;
  }

  Held fresh(Reference ref) {
    const uint64_t bytes = referenceBytes(ref);
    charge(bytes);
    return {std::move(ref), {bytes, 0}};
  }

  // A statement's value: the run's result so far and, for a variable, a copy of it.
  void keepResult(Held v) {
    held_ = held_ - result_.cost.bytes + v.cost.bytes;
    result_ = std::move(v);
  }
  void keep(int slot, const Held& v) {
    charge(v.cost.bytes);
    std::optional<Held>& var = vars_[size_t(slot)];
    const uint64_t before = var ? var->cost.bytes : 0;
    var = v;
    held_ = held_ - before + v.cost.bytes;
  }

  static int64_t integer(const Value& v) {
    if (const int64_t* i = v.get<int64_t>()) return *i;
    if (const double* d = v.get<double>(); d && std::nearbyint(*d) == *d && std::fabs(*d) < 9e18) return int64_t(*d);
    throw RunError{kCoercionFail, "정수가 와야 한다: " + literalExcerpt(v)};
  }
  static bool truth(const Value& v) {
    if (const bool* b = v.get<bool>()) return *b;
    throw RunError{kCoercionFail, "참이나 거짓이 와야 한다: " + literalExcerpt(v)};
  }

  void loop(const Node& body) {
    turn();
    block(body);
  }

  void statement(const Node& s) {
    switch (s.k) {
      case Node::K::kTell: {
        // Popped however the block ends: an exit repeat may leave it for an enclosing loop.
        targets_.push_back(s.address);
        struct Inside {
          std::vector<Descriptor>& targets;
          ~Inside() { targets.pop_back(); }
        } inside{targets_};
        block(s.kids[0]);
        return;
      }
      case Node::K::kRepeat:
        try {
          for (;;) loop(s.kids[0]);
        } catch (ExitRepeat&) {
        }
        return;
      case Node::K::kRepeatTimes: {
        const int64_t n = integer(eval(s.kids[0]));
        try {
          for (int64_t k = 0; k < n; ++k) loop(s.kids[1]);
        } catch (ExitRepeat&) {
        }
        return;
      }
      case Node::K::kRepeatWith: {
        const int64_t from = integer(eval(s.kids[0])), to = integer(eval(s.kids[1]));
        const int64_t by = s.hasBy ? integer(eval(s.kids[2])) : 1;
        if (by == 0) throw RunError{kParamErr, "반복의 걸음이 0 이다"};
        try {
          for (int64_t k = from; by > 0 ? k <= to : k >= to; k += by) {
            keep(s.slot, {k, {}});
            loop(s.kids.back());
            if ((by > 0 && k > INT64_MAX - by) || (by < 0 && k < INT64_MIN - by)) break;
          }
        } catch (ExitRepeat&) {
        }
        return;
      }
      case Node::K::kRepeatWhile:
        try {
          while (truth(eval(s.kids[0]))) loop(s.kids[1]);
        } catch (ExitRepeat&) {
        }
        return;
      case Node::K::kIf:
        if (truth(eval(s.kids[0]))) {
          block(s.kids[1]);
        } else if (s.kids.size() > 2) {
          block(s.kids[2]);
        }
        return;
      case Node::K::kSetVar: {
        Held v = evaluate(s.kids[0]);
        keep(s.slot, v);
        keepResult(std::move(v));
        return;
      }
      case Node::K::kSetRef: {
        Reference target = reference(s.kids[0]);
        Held v = evaluate(s.kids[1]);
        charge(v.cost.bytes);  // the event's copy
        Event e{kCore, code("setd"), target.address, {{kDirect, target}, {kData, v.value}}};
        keepResult(std::move(v));
        send(std::move(e));
        return;
      }
      case Node::K::kReturn:
        throw Returned{s.kids.empty() ? Value() : eval(s.kids[0])};
      case Node::K::kExit:
        throw ExitRepeat{};
      case Node::K::kExpr:
        keepResult(evaluate(s.kids[0]));
        return;
      default:
        return;
    }
  }

  const Descriptor& target() {
    if (targets_.empty()) throw RunError{kProcNotFound, "명령을 받을 앱이 없다"};
    return targets_.back();
  }

  Reference reference(const Node& n) {
    Reference ref;
    if (n.cont >= 0) {
      Held container = raw(n.kids[size_t(n.cont)]);
      Reference* inside = std::get_if<Reference>(&container.value.v);
      if (!inside)
        throw RunError{kNoSuchObject,
                       "앱의 객체가 아닌 값 안에서 찾았다: " + literalExcerpt(container.value)};
      ref = std::move(*inside);
    } else {
      ref.address = target();
    }
    Step step = n.step;
    if (n.sel >= 0) {
      const Value selector = eval(n.kids[size_t(n.sel)]);
      if (step.form == Step::Form::kIndex && selector.get<std::string>()) step.form = Step::Form::kName;
      if (step.form == Step::Form::kName) {
        const std::string* name = selector.get<std::string>();
        if (!name) throw RunError{kCoercionFail, "이름은 글자열이어야 한다"};
        step.name = *name;
      } else {
        step.index = integer(selector);
      }
    }
    ref.path.push_back(std::move(step));
    return ref;
  }

  // A node's value without reading a reference it stands for.
  Held raw(const Node& n) {
    if (n.k == Node::K::kRef) return fresh(reference(n));
    return evaluate(n);
  }

  Held send(Event e);

  static Value arithmetic(const std::string& op, const Value& a, const Value& b) {
    const int64_t* ia = a.get<int64_t>();
    const int64_t* ib = b.get<int64_t>();
    if (ia && ib && op != "/") {
      int64_t r = 0;
      if (op == "+" && !__builtin_add_overflow(*ia, *ib, &r)) return r;
      if (op == "-" && !__builtin_sub_overflow(*ia, *ib, &r)) return r;
      if (op == "*" && !__builtin_mul_overflow(*ia, *ib, &r)) return r;
      if ((op == "div" || op == "mod") && *ib == 0) throw RunError{-2701, "0 으로 나눌 수 없다"};
      if (op == "div" && !(*ia == INT64_MIN && *ib == -1)) return *ia / *ib;
      if (op == "mod" && !(*ia == INT64_MIN && *ib == -1)) return *ia % *ib;
    }
    auto real = [](const Value& v) {
      if (const int64_t* i = v.get<int64_t>()) return double(*i);
      if (const double* d = v.get<double>()) return *d;
      throw RunError{kCoercionFail, "수가 와야 한다: " + literalExcerpt(v)};
    };
    const double x = real(a), y = real(b);
    double r = 0;
    if (op == "+") r = x + y;
    if (op == "-") r = x - y;
    if (op == "*") r = x * y;
    if (op == "/" || op == "div" || op == "mod") {
      if (y == 0) throw RunError{-2701, "0 으로 나눌 수 없다"};
      r = op == "/" ? x / y : op == "div" ? std::trunc(x / y) : std::fmod(x, y);
    }
    if (!std::isfinite(r)) throw RunError{-2702, "수가 너무 크다"};
    return r;
  }

  // Every operator but "&", whose values are all truth values and numbers.
  static Value binary(const std::string& op, const Value& a, const Value& b) {
    if (op == "=") return a == b;
    if (op == "≠") return !(a == b);
    if (op == "and" || op == "or") {
      const bool x = truth(a), y = truth(b);
      return op == "and" ? x && y : x || y;
    }
    if (op == "<" || op == ">" || op == "≤" || op == "≥") {
      int order = 0;
      if (a.get<std::string>() && b.get<std::string>()) {
        order = a.get<std::string>()->compare(*b.get<std::string>());
      } else {
        const Value d = arithmetic("-", a, b);
        const double diff = d.get<int64_t>() ? double(*d.get<int64_t>()) : *d.get<double>();
        order = diff < 0 ? -1 : diff > 0 ? 1 : 0;
      }
      if (op == "<") return order < 0;
      if (op == ">") return order > 0;
      if (op == "≤") return order <= 0;
      return order >= 0;
    }
    return arithmetic(op, a, b);
  }

  // "&": text joined to text is text (anything else joins as its text form); a list takes a
  // list's members, or anything else as its last member; anything else makes a list of the two.
  // The bounds are checked before anything is built.
  Held join(Held a, Held b) {
    if (List* la = std::get_if<List>(&a.value.v)) {
      List* lb = std::get_if<List>(&b.value.v);
      const size_t count = la->size() + (lb ? lb->size() : 1);
      checkMembers(count);
      const Cost cost{a.cost.bytes + b.cost.bytes - (lb ? sizeof(Value) : 0),
                      std::max(a.cost.depth, lb ? b.cost.depth : b.cost.depth + 1)};
      checkDepth(cost.depth);
      charge(count * sizeof(Value));
      if (lb) {
        la->insert(la->end(), std::make_move_iterator(lb->begin()), std::make_move_iterator(lb->end()));
      } else {
        la->push_back(std::move(b.value));
      }
      return {std::move(a.value), cost};
    }
    if (const std::string* sa = a.value.get<std::string>()) {
      const std::string* sb = b.value.get<std::string>();
      std::string form;
      if (!sb) {
        // Built no further than the longest text could hold: a longer form fails the text's bound.
        CappedText written(kMaxText - std::min(sa->size(), kMaxText));
        writeResultText(written, b.value);
        form = written.take();
        charge(form.size());
      }
      const std::string& tail = sb ? *sb : form;
      checkText(sa->size() + tail.size());
      std::string text;
      text.reserve(sa->size() + tail.size());
      text.append(*sa).append(tail);
      return fresh(std::move(text));
    }
    const Cost cost{sizeof(Value) + a.cost.bytes + b.cost.bytes, std::max(a.cost.depth, b.cost.depth) + 1};
    checkDepth(cost.depth);
    charge(2 * sizeof(Value));
    List both;
    both.reserve(2);
    both.push_back(std::move(a.value));
    both.push_back(std::move(b.value));
    return {std::move(both), cost};
  }

  static Value countOf(const Value& v) {
    if (const List* l = v.get<List>()) return int64_t(l->size());
    if (const Record* r = v.get<Record>()) return int64_t(r->size());
    if (const std::string* s = v.get<std::string>()) {
      int64_t n = 0;
      for (unsigned char c : *s) n += (c & 0xC0) != 0x80;
      return n;
    }
    throw RunError{kCoercionFail, "셀 수 없는 값이다: " + literalExcerpt(v)};
  }

  Value eval(const Node& n) { return evaluate(n).value; }

  Held evaluate(const Node& n) {
    switch (n.k) {
      case Node::K::kLiteral:
        return fresh(n.value);
      case Node::K::kList:
      case Node::K::kRecord: {
        // Members are counted as they were built; the list itself adds its own value. (The source
        // is too short to write more members than the bound allows.)
        Cost members{0, 0};
        List list;
        Record record;
        for (size_t k = 0; k < n.kids.size(); ++k) {
          Held member = evaluate(n.kids[k]);
          members.bytes += member.cost.bytes;
          members.depth = std::max(members.depth, member.cost.depth);
          if (n.k == Node::K::kList) {
            list.push_back(std::move(member.value));
          } else {
            members.bytes += sizeof(std::string) + n.labels[k].size();
            record.emplace_back(n.labels[k], std::move(member.value));
          }
        }
        const Cost cost{sizeof(Value) + members.bytes, members.depth + 1};
        checkDepth(cost.depth);
        charge(cost.bytes - members.bytes);
        if (n.k == Node::K::kList) return {std::move(list), cost};
        return {std::move(record), cost};
      }
      case Node::K::kVar: {
        const std::optional<Held>& v = vars_[size_t(n.slot)];
        if (!v) throw RunError{kUndefined, "값을 넣기 전에 변수를 읽었다"};
        charge(v->cost.bytes);
        return *v;
      }
      case Node::K::kRef:
        return fresh(reference(n));
      case Node::K::kGet: {
        Held v = raw(n.kids[0]);
        Reference* ref = std::get_if<Reference>(&v.value.v);
        if (!ref) return v;
        Descriptor address = ref->address;
        return send({kCore, code("getd"), std::move(address), {{kDirect, std::move(*ref)}}});
      }
      case Node::K::kCount: {
        Held v = raw(n.kids[0]);
        Reference* ref = std::get_if<Reference>(&v.value.v);
        if (!ref) return fresh(countOf(v.value));
        if (ref->path.empty() || ref->path.back().form != Step::Form::kEvery) {
          Descriptor address = ref->address;
          return fresh(
              countOf(send({kCore, code("getd"), std::move(address), {{kDirect, std::move(*ref)}}}).value));
        }
        const Code want = ref->path.back().want;
        ref->path.pop_back();
        Descriptor address = ref->address;
        return send({kCore, code("cnte"), std::move(address), {{kDirect, std::move(*ref)}, {kClass, codeText(want)}}});
      }
      case Node::K::kExists: {
        Held v = raw(n.kids[0]);
        Reference* ref = std::get_if<Reference>(&v.value.v);
        if (!ref) return fresh(!v.value.empty());
        Descriptor address = ref->address;
        return send({kCore, code("doex"), std::move(address), {{kDirect, std::move(*ref)}}});
      }
      case Node::K::kDelete: {
        Reference ref = reference(n.kids[0]);
        Descriptor address = ref.address;
        return send({kCore, code("delo"), std::move(address), {{kDirect, std::move(ref)}}});
      }
      case Node::K::kMake: {
        Event e;
        e.eventClass = kCore;
        e.eventId = code("crel");
        e.parameters.emplace_back(kClass, codeText(n.cls));
        size_t k = 0;
        if (n.hasProperties) e.parameters.emplace_back(kProperties, eval(n.kids[k++]));
        if (n.hasLocation) {
          Value at = raw(n.kids[k]).value;
          const Reference* ref = at.get<Reference>();
          if (!ref) throw RunError{kNoSuchObject, "at 뒤에는 앱의 객체가 와야 한다"};
          e.address = ref->address;
          e.parameters.emplace_back(kLocation, std::move(at));
        } else {
          e.address = target();
        }
        return send(std::move(e));
      }
      case Node::K::kCommand: {
        Event e{n.cls, n.id, {}, {}};
        size_t k = 0;
        if (n.direct) {
          Value direct = raw(n.kids[k++]).value;
          if (const Reference* ref = direct.get<Reference>()) e.address = ref->address;
          e.parameters.emplace_back(kDirect, std::move(direct));
        }
        if (e.address.type == 0) e.address = target();
        for (size_t c = 0; c < n.codes.size(); ++c) e.parameters.emplace_back(n.codes[c], eval(n.kids[k++]));
        return send(std::move(e));
      }
      case Node::K::kBinary: {
        Held a = evaluate(n.kids[0]);
        // Short circuits, as the language has them.
        if (n.text == "and" && !truth(a.value)) return fresh(false);
        if (n.text == "or" && truth(a.value)) return fresh(true);
        Held b = evaluate(n.kids[1]);
        if (n.text == "&") return join(std::move(a), std::move(b));
        return fresh(binary(n.text, a.value, b.value));
      }
      case Node::K::kNot:
        return fresh(!truth(eval(n.kids[0])));
      case Node::K::kNegate:
        return fresh(arithmetic("-", Value(int64_t(0)), eval(n.kids[0])));
      default:
        return fresh(Value());
    }
  }

  OwnComponent& component_;
  Events& events_;
  std::vector<std::optional<Held>> vars_;
  std::vector<Descriptor> targets_;
  Held result_;
  uint64_t held_ = sizeof(Value);  // the variables and the result
  uint64_t pending_ = 0;           // what the statement being run built
};

// ---------------------------------------------------------------------------------------------
// The component, its procedures and scripts.

int16_t platformSend(const Event& event, Reply* reply, int32_t mode, int16_t, int32_t timeoutTicks, void*, void*,
                     void* refcon) {
  if (!refcon) return kParamErr;
  return static_cast<Events*>(refcon)->send(event, reply, mode, timeoutTicks);
}

int16_t letRun(void*) {
  return kNoErr;
}

class OwnComponent final : public Component {
 public:
  explicit OwnComponent(Events& events) : events(events), send_(platformSend), sendRef_(&events) {}
  int16_t sendProcedure(SendProc* proc, void** refcon) override {
    if (!proc || !refcon) return kParamErr;
    *proc = send_;
    *refcon = sendRef_;
    return kNoErr;
  }
  int16_t setSendProcedure(SendProc proc, void* refcon) override {
    if (!proc) return kParamErr;
    send_ = proc;
    sendRef_ = refcon;
    return kNoErr;
  }
  int16_t activeProcedure(ActiveProc* proc, void** refcon) override {
    if (!proc || !refcon) return kParamErr;
    *proc = active_;
    *refcon = activeRef_;
    return kNoErr;
  }
  int16_t setActiveProcedure(ActiveProc proc, void* refcon) override {
    if (!proc) return kParamErr;
    active_ = proc;
    activeRef_ = refcon;
    return kNoErr;
  }
  int16_t setDefaultTarget(const Descriptor& address) override {
    if (address.type != kPid && address.type != kSerial && address.type != kBundle && address.type != kRemote) {
      return kParamErr;
    }
    target_ = address;
    return kNoErr;
  }
  std::optional<Descriptor> defaultTarget() override { return target_; }

  int16_t send(const Event& event, Reply* reply) {
    return send_(event, reply, kWaitReply | kCanInteract, 0, kDefaultTimeout, nullptr, nullptr, sendRef_);
  }
  int16_t active() { return active_(activeRef_); }

  Events& events;

 private:
  SendProc send_;
  void* sendRef_;
  ActiveProc active_ = letRun;
  void* activeRef_ = nullptr;
  std::optional<Descriptor> target_;
};

void Runner::turn() {
  pending_ = 0;
  events_.step();
  if (const int16_t r = component_.active()) throw RunError{r, std::nullopt};
}

std::optional<std::string> messageOf(int16_t code) {
  switch (code) {
    case kTimeout:
      return "앱이 제때 답하지 않았다";
    case kProcNotFound:
    case kConnectionInvalid:
      return "앱이 실행 중이 아니다";
    case kRemoteRefused:
      return "다른 기계의 앱에는 보낼 수 없다";
    case kEventNotHandled:
      return "앱이 이 명령을 다루지 않는다";
    default:
      return std::nullopt;
  }
}

Held Runner::send(Event e) {
  Reply reply;
  const int16_t r = component_.send(e, &reply);
  if (r != kNoErr) throw RunError{r, messageOf(r)};
  if (const Value* number = reply.parameter(kErrorNumber)) {
    const int64_t* n = number->get<int64_t>();
    const Value* text = reply.parameter(kErrorText);
    std::optional<std::string> message;
    if (text && text->get<std::string>()) message = *text->get<std::string>();
    throw RunError{n ? int32_t(*n) : int32_t(kEventNotHandled), message};
  }
  for (auto& [key, value] : reply.parameters) {
    if (key != kDirect) continue;
    const Cost cost = measured(value);
    charge(cost.bytes);
    return {std::move(value), cost};
  }
  return fresh(Value());
}

class OwnScript final : public Script {
 public:
  OwnScript(OwnComponent& component, std::string source) : component_(component), source_(std::move(source)) {}

  bool compile(ScriptError* error) override {
    compiled_.reset();
    try {
      Compiler compiler(lex(source_), component_.defaultTarget(), [this](const Descriptor& address) {
        // Once per target and compile: the dictionary's terms.
        Reply reply;
        const int16_t r = component_.send({kTerminologyClass, kTerminologyId, address, {}}, &reply);
        if (r != kNoErr) throw CompileError{r, messageOf(r).value_or("앱의 사전을 받지 못했다")};
        if (const Value* number = reply.parameter(kErrorNumber)) {
          const Value* text = reply.parameter(kErrorText);
          throw CompileError{number->get<int64_t>() ? int32_t(*number->get<int64_t>()) : kEventNotHandled,
                             text && text->get<std::string>() ? *text->get<std::string>() : "앱의 사전을 받지 못했다"};
        }
        const Value* direct = reply.parameter(kDirect);
        return termsOf(direct ? *direct : Value());
      });
      compiled_ = compiler.program();
      slots_ = compiler.slots();
      return true;
    } catch (const CompileError& e) {
      if (error) *error = {e.number, e.message};
      return false;
    }
  }

  bool execute(ScriptError* error) override {
    result_.reset();
    if (!compiled_ && !compile(error)) return false;
    try {
      Runner runner(component_, component_.events, slots_, component_.defaultTarget());
      result_ = runner.run(*compiled_);
      return true;
    } catch (const RunError& e) {
      if (error) *error = {e.number, e.message};
      return false;
    } catch (const std::bad_alloc&) {
      // The bounds keep a run far below the process's memory; a machine short of it fails this run alone.
      if (error) *error = {kMemFull, "스크립트를 실행할 메모리가 모자랐다"};
      return false;
    }
  }

  bool resultText(CappedText& out) override {
    if (!result_ || result_->empty()) return false;
    writeResultText(out, *result_);
    return true;
  }

 private:
  OwnComponent& component_;
  std::string source_;
  std::optional<Node> compiled_;
  int slots_ = 0;
  std::optional<Value> result_;
};

class OwnInstance final : public LanguageInstance {
 public:
  explicit OwnInstance(Events& events) : component_(events) {}
  Component& component() override { return component_; }
  std::unique_ptr<Script> make(std::string source) override {
    if (!isValidUtf8(source) || source.find('\0') != std::string::npos) return nullptr;
    return std::make_unique<OwnScript>(component_, std::move(source));
  }

 private:
  OwnComponent component_;
};

class OwnLanguage final : public Language {
 public:
  explicit OwnLanguage(Events& events) : events_(events) {}
  std::unique_ptr<LanguageInstance> instance() override { return std::make_unique<OwnInstance>(events_); }

 private:
  Events& events_;
};

class OwnScripting final : public Scripting {
 public:
  explicit OwnScripting(Events& events) : language_(events) {}
  Language* language(std::string_view name) override { return name == "AppleScript" ? &language_ : nullptr; }

 private:
  OwnLanguage language_;
};

}  // namespace

std::unique_ptr<Scripting> ownScripting(Events& events) {
  return std::make_unique<OwnScripting>(events);
}

}  // namespace platform::script
