// Tables: work areas and the default driver.
#pragma once

#include <string>

namespace rt::rdd {

std::string default_driver();
std::string default_driver(std::string name);  // returns the old one
int current_area();
int select_area(int area);  // returns the old one
void close_all();

// The network-error flag that refused shared opens and appends raise.
bool neterr();
bool neterr(bool on);  // returns the old value

// What a work area holds; an area without a table answers "" and 0.
struct AreaInfo {
    std::string alias;
    long recno = 0;
    std::string filter;
    std::string relation;
    int order = 0;
    std::string key;
};
AreaInfo area_info(int area);

}  // namespace rt::rdd
