// IPedBindTarget: what a ped type's records ask of one pedestrian when it is built (the pedestrian lives
// above this library and implements it): the prop it carries under a name.
//
// Threads: the thread that builds the peds.
#pragma once

#include <cstdint>

class IPedBindTarget {
public:
    virtual ~IPedBindTarget() = default;
    // The pedestrian's prop whose upper-cased name has this CRC-32, or null.
    virtual const void* FindPropByNameCrc(std::uint32_t nameCrc) const = 0;
};

// The props of one mode item's filter for one pedestrian: what "NeededProp" and "NotNeededProp" name among
// its props (null for none, or for a name the filter leaves empty).
struct PedModeItemProps {
    const void* needed = nullptr;
    const void* notNeeded = nullptr;
};
