/*
 * Turns a process's arguments into a program name, switches and plain arguments, and writes them
 * back as one string. The order lives in argv_: slot 0 is the program, switches fill the slots up
 * to begin_args_, and plain arguments follow, while switches_ answers lookups by name. Text given
 * to FromString is split first and then, like argc/argv input, sorted by InitFromArgv with the
 * help of ParseSwitch. One process-wide instance is kept behind a mutex.
 */
#include "base/process/command_line.h"

#include <memory>
#include <mutex>

#include "base/strings/string_util.h"

namespace base {

namespace {

// Doubles as the prefix put before a switch's name when it is stored or written out.
constexpr char kSwitchTerminator[] = "--";
constexpr char kSwitchValueSeparator = '=';

std::mutex g_current_lock;
// Guarded by `g_current_lock` for Init and Reset; read freely once set, as the kit's
// callers do after start-up.
CommandLine* g_current = nullptr;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v'; }

// Quoted when the argument holds anything that the reader would split at or interpret;
// an empty argument is written as "" so it is not lost.
bool NeedsQuotes(StringPiece arg) {
  if (arg.empty()) return true;
  for (char c : arg) {
    if (IsBlank(c) || c == '"' || c == '\\') return true;
  }
  return false;
}

// Inverse of the splitting in SplitArguments: a\"b is written as "a\\\"b", and a trailing
// backslash, as in a b\, gives "a b\\" so that it can't escape the closing quote.
std::string QuoteForCommandLine(StringPiece arg) {
  if (!NeedsQuotes(arg)) return std::string(arg);
  std::string out = "\"";
  // Backslashes are counted, not copied, because how many to write depends on the character that
  // ends the run.
  size_t backslashes = 0;
  for (char c : arg) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    if (c == '"') {
      // Backslashes before a quote are doubled, and the quote itself gets one more.
      out.append(backslashes * 2 + 1, '\\');
    } else {
      out.append(backslashes, '\\');
    }
    backslashes = 0;
    out.push_back(c);
  }
  // Before the closing quote the run is doubled too.
  out.append(backslashes * 2, '\\');
  out.push_back('"');
  return out;
}

// Splits the text after the program by the Windows C runtime's rules.
std::vector<std::string> SplitArguments(StringPiece text) {
  std::vector<std::string> args;
  size_t pos = 0;
  while (true) {
    while (pos < text.size() && IsBlank(text[pos])) ++pos;
    if (pos >= text.size()) break;
    std::string arg;
    bool in_quotes = false;
    // Quotes may open in the middle of an argument, so --v="a b" stays one piece; an unclosed
    // quote runs to the end of the text.
    while (pos < text.size() && (in_quotes || !IsBlank(text[pos]))) {
      char c = text[pos];
      if (c == '\\') {
        size_t run = 0;
        while (pos < text.size() && text[pos] == '\\') {
          ++run;
          ++pos;
        }
        if (pos < text.size() && text[pos] == '"') {
          // Three backslashes and a quote give one backslash and a literal quote. Two give one
          // backslash and leave the quote unread, so the next turn treats it as a delimiter.
          arg.append(run / 2, '\\');
          if (run % 2 == 1) {
            arg.push_back('"');
            ++pos;
          }
        } else {
          arg.append(run, '\\');
        }
        continue;
      }
      if (c == '"') {
        if (in_quotes && pos + 1 < text.size() && text[pos + 1] == '"') {
          // "" inside quotes stands for one quote character.
          arg.push_back('"');
          pos += 2;
          continue;
        }
        in_quotes = !in_quotes;
        ++pos;
        continue;
      }
      arg.push_back(c);
      ++pos;
    }
    // Pushed even when empty: a pair of quotes standing alone is an empty argument.
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace

CommandLine::CommandLine(NoProgram) : argv_(1) {}

CommandLine::CommandLine(const FilePath& program) : argv_(1) { SetProgram(program); }

CommandLine::CommandLine(int argc, const char* const* argv) : argv_(1) {
  StringVector args;
  // A null entry becomes an empty string, so the later arguments keep their positions.
  for (int i = 0; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  InitFromArgv(args);
}

CommandLine::CommandLine(const StringVector& argv) : argv_(1) { InitFromArgv(argv); }

CommandLine CommandLine::FromString(StringPiece command_line) {
  StringPiece text = TrimWhitespaceASCII(command_line, TRIM_ALL);
  StringVector argv;
  size_t pos = 0;
  std::string program;
  if (!text.empty() && text[0] == '"') {
    // The program's closing quote is simply the next one, with no backslash escapes. For "my app"
    // -v it is found at 7, the name is the 6 characters from 1, and splitting resumes at 8.
    // Without a closing quote the whole rest is the name.
    size_t close = text.find('"', 1);
    program = std::string(text.substr(1, close == StringPiece::npos ? StringPiece::npos
                                                                    : close - 1));
    pos = close == StringPiece::npos ? text.size() : close + 1;
  } else {
    while (pos < text.size() && !IsBlank(text[pos])) ++pos;
    program = std::string(text.substr(0, pos));
  }
  argv.push_back(program);
  for (std::string& arg : SplitArguments(text.substr(pos))) argv.push_back(std::move(arg));
  return CommandLine(argv);
}

// Must not be passed argv_ itself, which is reset before the input is read. Switches move ahead of
// plain arguments: prog a -x b is stored as prog --x a b.
void CommandLine::InitFromArgv(const StringVector& argv) {
  argv_ = StringVector(1);
  begin_args_ = 1;
  switches_.clear();
  if (argv.empty()) return;
  argv_[0] = argv[0];
  bool parse_switches = true;
  for (size_t i = 1; i < argv.size(); ++i) {
    const StringType& arg = argv[i];
    // The first terminator is dropped; a later one is kept as a plain argument.
    if (parse_switches && arg == kSwitchTerminator) {
      parse_switches = false;
      continue;
    }
    std::string name;
    StringType value;
    if (parse_switches && ParseSwitch(arg, &name, &value)) {
      AppendSwitchNative(name, value);
    } else {
      AppendArg(arg);
    }
  }
}

// The outputs count only when this returns true. The first = splits, so --a=b=c gives a and b=c; a
// bare - or -- and a nameless --=x are not switches.
bool CommandLine::ParseSwitch(const StringType& arg, std::string* name, StringType* value) {
  size_t prefix = 0;
  if (arg.compare(0, 2, "--") == 0) {
    prefix = 2;
  } else if (arg.compare(0, 1, "-") == 0) {
    prefix = 1;
  } else {
    return false;
  }
  if (arg.size() == prefix) return false;
  size_t equals = arg.find(kSwitchValueSeparator, prefix);
  *name = arg.substr(prefix, equals == StringType::npos ? StringType::npos : equals - prefix);
  if (name->empty()) return false;
  *value = equals == StringType::npos ? StringType() : arg.substr(equals + 1);
  return true;
}

bool CommandLine::Init(int argc, const char* const* argv) {
  std::lock_guard<std::mutex> hold(g_current_lock);
  // Also refuses when ForCurrentProcess has already created an empty line.
  if (g_current) return false;
  g_current = new CommandLine(argc, argv);
  return true;
}

void CommandLine::Reset() {
  std::lock_guard<std::mutex> hold(g_current_lock);
  // Pointers handed out earlier by ForCurrentProcess dangle after this.
  delete g_current;
  g_current = nullptr;
}

// The lock covers the lookup and creation, not the caller's later use of the object.
CommandLine* CommandLine::ForCurrentProcess() {
  std::lock_guard<std::mutex> hold(g_current_lock);
  // Callers ask before Init only in tests; an empty line is the safe answer there.
  if (!g_current) g_current = new CommandLine(NO_PROGRAM);
  return g_current;
}

bool CommandLine::InitializedForCurrentProcess() {
  std::lock_guard<std::mutex> hold(g_current_lock);
  return g_current != nullptr;
}

FilePath CommandLine::GetProgram() const { return FilePath(argv_[0]); }

void CommandLine::SetProgram(const FilePath& program) {
  argv_[0] = std::string(TrimWhitespaceASCII(program.value(), TRIM_ALL));
}

bool CommandLine::HasSwitch(StringPiece name) const {
  return switches_.find(std::string(name)) != switches_.end();
}

// An absent switch and one without a value both give an empty string; HasSwitch tells them apart.
CommandLine::StringType CommandLine::GetSwitchValueNative(StringPiece name) const {
  auto it = switches_.find(std::string(name));
  return it == switches_.end() ? StringType() : it->second;
}

std::string CommandLine::GetSwitchValueASCII(StringPiece name) const {
  StringType value = GetSwitchValueNative(name);
  // A value with non-ASCII characters reads as empty, not as an error.
  return IsStringASCII(value) ? value : std::string();
}

FilePath CommandLine::GetSwitchValuePath(StringPiece name) const {
  return FilePath(GetSwitchValueNative(name));
}

void CommandLine::AppendSwitch(StringPiece name) { AppendSwitchNative(name, StringPiece()); }

// The name comes without dashes, and an empty value leaves out the = sign. With prog x stored,
// adding v and 1 gives prog --v=1 x and moves begin_args_ from 1 to 2. A repeated switch stays in
// argv_ twice.
void CommandLine::AppendSwitchNative(StringPiece name, StringPiece value) {
  std::string key(name);
  StringType combined = kSwitchTerminator + key;
  if (!value.empty()) {
    combined.push_back(kSwitchValueSeparator);
    combined.append(value);
  }
  // A switch given twice keeps its last value, as the reader of the line would.
  switches_[key] = StringType(value);
  argv_.insert(argv_.begin() + static_cast<std::ptrdiff_t>(begin_args_), combined);
  ++begin_args_;
}

void CommandLine::AppendSwitchASCII(StringPiece name, StringPiece value) {
  AppendSwitchNative(name, value);
}

void CommandLine::AppendSwitchPath(StringPiece name, const FilePath& path) {
  AppendSwitchNative(name, path.value());
}

// Not parsed, so text such as --x stays a plain argument here.
void CommandLine::AppendArg(StringPiece arg) { argv_.emplace_back(arg); }

CommandLine::StringVector CommandLine::GetArgs() const {
  return StringVector(argv_.begin() + static_cast<std::ptrdiff_t>(begin_args_), argv_.end());
}

// A switch v with value a b and an argument -x come out as --v="a b" -- -x. One terminator is
// enough, since InitFromArgv parses no switches after it.
CommandLine::StringType CommandLine::GetArgumentsString() const {
  StringType out;
  bool terminator_written = false;
  for (size_t i = 1; i < argv_.size(); ++i) {
    std::string name;
    StringType value;
    StringType piece;
    if (i < begin_args_ && ParseSwitch(argv_[i], &name, &value)) {
      // The switch keeps its unquoted "--name=" so readers find it; only the value is quoted.
      piece = kSwitchTerminator + name;
      if (!value.empty()) piece += kSwitchValueSeparator + QuoteForCommandLine(value);
    } else {
      // An argument that looks like a switch must come after "--" to stay an argument.
      if (i >= begin_args_ && !terminator_written) {
        StringType dummy_value;
        if (ParseSwitch(argv_[i], &name, &dummy_value) || argv_[i] == kSwitchTerminator) {
          if (!out.empty()) out.push_back(' ');
          out += kSwitchTerminator;
          terminator_written = true;
        }
      }
      piece = QuoteForCommandLine(argv_[i]);
    }
    if (!out.empty()) out.push_back(' ');
    out += piece;
  }
  return out;
}

CommandLine::StringType CommandLine::GetCommandLineString() const {
  // An empty program is written as a pair of quotes, so the first argument isn't read back as the
  // program.
  StringType out = QuoteForCommandLine(argv_[0]);
  StringType args = GetArgumentsString();
  if (!args.empty()) out += " " + args;
  return out;
}

}  // namespace base
