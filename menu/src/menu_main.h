// The program's entry: run settings, start-up and dispatch by work mode.
#pragma once

#include <string>
#include <vector>

#include "rt/seam.h"
#include "rt/value.h"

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

// The program's steps, one or two per work mode: the entry runs each through
// its seam (and so do INSTALL_MENU, UPGRADE_MENU and NAVIGATION by name),
// and a test of the start puts stand-ins in their place.
namespace merva::step {

// install_menu(installation folder, menu folder)
extern rt::Seam<void(const rt::Value&, const rt::Value&)> install;
// upgrade_menu()
extern rt::Seam<rt::Value()> upgrade;
// navigation(menu file, menu folder, title)
extern rt::Seam<void(const rt::Value&, const rt::Value&, const rt::Value&)> navigation;

}  // namespace merva::step
