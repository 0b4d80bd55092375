// The installer: the menu program installed beside a suite, and the search
// for the suite's folder on the local drives.
#pragma once

#include <string>
#include <string_view>

#include "rt/value.h"

namespace merva {

// The folder of a suite named by an executable's folder: the folder up to and
// including the last folder named "MERVA" (in any case), without the "\"
// after it; "" when there is none ("C:\XMERVA\" names none).
// "C:\SUITE\MERVA\NEW\" gives "C:\SUITE\MERVA".
std::string merva_folder_of(std::string_view exe_folder);

// A folder and a name inside it, joined by one "\" ("R:\" and "MENU" give
// "R:\MENU").
std::string join_path(std::string_view folder, std::string_view name);

// The files the installer writes, as the text handed to MEMOWRIT (which adds
// the 0x1A byte): CR LF lines, code page 866, paths quoted for cmd.exe. The
// first menu's folder change is quoted. In the start files (which lie in
// the installation folder's MENU) a path with letters beyond ASCII inside
// the installation folder is named from the file's own folder ("%~dp0"), so
// that cmd reads it alike under any OEM code page; any such letters left
// come after a "chcp 866 >nul" line.
std::string first_menu_text(std::string_view install_folder);
std::string mmenu_bat(std::string_view menu_folder, std::string_view installed_exe, std::string_view install_folder);
std::string install_bat(std::string_view install_folder, std::string_view menu_folder, std::string_view installed_exe);
std::string upgrade_bat(std::string_view install_folder, std::string_view installed_exe);

// INSTALL_MENU(installation folder, menu folder).
void install_menu(const rt::Value& install_folder, const rt::Value& menu_folder);
// SEARCHMAIN(hint): the suite folder found on the drives C to Z, or the hint,
// or "".
std::string searchmain(const rt::Value& hint = {});
// CHECKMAIN(folder): whether the folder's NEW_KVAD\BASE\param.dbf is a
// non-empty file last accessed in the current year.
bool checkmain(const rt::Value& folder);

}  // namespace merva
