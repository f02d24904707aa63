// PlayerProfileStats: the statistics of a profile, under "stats" of the player node, one entry per
// statistic name: a counted statistic is an integer, a favourite one a list of {name = text, count = n}
// from [1]. The statistics manager is their caller.
#pragma once

#include <cstdint>
#include <string>

namespace QV {
class CDataObject;
}

// stats.<name> read as an integer, 0 when it does not exist (nothing is made).
std::int32_t PlayerProfile_GetStatValue(QV::CDataObject& playerNode, const std::string& name);
void PlayerProfile_SetStatValue(QV::CDataObject& playerNode, const std::string& name, std::int32_t value);
// Counts one more use of the text in the favourite list stats.<name>: the first node equal to the text
// (depth first through the list) has its parent's "count" raised by 1, which is returned; without one a
// new element {name = text, count = 1} is appended and 1 returned. An entry of the name that exists and
// is no table (a counted value an older profile left) is neither changed nor counted: 0, logged.
std::int32_t PlayerProfile_AddStatText(QV::CDataObject& playerNode, const std::string& name, const std::string& text);
// stats.<name> (made when absent).
QV::CDataObject& PlayerProfile_GetStatSection(QV::CDataObject& playerNode, const std::string& name);
