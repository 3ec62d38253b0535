// A program and its arguments, with switches in the kit's form: two dashes, the name, an
// equals sign and the value ("--channel_id=1234.0.77\99"). The text form follows the
// Windows rules, because the plug-ins hand a command line text to the service launch and
// the channel id holds a backslash: an argument with a blank, a double quote or a backslash
// is written in double quotes, a double quote inside as \", and backslashes are doubled only
// before a double quote or the closing quote.
#ifndef BASE_PROCESS_COMMAND_LINE_H_
#define BASE_PROCESS_COMMAND_LINE_H_

#include <map>
#include <string>
#include <vector>

#include "base/files/file_path.h"
#include "base/strings/string_piece.h"

namespace base {

class CommandLine {
 public:
  using StringType = std::string;
  using StringVector = std::vector<StringType>;
  using SwitchMap = std::map<std::string, StringType>;

  enum NoProgram { NO_PROGRAM };

  explicit CommandLine(NoProgram);
  explicit CommandLine(const FilePath& program);
  CommandLine(int argc, const char* const* argv);
  explicit CommandLine(const StringVector& argv);

  // Parses a command line text by the Windows rules: the program ends at the first blank
  // or, when it starts with a double quote, at the next double quote (backslashes in it are
  // plain characters, as they are in a Windows path).
  static CommandLine FromString(StringPiece command_line);

  // The process's own command line. Init keeps the first call; later calls return false.
  static bool Init(int argc, const char* const* argv);
  static void Reset();
  static CommandLine* ForCurrentProcess();
  static bool InitializedForCurrentProcess();

  FilePath GetProgram() const;
  void SetProgram(const FilePath& program);

  bool HasSwitch(StringPiece name) const;
  // The value as it stands, or empty when the switch is absent.
  StringType GetSwitchValueNative(StringPiece name) const;
  // The value when it is all ASCII, empty otherwise (so a value in another encoding can
  // never pass for a valid one).
  std::string GetSwitchValueASCII(StringPiece name) const;
  FilePath GetSwitchValuePath(StringPiece name) const;
  const SwitchMap& GetSwitches() const { return switches_; }

  void AppendSwitch(StringPiece name);
  void AppendSwitchNative(StringPiece name, StringPiece value);
  void AppendSwitchASCII(StringPiece name, StringPiece value);
  void AppendSwitchPath(StringPiece name, const FilePath& path);
  void AppendArg(StringPiece arg);

  // Arguments that are not switches, in order; everything after a lone "--" counts here.
  StringVector GetArgs() const;
  // The program, the switches and the arguments in their order, for exec.
  const StringVector& argv() const { return argv_; }

  // The whole line as text, quoted by the rules above.
  StringType GetCommandLineString() const;
  // The same without the program.
  StringType GetArgumentsString() const;

 private:
  void InitFromArgv(const StringVector& argv);
  // Splits "--name=value" / "-name=value"; false for an argument that is no switch.
  static bool ParseSwitch(const StringType& arg, std::string* name, StringType* value);

  // argv_[0] is the program; switches come before `begin_args_`, arguments from there on.
  StringVector argv_;
  size_t begin_args_ = 1;
  SwitchMap switches_;
};

}  // namespace base

#endif  // BASE_PROCESS_COMMAND_LINE_H_
