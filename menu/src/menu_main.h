// The program's entry: run settings, start-up and dispatch by work mode.
#pragma once

#include <string>
#include <vector>

namespace merva {

// The program's entry point: sets up, dispatches by work mode, restores the console.
void main_program();

// Reads the command-line keys (menu=, cfg=, mode=, mpath=, ipath=, tpath=,
// title=) into the run settings' public variables.
void read_command_line(const std::vector<std::string>& args);
// Settles TEMPPATH, CFGFILE, MENUPATH, INSTPATH and MENUTITLE.
void settle_temppath();
void settle_paths();

}  // namespace merva
