// Quoting of words for cmd.exe: the paths and arguments that the program
// writes into batch files and command lines.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace merva {

// Where the quoted word is read by cmd.exe. In a batch file "%" is written
// as "%%"; on a command line given to "cmd /c" a doubled "%" stays doubled,
// so there a "%" is kept from expansion by a caret.
enum class CmdContext { batch_file, command_line };

// One word (a path, a program, an argument) so that cmd.exe runs what it
// names and nothing else, and the started program's argument parser reads
// the text back unchanged.
// - A word without blanks, tabs, "&", "|", "<", ">", "^", "(", ")", "%" or
//   double quotes is written as it is (so "mode=1" stays readable).
// - Otherwise it is enclosed in double quotes, inside which cmd.exe takes
//   those characters literally; backslashes before the closing quote are
//   doubled so that the quote still closes the word for the program.
// - A word holding a double quote cannot be put inside double quotes for
//   cmd.exe: it is written with the program's escapes (\") and every
//   character that cmd.exe treats specially, the quotes included, gets a
//   caret before it. A "%" on a command line takes the same form.
// - CR, LF and NUL would end or cut the line: each becomes a blank.
// - An empty word is written as "".
std::string cmd_quote(std::string_view word, CmdContext where = CmdContext::batch_file);

// A batch text (code page 866) that cmd.exe reads alike whatever the
// system's OEM code page: cmd decodes a batch file's bytes in the OEM code
// page (Wine's cmd always, Windows' in the console's), so each run of
// letters beyond ASCII becomes a reference to an environment variable
// ("%MERVA_U1%", equal runs sharing one), and the caller sets the variables
// to the letters before the batch runs. cmd expands them before it parses
// the line, and the letters hold no character it treats specially, so the
// line means what it said. Names that only have to match each other inside
// the batch keep their bytes: label lines, goto and "call :" targets,
// "%name%" references, "%%x" loop variables and the names that set and
// "if defined" give.
struct AsciiBatch {
    std::string text;
    std::vector<std::pair<std::string, std::string>> vars;  // name, letters (code page 866)
};
AsciiBatch batch_in_ascii(std::string_view text);

}  // namespace merva
