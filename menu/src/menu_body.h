// The menu shell's screens: the message box, the menu box and the menu loop.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "rt/seam.h"
#include "rt/value.h"

namespace merva {

// Shows a message box of text lines centred on the screen with a shadow and
// no frame; returns its position {row, column, width}, or NIL without lines.
rt::Value opmessage(const rt::Value& lines, const rt::Value& colours = {}, const rt::Value& position = {},
                    const rt::Value& alignment = {}, const rt::Value& fit = {});

}  // namespace merva

namespace merva {

// The menu box's settings, in the order FMENU takes them.
struct MenuBoxOptions {
    std::optional<std::string> title;  // absent: "Меню"
    std::string footer;
    rt::Value items;           // an array of texts, or one text
    rt::Value hotkeys, flags;  // per item: its hotkey, whether it may be chosen
    long long start = 1;       // the item first highlighted
    int margin = 1;            // blank columns inside the frame
    int indent = 0;            // columns before each item
    rt::Value coords, frame, colours;
    bool shadow = true;
    bool bar = true;  // the scroll bar
};
// The menu box: a framed, centred pick list with a hotkey column, shadow and
// scroll bar; the chosen item's number, 0 when left.
int menu_box(const MenuBoxOptions& o);
// The menu box as the menu loop and FMENU by name show it: a seam, so that
// a test of the loop answers in the box's place.
extern rt::Seam<int(const MenuBoxOptions&)> fmenu;
// FMENU's arguments (title, footer, items, hotkeys, enabled flags, start
// item, margin, item indent, coordinates, frame, colours, shadow, scroll
// bar) read into the options above; a mistyped one takes the default.
MenuBoxOptions menu_box_options(const rt::Args& args);
// The menu box's key handler, called by the list chooser as "fmenuKeys".
int fmenukeys(int mode, int item, int row);
// The window row the highlighted item stood on when the handler last ran.
int menu_winrow();
void set_menu_winrow(int row);

// One entry of a menu file.
struct MenuEntry {
    std::string title;
    std::string hotkey;    // "" or one character
    std::string commands;  // each line trimmed and followed by CR LF
    bool enabled = true;
};
// The entries of a menu file read from an open handle; a first entry without
// commands is not among them but is the menu's title.
struct MenuFile {
    std::deque<MenuEntry> entries;  // grows without moving the entries read so far
    bool has_title = false;
    std::string title;
};
MenuFile read_menu(int handle);

// The menu loop: finds and shows menu files and runs the chosen entries
// until the user leaves. NIL arguments take "merva.mnu", no folder, "Меню".
void navigation(const rt::Value& file = {}, const rt::Value& folder = {}, const rt::Value& title = {});
// The hint line on the bottom row.
void draw_hint_line();

}  // namespace merva
