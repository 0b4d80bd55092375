// Field-entry screens: READMODAL, the registry of the active and the last
// field list, and the message line (GetMssgLine) a screen hands to its
// reader. The list itself is an object of the class HBGetList, made through
// the class function HBGETLIST found by name.
#pragma once

#include <memory>
#include <string>

#include "rt/value.h"

namespace rt::screens {

// The list of the running field-entry screen (NIL when none runs), and the
// last list (the one UPDATED() and READUPDATED() ask when none runs).
const Value& getlist_active();
const Value& getlist_last();
// Makes a list the active one: the old one's LHASFOCUS is cleared, the new
// one's set. Returns the old active list.
Value getlist_set_active(const Value& list);
Value getlist_set_last(const Value& list);  // returns the old last list
// What GETACTIVE and READVAR keep while no screen runs (READMODAL puts them
// back when it ends).
Value& own_active_ref();
Value& own_var_ref();
// __SETFORMAT: keeps a block as the screen format (any other value clears
// it), hands it to a running field-entry screen, and returns the one held.
Value setformat(const Value& block = {});
// No active or last list, nothing kept (tests).
void getlist_reset();

// What READMODAL takes after its list: the field to start on (0: the first
// one that may be entered), the menu a reader may hand on, and the message
// line's row, columns and colour.
struct ReadOptions {
    int start = 0;
    Value menu, msg_row, msg_left, msg_right, msg_colour;
};
// READMODAL: runs a field-entry screen over the list of fields; whether a
// variable was changed. A start outside the list raises a bound error (1132).
Value readmodal(const Value& list, const ReadOptions& opt = {});
// GETACTIVE(): the active field (the running screen's, else the one kept).
Value getactive();
// Ends the running field-entry screen (READKILL(.T.)); nothing without one.
void kill_read();

// The message line of a field-entry screen. Active only when a row and both
// columns were given; then the screen under it is saved and the line cleared
// on creation, and ERASE puts the saved screen back. Messages: SHOW(field),
// ERASE, AMSG (the ten-element description the WHEN and VALID blocks get),
// ACTIVE, ROW, LEFT, RIGHT, COLOR.
class MessageLine final : public Object, public std::enable_shared_from_this<MessageLine> {
public:
    MessageLine(const Value& row, const Value& left, const Value& right, const Value& color);
    std::string class_name() const override { return "GETMSSGLINE"; }
    Value send(std::string_view msg, Args& args) override;

    bool active() const { return active_; }
    // {active, row, left, right, colour, NIL x5}.
    Value description() const;
    // Writes the field's message text (its MESSAGE) on an active line.
    void show(const Value& field);
    // Restores the screen under an active line.
    void erase();

private:
    bool active_ = false;
    int row_ = 0, left_ = 0, right_ = 0;
    std::string color_;
    std::string saved_;
};

// The scoreboard's national texts (NATIONMSG): 7 the insert mark, 8 its
// blank, 9 the bad-date message, in the selected language; "" for others.
std::string nationmsg(int n);

}  // namespace rt::screens
