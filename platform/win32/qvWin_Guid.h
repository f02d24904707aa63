// qvGUID: the 128-bit identifier the system's component interfaces name classes, interfaces, devices and
// categories by. Shared by the stand-ins that need one (DirectInput's devices, the text services'
// interfaces, compartments and profiles).
#pragma once

#include <cstdint>

struct qvGUID {
    std::uint32_t data1;
    std::uint16_t data2;
    std::uint16_t data3;
    std::uint8_t data4[8];
    friend bool operator==(const qvGUID&, const qvGUID&) = default;
};
