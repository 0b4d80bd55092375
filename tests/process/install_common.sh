# shellcheck shell=bash
# Shared by the installer's process tests: the bytes the start batch files
# must have. Source after harness.sh.

# install_bat_bytes FOLDER EXE ARGS: a start batch file as the installer
# writes it (CR LF lines, the 0x1A byte after the text), for plain paths.
install_bat_bytes() {
  printf '@echo off\r\ncd /d %s\r\nstart "MERVA" %s %s\r\nexit\r\n\032' "$1" "$2" "$3"
}

# install_expect_file DESCRIPTION FILE BYTES: the file holds exactly BYTES.
install_expect_file() {
  local want; want=$(printf '%s' "$3" | od -An -c)
  local got; got=$(od -An -c <"$2" 2>/dev/null || echo "(no file $2)")
  pt_expect_eq "$1" "$want" "$got"
}

# install_menu_pid MODE FOLDER: the process id of a running installed copy
# (MENU\EXE\merva.exe) in that work mode whose working folder is FOLDER.
install_menu_pid() {
  local p
  for p in $(pgrep -f -- "MENU\\\\EXE\\\\merva\\.exe mode=$1"); do
    [[ $(readlink "/proc/$p/cwd") == "$2" ]] && { echo "$p"; return 0; }
  done
  return 1
}
