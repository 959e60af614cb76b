// Generates both sides of the Core API from its one definition: the records and
// enumerations, the codec, the function table with the content hash, the core's
// decoders and handler declarations, and the client's typed calls.
//
//   make_api DEFINITION OUTPUT_DIR
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Type {
  enum class Kind { prim, named, opt, list, sink, secret_text, secret_bytes, void_ };
  Kind kind = Kind::prim;
  std::string name;  // prim or named
  std::shared_ptr<Type> inner;
  // A list field of a pooled record: an api::List, decoded into its listing's arena.
  bool pooled = false;
};

struct Field {
  std::string name;
  Type type;
};

struct Enum {
  std::string name;
  std::vector<std::string> values;
};

struct Record {
  std::string name;
  // Listed by the thousand: its lists, and those of the records it holds, are api::Lists,
  // and a list of records holding any decodes them into one arena. The wire is the same,
  // so the canonical form leaves it out.
  bool pooled = false;
  std::vector<Field> fields;
};

struct Function {
  std::string name, area, kind, needs;
  bool no_error = false;
  // The core's handler writes its success frame itself (a large listing encoded record
  // by record); the wire is the same, so the canonical form leaves it out.
  bool writes_reply = false;
  bool pending = false;
  std::vector<Field> args;
  Type result;
  std::uint32_t number = 0;
};

[[noreturn]] void die(const std::string& text) {
  std::cerr << "make_api: " << text << "\n";
  std::exit(1);
}

class Lexer {
 public:
  explicit Lexer(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      if (auto hash = line.find('#'); hash != std::string::npos) line.resize(hash);
      std::size_t i = 0;
      while (i < line.size()) {
        char c = line[i];
        if (std::isspace(static_cast<unsigned char>(c))) {
          ++i;
        } else if (c == '-' && i + 1 < line.size() && line[i + 1] == '>') {
          tokens_.push_back("->");
          i += 2;
        } else if (c == '(' || c == ')' || c == ',' || c == ':') {
          tokens_.push_back(std::string(1, c));
          ++i;
        } else if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
          std::size_t j = i;
          while (j < line.size() && (std::isalnum(static_cast<unsigned char>(line[j])) || line[j] == '_'))
            ++j;
          tokens_.push_back(line.substr(i, j - i));
          i = j;
        } else {
          die(std::string("unexpected character '") + c + "'");
        }
      }
    }
  }
  bool done() const { return pos_ >= tokens_.size(); }
  const std::string& peek(std::size_t ahead = 0) const {
    static const std::string none;
    return pos_ + ahead >= tokens_.size() ? none : tokens_[pos_ + ahead];
  }
  std::string next() {
    if (done()) die("unexpected end of the definition");
    return tokens_[pos_++];
  }
  void expect(const std::string& t) {
    auto got = next();
    if (got != t) die("expected '" + t + "', got '" + got + "'");
  }

 private:
  std::vector<std::string> tokens_;
  std::size_t pos_ = 0;
};

const std::set<std::string> kPrims = {"bool", "u8",  "u16",  "u32",   "i32",
                                      "i64",  "f64", "text", "id",   "bytes", "date"};

// Texts, byte strings and dates: values that a default member initializer need not zero.
bool has_own_default(const Type& t) {
  return t.kind == Type::Kind::prim && (t.name == "text" || t.name == "id" || t.name == "bytes" || t.name == "date");
}

Type parse_type(Lexer& in) {
  Type t;
  auto word = in.next();
  if (word == "opt" || word == "list" || word == "sink") {
    t.kind = word == "opt" ? Type::Kind::opt : word == "list" ? Type::Kind::list : Type::Kind::sink;
    t.inner = std::make_shared<Type>(parse_type(in));
  } else if (word == "secret") {
    auto what = in.next();
    if (what == "text")
      t.kind = Type::Kind::secret_text;
    else if (what == "bytes")
      t.kind = Type::Kind::secret_bytes;
    else
      die("only text and bytes can be secret");
  } else if (word == "void") {
    t.kind = Type::Kind::void_;
  } else if (kPrims.count(word)) {
    t.kind = Type::Kind::prim;
    t.name = word;
  } else {
    t.kind = Type::Kind::named;
    t.name = word;
  }
  return t;
}

struct Definition {
  std::vector<Enum> enums;
  std::vector<Record> records;
  std::vector<Function> functions;
  std::map<std::string, char> kinds;  // 'e' or 'r'
};

Definition parse(const std::string& text) {
  Definition def;
  Lexer in(text);
  while (!in.done()) {
    auto word = in.next();
    if (word == "enum") {
      Enum e{in.next(), {}};
      while (in.peek() != "end") e.values.push_back(in.next());
      in.next();
      if (e.values.empty()) die("enum " + e.name + " has no values");
      if (def.kinds.count(e.name)) die("duplicate name " + e.name);
      def.kinds[e.name] = 'e';
      def.enums.push_back(std::move(e));
    } else if (word == "record") {
      Record r{in.next(), false, {}};
      if (in.peek() == "pooled" && in.peek(1) != ":") {
        in.next();
        r.pooled = true;
      }
      // "end" closes the record unless it names a field ("end: date").
      while (in.peek() != "end" || in.peek(1) == ":") {
        Field f{in.next(), {}};
        in.expect(":");
        f.type = parse_type(in);
        r.fields.push_back(std::move(f));
      }
      in.next();
      if (r.fields.empty()) die("record " + r.name + " has no fields");
      if (def.kinds.count(r.name)) die("duplicate name " + r.name);
      def.kinds[r.name] = 'r';
      def.records.push_back(std::move(r));
    } else if (word == "fn") {
      Function f;
      f.name = in.next();
      f.area = in.next();
      f.kind = in.next();
      f.needs = in.next();
      if (f.kind != "sync" && f.kind != "async" && f.kind != "stream")
        die(f.name + ": unknown kind " + f.kind);
      if (f.needs != "nothing" && f.needs != "app" && f.needs != "session") die(f.name + ": unknown needs");
      if (in.peek() == "no_error") {
        in.next();
        f.no_error = true;
      }
      if (in.peek() == "writes_reply") {
        in.next();
        f.writes_reply = true;
      }
      if (in.peek() == "pending") {
        in.next();
        f.pending = true;
      } else {
        in.expect("(");
        while (in.peek() != ")") {
          Field a{in.next(), {}};
          in.expect(":");
          a.type = parse_type(in);
          f.args.push_back(std::move(a));
          if (in.peek() == ",") in.next();
        }
        in.expect(")");
        in.expect("->");
        f.result = parse_type(in);
      }
      def.functions.push_back(std::move(f));
    } else {
      die("unexpected '" + word + "'");
    }
  }
  std::sort(def.functions.begin(), def.functions.end(),
            [](const Function& a, const Function& b) { return a.name < b.name; });
  for (std::size_t i = 0; i < def.functions.size(); ++i) {
    if (i && def.functions[i].name == def.functions[i - 1].name)
      die("duplicate function " + def.functions[i].name);
    def.functions[i].number = static_cast<std::uint32_t>(i + 1);
  }
  return def;
}

void check_type(const Definition& def, const Type& t, const std::string& where) {
  if (t.kind == Type::Kind::named && !def.kinds.count(t.name)) die(where + ": unknown type " + t.name);
  if (t.inner) check_type(def, *t.inner, where);
}

// The canonical form: one line per declaration, single spaces, functions by number.
std::string type_text(const Type& t) {
  switch (t.kind) {
    case Type::Kind::prim:
    case Type::Kind::named: return t.name;
    case Type::Kind::opt: return "opt " + type_text(*t.inner);
    case Type::Kind::list: return "list " + type_text(*t.inner);
    case Type::Kind::sink: return "sink " + type_text(*t.inner);
    case Type::Kind::secret_text: return "secret text";
    case Type::Kind::secret_bytes: return "secret bytes";
    case Type::Kind::void_: return "void";
  }
  return {};
}

std::string canonical(const Definition& def) {
  std::string out;
  for (const auto& e : def.enums) {
    out += "enum " + e.name;
    for (const auto& v : e.values) out += " " + v;
    out += "\n";
  }
  for (const auto& r : def.records) {
    out += "record " + r.name;
    for (const auto& f : r.fields) out += " " + f.name + ": " + type_text(f.type) + ";";
    out += "\n";
  }
  for (const auto& f : def.functions) {
    out += "fn " + std::to_string(f.number) + " " + f.name + " " + f.area + " " + f.kind + " " + f.needs;
    if (f.no_error) out += " no_error";
    if (f.pending) {
      out += " pending\n";
      continue;
    }
    out += " (";
    for (std::size_t i = 0; i < f.args.size(); ++i)
      out += (i ? ", " : "") + f.args[i].name + ": " + type_text(f.args[i].type);
    out += ") -> " + type_text(f.result) + "\n";
  }
  return out;
}

std::uint32_t fnv1a(const std::string& s) {
  std::uint32_t h = 2166136261u;
  for (unsigned char c : s) {
    h ^= c;
    h *= 16777619u;
  }
  return h;
}

std::string cpp(const Type& t) {
  switch (t.kind) {
    case Type::Kind::prim: {
      static const std::map<std::string, std::string> m = {
          {"bool", "bool"},         {"u8", "std::uint8_t"},  {"u16", "std::uint16_t"},
          {"u32", "std::uint32_t"}, {"i32", "std::int32_t"}, {"i64", "std::int64_t"},
          {"f64", "double"},        {"text", "std::string"}, {"id", "IdText"},
          {"bytes", "std::vector<std::uint8_t>"},
          {"date", "CalendarDate"}};
      return m.at(t.name);
    }
    case Type::Kind::named: return t.name;
    case Type::Kind::opt: return "std::optional<" + cpp(*t.inner) + ">";
    case Type::Kind::list: return (t.pooled ? "List<" : "std::vector<") + cpp(*t.inner) + ">";
    case Type::Kind::sink: return "StreamSink";
    case Type::Kind::secret_text: return "SecretText";
    case Type::Kind::secret_bytes: return "SecretBytes";
    case Type::Kind::void_: return "void";
  }
  return {};
}

std::size_t min_size(const Definition& def, const Type& t);
std::size_t record_min(const Definition& def, const std::string& name) {
  for (const auto& r : def.records)
    if (r.name == name) {
      std::size_t n = 0;
      for (const auto& f : r.fields) n += min_size(def, f.type);
      return n;
    }
  die("unknown record " + name);
}
std::size_t min_size(const Definition& def, const Type& t) {
  switch (t.kind) {
    case Type::Kind::prim: {
      static const std::map<std::string, std::size_t> m = {{"bool", 1},  {"u8", 1},   {"u16", 2}, {"u32", 4},
                                                           {"i32", 4},   {"i64", 8},  {"f64", 8}, {"text", 4}, {"id", 4},
                                                           {"bytes", 4}, {"date", 12}};
      return m.at(t.name);
    }
    case Type::Kind::named: return def.kinds.at(t.name) == 'e' ? 4 : record_min(def, t.name);
    case Type::Kind::opt: return 1;
    case Type::Kind::list:
    case Type::Kind::sink:
    case Type::Kind::secret_text:
    case Type::Kind::secret_bytes: return 4;
    case Type::Kind::void_: return 0;
  }
  return 0;
}

// Bytes of every value of the type when they never vary, else 0.
std::size_t fixed_size(const Definition& def, const Type& t) {
  switch (t.kind) {
    case Type::Kind::prim: return has_own_default(t) && t.name != "date" ? 0 : min_size(def, t);
    case Type::Kind::named: {
      if (def.kinds.at(t.name) == 'e') return 4;
      for (const auto& r : def.records)
        if (r.name == t.name) {
          std::size_t n = 0;
          for (const auto& f : r.fields) {
            const std::size_t k = fixed_size(def, f.type);
            if (k == 0) return 0;
            n += k;
          }
          return n;
        }
      die("unknown record " + t.name);
    }
    default: return 0;
  }
}

void write_if_changed(const std::filesystem::path& path, const std::string& text) {
  std::ifstream old(path, std::ios::binary);
  if (old) {
    std::stringstream have;
    have << old.rdbuf();
    if (have.str() == text) return;
  }
  std::filesystem::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << text;
  if (!out) die("cannot write " + path.string());
}

const char* kBanner = "// Generated by make_api from apps/api/definition/core_api.txt; do not edit.\n";

std::string records_h(const Definition& def) {
  std::ostringstream o;
  o << kBanner << "// The records and enumerations of the Core API, in wire order.\n#pragma once\n\n"
    << "#include <cstdint>\n#include <optional>\n#include <string>\n#include <vector>\n\n"
    << "#include \"api/secret.h\"\n#include \"api/wire.h\"\n\nnamespace api {\n\n";
  for (const auto& e : def.enums) {
    o << "enum class " << e.name << " : std::int32_t {";
    for (std::size_t i = 0; i < e.values.size(); ++i) o << (i ? ", " : " ") << e.values[i];
    o << " };\n";
    o << "inline constexpr std::int32_t k" << e.name << "Count = " << e.values.size() << ";\n";
    o << "const char* name_of(" << e.name << " value);\n\n";
  }
  for (const auto& r : def.records) {
    o << "struct " << r.name << " {\n";
    for (const auto& f : r.fields) {
      o << "  " << cpp(f.type) << " " << f.name;
      if (f.type.kind == Type::Kind::prim && !has_own_default(f.type))
        o << "{}";
      else if (f.type.kind == Type::Kind::named && def.kinds.at(f.type.name) == 'e')
        o << "{}";
      o << ";\n";
    }
    o << "\n  friend bool operator==(const " << r.name << "&, const " << r.name << "&) = default;\n};\n\n";
  }
  o << "}  // namespace api\n";
  return o.str();
}

std::string functions_h(const Definition& def, std::uint32_t hash) {
  std::ostringstream o;
  o << kBanner << "// The function table of the Core API: numbers, kinds, gates and the content hash.\n"
    << "#pragma once\n\n#include <cstdint>\n\nnamespace api {\n\n";
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08X", hash);
  o << "// Derived from the canonical form of the definition; both sides must carry the same.\n"
    << "inline constexpr std::uint32_t kContentHash = " << hex << "u;\n"
    << "inline constexpr std::uint32_t kFunctionCount = " << def.functions.size() << ";\n\n"
    << "enum class Fn : std::uint32_t {\n";
  for (const auto& f : def.functions) o << "  " << f.name << " = " << f.number << ",\n";
  o << "};\n\nenum class CallKind : std::uint8_t { sync, async, stream };\n"
    << "enum class Needs : std::uint8_t { nothing, app, session };\n\n"
    << "struct FunctionInfo {\n  const char* name;\n  const char* area;\n  CallKind kind;\n  Needs needs;\n"
    << "  bool no_error;\n  // Arguments and result not declared yet: the core answers its gates, then a "
       "fault.\n"
    << "  bool pending;\n  // Bytes of the shortest request: every text and list empty, every option "
       "absent.\n"
    << "  std::uint32_t args_min;\n};\n\n"
    << "// Indexed by number - 1.\nextern const FunctionInfo kFunctions[kFunctionCount];\n"
    << "// Null outside 1 to kFunctionCount.\nconst FunctionInfo* function_info(std::uint32_t number);\n\n"
    << "}  // namespace api\n";
  return o.str();
}

// Every list and option type the definition uses, by C++ spelling, inner types first. The
// codec specialises the generic encoders and decoders for them once, so that no other
// translation unit instantiates the generic ones for them.
void collect_composite(const Type& t, std::vector<std::string>& out, std::set<std::string>& seen) {
  if (t.inner) collect_composite(*t.inner, out, seen);
  if (t.kind != Type::Kind::opt && t.kind != Type::Kind::list) return;
  std::string name = cpp(t);
  // Byte strings have their own codec in wire.h.
  if (name == "std::vector<std::uint8_t>") return;
  if (seen.insert(name).second) out.push_back(std::move(name));
}
// "std::vector<X>" or "std::optional<X>" -> "X".
std::string composite_inner(const std::string& c) {
  const std::size_t open = c.find('<');
  return c.substr(open + 1, c.size() - open - 2);
}
std::vector<std::string> composites(const Definition& def) {
  std::vector<std::string> out;
  std::set<std::string> seen;
  for (const auto& r : def.records)
    for (const auto& f : r.fields) collect_composite(f.type, out, seen);
  for (const auto& f : def.functions) {
    for (const auto& a : f.args) collect_composite(a.type, out, seen);
    if (!f.pending) collect_composite(f.result, out, seen);
  }
  return out;
}

// Whether a record (by C++ name) holds pooled lists, itself or in a record it holds.
bool holds_lists(const Definition& def, const std::string& name);
bool type_holds_lists(const Definition& def, const Type& t) {
  if (t.pooled) return true;
  if (t.inner) return type_holds_lists(def, *t.inner);
  return t.kind == Type::Kind::named && holds_lists(def, t.name);
}
bool holds_lists(const Definition& def, const std::string& name) {
  for (const auto& r : def.records)
    if (r.name == name)
      return std::any_of(r.fields.begin(), r.fields.end(),
                         [&](const Field& f) { return type_holds_lists(def, f.type); });
  return false;
}

// Marks the list fields of every pooled record and of the records they hold.
void mark_pooled(Definition& def, const std::string& name, std::set<std::string>& done) {
  if (!done.insert(name).second) return;
  for (auto& r : def.records) {
    if (r.name != name) continue;
    for (auto& f : r.fields) {
      if (f.type.kind == Type::Kind::list) f.type.pooled = true;
      for (const Type* t = &f.type; t; t = t->inner.get())
        if (t->kind == Type::Kind::named && def.kinds.at(t->name) == 'r') mark_pooled(def, t->name, done);
    }
  }
}

std::string codec_h(const Definition& def) {
  std::ostringstream o;
  o << kBanner << "// The codec of the Core API, shared by both sides, and each function's arguments.\n"
    << "// `put` (wire.h) sizes the buffer once for a whole value, then writes it.\n"
    << "#pragma once\n\n#include \"api/functions.h\"\n#include \"api/records.h\"\n#include \"api/wire.h\"\n\n"
    << "namespace api {\n\n";
  for (const auto& e : def.enums)
    o << "template <> struct WireFixed<" << e.name << "> { static constexpr std::size_t value = 4; };\n";
  for (const auto& r : def.records) {
    o << "template <> struct WireMin<" << r.name
      << "> { static constexpr std::size_t value = " << record_min(def, r.name) << "; };\n";
    Type t;
    t.kind = Type::Kind::named;
    t.name = r.name;
    if (const std::size_t k = fixed_size(def, t))
      o << "template <> struct WireFixed<" << r.name << "> { static constexpr std::size_t value = " << k
        << "; };\n";
  }
  o << "\n";
  for (const auto& e : def.enums)
    o << "inline std::uint8_t* encode_into(std::uint8_t* out, " << e.name
      << " v) { return encode_into(out, static_cast<std::int32_t>(v)); }\n"
      << "bool get(Reader& r, " << e.name << "& v);\n";
  for (const auto& r : def.records)
    o << "std::size_t wire_size(const " << r.name
      << "& v);\nstd::uint8_t* encode_into(std::uint8_t* out, const " << r.name
      << "& v);\nbool get(Reader& r, " << r.name << "& v);\n";
  for (const auto& c : composites(def)) {
    const std::string inner = composite_inner(c);
    o << "template <> std::size_t wire_size<" << inner << ">(const " << c
      << "& v);\ntemplate <> std::uint8_t* encode_into<" << inner << ">(std::uint8_t* out, const " << c
      << "& v);\ntemplate <> bool get<" << inner << ">(Reader& r, " << c << "& v);\n";
  }
  o << "\n// Arguments of each declared function, in wire order.\n";
  for (const auto& f : def.functions) {
    if (f.pending) continue;
    o << "struct " << f.name << "_args {\n";
    for (const auto& a : f.args)
      o << "  " << cpp(a.type) << " " << a.name
        << (a.type.kind == Type::Kind::prim && !has_own_default(a.type) ? "{}" : "")
        << ";\n";
    o << "};\nusing " << f.name << "_result = " << cpp(f.result) << ";\n"
      << "std::size_t wire_size(const " << f.name
      << "_args& v);\nstd::uint8_t* encode_into(std::uint8_t* out, const " << f.name
      << "_args& v);\nbool get(Reader& r, " << f.name << "_args& v);\n";
  }
  o << "\n}  // namespace api\n";
  return o.str();
}

std::size_t args_min(const Definition& def, const Function& f) {
  std::size_t n = 0;
  for (const auto& a : f.args) n += min_size(def, a.type);
  return n;
}

std::string codec_cc(const Definition& def) {
  std::ostringstream o;
  o << kBanner << "#include \"api/codec.h\"\n\nnamespace api {\n\n";
  for (const auto& e : def.enums) {
    o << "const char* name_of(" << e.name << " value) {\n  static const char* const names[] = {";
    for (std::size_t i = 0; i < e.values.size(); ++i) o << (i ? ", " : "") << "\"" << e.values[i] << "\"";
    o << "};\n  auto i = static_cast<std::int32_t>(value);\n  return i >= 0 && i < " << e.values.size()
      << " ? names[i] : \"?\";\n}\n";
    o << "bool get(Reader& r, " << e.name << "& v) {\n  std::int32_t i = 0;\n  if (!r.enum_index(i, "
      << e.values.size() << ", \"" << e.name << "\")) return false;\n  v = static_cast<" << e.name
      << ">(i);\n  return true;\n}\n\n";
  }
  auto fields = [&](const std::string& type, const std::vector<Field>& fs) {
    // The size: the fixed fields' bytes summed here, the others' counted from the value.
    std::size_t fixed = 0;
    std::string varying;
    for (const auto& f : fs) {
      if (const std::size_t k = fixed_size(def, f.type))
        fixed += k;
      else
        varying += " +\n         wire_size(v." + f.name + ")";
    }
    o << "std::size_t wire_size(const " << type << "& v) {\n";
    if (varying.empty()) o << "  (void)v;\n";
    o << "  return " << fixed << varying << ";\n}\n";
    o << "std::uint8_t* encode_into(std::uint8_t* out, const " << type << "& v) {\n";
    if (fs.empty()) o << "  (void)v;\n";
    for (const auto& f : fs) o << "  out = encode_into(out, v." << f.name << ");\n";
    o << "  return out;\n}\nbool get(Reader& r, " << type << "& v) {\n";
    if (fs.empty())
      o << "  (void)v;\n  return r.ok();\n";
    else {
      o << "  return ";
      for (std::size_t i = 0; i < fs.size(); ++i)
        o << (i ? " &&\n         " : "") << "get(r, v." << fs[i].name << ")";
      o << ";\n";
    }
    o << "}\n\n";
  };
  for (const auto& c : composites(def)) {
    // The generic codec of wire.h, instantiated here only.
    const std::string inner = composite_inner(c);
    const bool list = c.rfind("std::vector<", 0) == 0 || c.rfind("List<", 0) == 0;
    const std::string kind = list ? "list" : "optional";
    // A plain list of records that hold lists gives their lists an arena.
    const std::string decode =
        list && c.rfind("std::vector<", 0) == 0 && holds_lists(def, inner) ? "pooled_list" : kind;
    o << "template <> std::size_t wire_size<" << inner << ">(const " << c << "& v) { return wire_size_" << kind
      << "(v); }\ntemplate <> std::uint8_t* encode_into<" << inner << ">(std::uint8_t* out, const " << c
      << "& v) { return encode_" << kind << "_into(out, v); }\ntemplate <> bool get<" << inner << ">(Reader& r, "
      << c << "& v) { return get_" << decode << "(r, v); }\n";
  }
  o << "\n";
  for (const auto& r : def.records) fields(r.name, r.fields);
  for (const auto& f : def.functions)
    if (!f.pending) fields(f.name + "_args", f.args);
  o << "const FunctionInfo kFunctions[kFunctionCount] = {\n";
  for (const auto& f : def.functions)
    o << "    {\"" << f.name << "\", \"" << f.area << "\", CallKind::" << f.kind << ", Needs::" << f.needs
      << ", " << (f.no_error ? "true" : "false") << ", " << (f.pending ? "true" : "false") << ", "
      << args_min(def, f) << "},\n";
  o << "};\n\nconst FunctionInfo* function_info(std::uint32_t number) {\n"
    << "  return number >= 1 && number <= kFunctionCount ? &kFunctions[number - 1] : nullptr;\n}\n\n"
    << "}  // namespace api\n";
  return o.str();
}

std::string outcome(const Function& f) {
  std::string r = "api::" + f.name + "_result";
  return f.no_error ? r : "Outcome<" + r + ">";
}

std::string handlers_h(const Definition& def) {
  std::ostringstream o;
  o << kBanner << "// The handler of every declared function; each area defines its own.\n#pragma once\n\n"
    << "#include \"api/codec.h\"\n#include \"api/outcome.h\"\n#include \"api/stream_sink.h\"\n\n"
    << "namespace interop {\nclass Frame;\n}\n\nnamespace core_api::handlers {\n\n";
  for (const auto& f : def.functions) {
    if (f.pending) continue;
    if (f.kind == "stream")
      o << outcome(f) << " " << f.name << "(interop::Frame& frame, Sink sink);\n";
    else if (f.writes_reply)
      o << "// Writes the success frame into `reply`; after an error the caller clears it.\n"
        << "Outcome<void> " << f.name << "(interop::Frame& frame, api::" << f.name
        << "_args& args, api::Writer& reply);\n";
    else
      o << outcome(f) << " " << f.name << "(interop::Frame& frame, api::" << f.name << "_args& args);\n";
  }
  o << "\n}  // namespace core_api::handlers\n";
  return o.str();
}

std::string core_table_cc(const Definition& def) {
  std::ostringstream o;
  o << kBanner
    << "#include \"api/dispatch.h\"\n#include \"api/handlers.h\"\n\nnamespace core_api {\n\nnamespace {\n\n";
  for (const auto& f : def.functions) {
    if (f.pending) continue;
    std::string body = f.no_error && f.result.kind == Type::Kind::void_
                           ? "handlers::" + f.name + "(frame, args);\n    answer_empty(reply);"
                           : "answer(reply, handlers::" + f.name + "(frame, args));";
    // A stream's handler owns its sink from here: dropping it ends the stream.
    if (f.kind == "stream") body = "answer(reply, handlers::" + f.name + "(frame, Sink(frame, args.sink.port)));";
    if (f.writes_reply)
      body = "if (auto written = handlers::" + f.name +
             "(frame, args, reply); !written) {\n      reply.clear();\n      answer_error(reply, written.error());\n    }";
    o << "struct " << f.name << "_call final : Call {\n  api::" << f.name << "_args args;\n"
      << "  void run(interop::Frame& frame, api::Writer& reply) override {\n    " << body << "\n  }\n};\n"
      << "bool decode_" << f.name << "(api::Reader& r, std::unique_ptr<Call>& out) {\n"
      << "  auto call = std::make_unique<" << f.name << "_call>();\n"
      << "  if (!api::get(r, call->args)) return false;\n  out = std::move(call);\n  return true;\n}\n\n";
  }
  o << "}  // namespace\n\nconst Decoder kDecoders[api::kFunctionCount] = {\n";
  for (const auto& f : def.functions) o << "    " << (f.pending ? "nullptr" : "decode_" + f.name) << ",\n";
  o << "};\n\n}  // namespace core_api\n";
  return o.str();
}

std::string probe_cc(const Definition& def) {
  std::ostringstream o;
  o << kBanner
    << "#include \"api/probe.h\"\n\n#include <algorithm>\n#include <cstdlib>\n#include <functional>\n\nnamespace api::probe {\n\nnamespace {\n\n"
    << "template <class T>\nbool again(Reader& r) {\n  T first{};\n  if (!get(r, first)) return false;\n"
    << "  Writer w;\n  put(w, first);\n  Reader back(w.data(), w.size());\n  T second{};\n"
    << "  // The size counted beforehand is the size written, and the buffer is no larger.\n"
    << "  if (!w.ok() || w.size() != wire_size(first) || w.capacity() != w.size()) std::abort();\n"
    << "  if (!get(back, second) || back.remaining() != 0) std::abort();\n"
    << "  // The second value writes the same bytes. A value holding a NaN equals nothing, not\n"
    << "  // even itself, so only a value equal to itself must equal its round trip.\n"
    << "  Writer rewritten;\n  put(rewritten, second);\n"
    << "  if (rewritten.size() != w.size() || !std::equal(w.data(), w.data() + w.size(), rewritten.data())) std::abort();\n"
    << "  if (std::equal_to<T>{}(first, first) && !(first == second)) std::abort();\n"
    << "  return true;\n}\n\ntemplate <class T>\nbool read(Reader& r) {\n  T value{};\n  return get(r, "
       "value);\n}\n\n"
    << "}  // namespace\n\nconst char* const kRecordNames[kRecordCount] = {\n";
  for (const auto& r : def.records) o << "    \"" << r.name << "\",\n";
  o << "};\n\nbool round_trip(std::size_t record, Reader& r) {\n  switch (record) {\n";
  for (std::size_t i = 0; i < def.records.size(); ++i)
    o << "    case " << i << ": return again<" << def.records[i].name << ">(r);\n";
  o << "  }\n  return false;\n}\n\nbool decode_result(std::uint32_t fn, Reader& r) {\n  switch (fn) {\n";
  for (const auto& f : def.functions) {
    if (f.pending || f.result.kind == Type::Kind::void_) continue;
    o << "    case " << f.number << ": return read<" << f.name << "_result>(r);\n";
  }
  o << "  }\n  return r.ok();\n}\n\n}  // namespace api::probe\n";
  return o.str();
}

std::string calls_h(const Definition& def) {
  std::ostringstream o;
  o << kBanner << "// Typed calls of every declared function, over a loaded core library.\n#pragma once\n\n"
    << "#include <functional>\n\n#include \"api/client.h\"\n#include \"api/codec.h\"\n\nnamespace api::calls "
       "{\n\n";
  for (const auto& f : def.functions) {
    if (f.pending) continue;
    if (f.kind == "stream") {
      o << "// Opens the stream: `item` gets each item, then the end (end_of_stream) or a broken\n"
        << "// frame; `done` gets the call's answer. Answers the stream's port, for close_stream.\n"
        << "std::int64_t " << f.name << "(CoreClient& client, std::function<void(CallResult<"
        << cpp(*f.args[0].type.inner) << ">)> item, std::function<void(CallResult<void>)> done);\n";
      continue;
    }
    std::string params = "CoreClient& client";
    for (const auto& a : f.args) params += ", const " + cpp(a.type) + "& " + a.name;
    if (f.kind == "sync")
      o << "CallResult<" << f.name << "_result> " << f.name << "(" << params << ");\n";
    else
      o << "void " << f.name << "(" << params << ", std::function<void(CallResult<" << f.name
        << "_result>)> done);\n";
  }
  o << "\n}  // namespace api::calls\n";
  return o.str();
}

// Each declared function's types by its number, for code that handles every function
// alike (the client's in-process fake core).
std::string function_types_h(const Definition& def) {
  std::ostringstream o;
  o << kBanner << "// Each declared function's argument, result and stream item types by its number.\n"
    << "#pragma once\n\n#include \"api/codec.h\"\n\nnamespace api {\n\n"
    << "template <Fn F>\nstruct FunctionTypes;\n\n";
  for (const auto& f : def.functions) {
    if (f.pending) continue;
    o << "template <>\nstruct FunctionTypes<Fn::" << f.name << "> {\n  using args = " << f.name
      << "_args;\n  using result = " << f.name << "_result;\n";
    if (f.kind == "stream") o << "  using item = " << cpp(*f.args[0].type.inner) << ";\n";
    o << "  static constexpr bool has_error = " << (f.no_error ? "false" : "true") << ";\n};\n";
  }
  o << "\n}  // namespace api\n";
  return o.str();
}

std::string calls_cc(const Definition& def) {
  std::ostringstream o;
  o << kBanner << "#include \"api/calls.h\"\n\n#include \"api/reply.h\"\n\nnamespace api::calls {\n\n";
  for (const auto& f : def.functions) {
    if (f.pending) continue;
    std::string n = "static_cast<std::uint32_t>(Fn::" + f.name + ")";
    if (f.kind == "stream") {
      const std::string item = cpp(*f.args[0].type.inner);
      o << "std::int64_t " << f.name << "(CoreClient& client, std::function<void(CallResult<" << item
        << ">)> item, std::function<void(CallResult<void>)> done) {\n"
        << "  const std::int64_t port = client.open_stream([item = std::move(item)](Reader& r) {\n"
        << "    item(decode_reply<" << item << ">(r, false));\n  });\n"
        << "  auto request = client.request();\n  put(request, StreamSink{port});\n"
        << "  client.call_async(" << n
        << ", request, [&client, port, done = std::move(done)](Reader* r, CallError* failed) {\n"
        << "    if (failed) {\n      client.close_stream(port);  // the core never saw the call\n"
        << "      return done(result::unexpected(std::move(*failed)));\n    }\n"
        << "    done(decode_reply<void>(*r, true));\n  });\n  return port;\n}\n\n";
      continue;
    }
    std::string params = "CoreClient& client";
    for (const auto& a : f.args) params += ", const " + cpp(a.type) + "& " + a.name;
    // One block as large as the request, then the arguments written into it.
    std::string encode;
    if (!f.args.empty()) {
      std::string sizes, total;
      for (std::size_t i = 0; i < f.args.size(); ++i) {
        const std::string var = "size" + std::to_string(i);
        sizes += (i ? ", " : "  const std::size_t ") + var + " = wire_size(" + f.args[i].name + ")";
        total += (i ? " + " : "") + var;
      }
      encode = sizes + ";\n  request.reserve(" + total + ");\n";
      for (std::size_t i = 0; i < f.args.size(); ++i)
        encode += "  put_sized(request, " + f.args[i].name + ", size" + std::to_string(i) + ");\n";
    }
    const char* err = f.no_error ? "false" : "true";
    if (f.kind == "sync") {
      o << "CallResult<" << f.name << "_result> " << f.name << "(" << params << ") {\n"
        << "  auto request = client.request();\n"
        << encode << "  return client.call_sync(" << n << ", request, SyncReply<" << f.name << "_result>{"
        << err << "});\n}\n\n";
    } else {
      o << "void " << f.name << "(" << params << ", std::function<void(CallResult<" << f.name
        << "_result>)> done) {\n  auto request = client.request();\n"
        << encode << "  client.call_async(" << n << ", request, AsyncReply<" << f.name
        << "_result>{std::move(done), " << err << "});\n}\n\n";
    }
  }
  o << "}  // namespace api::calls\n";
  return o.str();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) die("usage: make_api DEFINITION OUTPUT_DIR");
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) die(std::string("cannot read ") + argv[1]);
  std::stringstream text;
  text << in.rdbuf();
  Definition def = parse(text.str());
  for (const auto& r : def.records)
    for (const auto& f : r.fields) check_type(def, f.type, r.name + "." + f.name);
  for (const auto& f : def.functions) {
    for (const auto& a : f.args) check_type(def, a.type, f.name + "." + a.name);
    if (!f.pending) check_type(def, f.result, f.name);
    // A stream takes its sink alone and answers nothing but its gates' errors.
    if (f.kind == "stream" && !f.pending &&
        (f.args.size() != 1 || f.args[0].name != "sink" || f.args[0].type.kind != Type::Kind::sink ||
         f.result.kind != Type::Kind::void_))
      die(f.name + ": a stream takes (sink: sink T) and answers void");
    for (const auto& a : f.args)
      if (a.type.kind == Type::Kind::sink && f.kind != "stream") die(f.name + ": only streams take a sink");
    if (f.writes_reply && (f.kind == "stream" || f.pending || f.result.kind == Type::Kind::void_))
      die(f.name + ": only a call with a result writes its reply");
  }
  std::set<std::string> pooled;
  for (const auto& r : def.records)
    if (r.pooled) mark_pooled(def, r.name, pooled);
  const std::uint32_t hash = fnv1a(canonical(def));
  std::filesystem::path out = argv[2];
  write_if_changed(out / "api/records.h", records_h(def));
  write_if_changed(out / "api/functions.h", functions_h(def, hash));
  write_if_changed(out / "api/codec.h", codec_h(def));
  write_if_changed(out / "codec.cc", codec_cc(def));
  write_if_changed(out / "api/handlers.h", handlers_h(def));
  write_if_changed(out / "core_table.cc", core_table_cc(def));
  write_if_changed(out / "api/calls.h", calls_h(def));
  write_if_changed(out / "probe.cc", probe_cc(def));
  write_if_changed(out / "api/probe_count.h",
                   "// Generated by make_api; do not edit.\n#pragma once\n#include <cstddef>\n"
                   "namespace api::probe {\ninline constexpr std::size_t kRecordCount = " +
                       std::to_string(def.records.size()) + ";\n}\n");
  write_if_changed(out / "calls.cc", calls_cc(def));
  write_if_changed(out / "api/function_types.h", function_types_h(def));
  return 0;
}
