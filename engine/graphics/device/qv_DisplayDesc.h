// QV::Graphics::DisplayDesc: what the display-open code asks of the graphics system: the window and mode
// sizes, refresh rate, adapter and output, multisampling, the window and the device kind. Opening writes
// the mode actually set back into it.
#pragma once

#include <cstdint>

#include "platform/win32/qvWin_Window.h"

namespace QV::Graphics {

struct DisplayDesc {
    std::uint32_t windowWidth = 0;
    std::uint32_t windowHeight = 0;
    std::uint32_t modeWidth = 0;
    std::uint32_t modeHeight = 0;
    std::uint32_t refreshNumerator = 0;
    std::uint32_t refreshDenominator = 0;
    std::uint32_t adapterIndex = 0;
    std::uint32_t outputIndex = 0;
    std::uint16_t multisample = 0;  // sample count in the low byte, quality in the high byte
    qvWinHWND window = nullptr;
    std::uint32_t referenceDevice = 0;  // 1: the reference rasteriser, no adapter or output chosen
    bool windowed = true;
};

}  // namespace QV::Graphics
