// CPowerupGroupInclusion: one inclusion entry of a powerup group, the block of a "CATEGORY_INCLUSION" or
// "POWERUP_INCLUSION" element: the name of a category or of a powerup type, and the entry's weight in the
// group's random pick.
//
// Every store of Name or Weighting runs the change step: a weighting of 0 becomes 1 (so naming an entry
// whose weighting was never set gives it 1, and a negative weighting stays), and the key name is rebuilt
// from Name, widened and upper-cased, for the group's look-ups (its messages quote Name). The clear
// operations set Weighting to 0 and leave Name as it is, without the change step.
//
// The group reader makes one temporary block per element and keeps copies (a copy keeps the values and
// leaves the class registration alone).
//
// Threads: the loading thread.
#pragma once

#include <string>

#include "game/tuning/CParameterObject.h"

class CPowerupGroupInclusion : public CParameterObject {
public:
    static constexpr const char* kClassName = "CPowerupGroupInclusion";

    CPowerupGroupInclusion();
    CPowerupGroupInclusion(const CPowerupGroupInclusion& other) = default;
    CPowerupGroupInclusion& operator=(const CPowerupGroupInclusion& other) = default;
    static const PropertyClassInfo kClassInfo;

    std::string Name;  // a category name or a powerup type name
    float Weighting{};

    // Derived by the change step: Name widened and upper-cased.
    std::u16string KeyName;

protected:
    void OnChanged() override;
};
