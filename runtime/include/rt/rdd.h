// Tables: work areas and the default driver.
#pragma once

#include <string>

namespace rt::rdd {

std::string default_driver();
std::string default_driver(std::string name);  // returns the old one
int current_area();
int select_area(int area);  // returns the old one
void close_all();

}  // namespace rt::rdd
