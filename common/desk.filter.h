// The filter dialog and the value editor: SETFILTER asks for the values of a
// filter template's placeholders and narrows the current work area's filter
// with them; VALEDIT edits one value or an array of values in entry fields
// at given places; SET_FILT sets or clears a work area's filter.
#pragma once

#include <string>

#include "rt/value.h"

namespace merva {

// SETFILTER(box colour, field colour, labels, defaults, template) -> NIL.
// Reads and writes the host's publics FLAG_FUNC (re-entry guard) and AVAL.
rt::Value setfilter(const rt::Args& args);
// SET_FILT(filter text, work area): an empty or missing text clears.
void set_filt(const rt::Value& filter, const rt::Value& area = {});
// VALEDIT(rows, columns, value, pictures, colours, valid, when) -> the
// edited value, or the caller's array with its elements replaced.
rt::Value valedit(const rt::Args& args);

// The template with every placeholder "aVal[<n>]" of a value replaced by
// that value written as a literal, in one pass over the template, so that
// nothing a value holds is read as a placeholder or as expression code.
std::string fill_placeholders(const std::string& tmpl, const rt::Value& values);

}  // namespace merva
