// TRANSFORM: a value laid out by a picture, and the template letters of a
// picture. The field object (rt/get.h) edits through the same pictures.
#pragma once

#include <string>

#include "rt/value.h"

namespace rt {
// TRANSFORM: a value laid out by a picture.
std::string transform(const Value& v, const Value& picture);
// A picture template letter that takes a character of the value; the others
// are shown as they stand.
bool template_slot(char c);
}  // namespace rt
