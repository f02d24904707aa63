// Byte-order converters of the image system's pixel layouts: each converts count pixels from source to
// destination (which may be the same buffer).
#pragma once

#include <cstddef>
#include <cstdint>

// AB -> BA.
void qv_PixelOrder_Swap2(std::uint8_t* destination, const std::uint8_t* source, std::size_t count);
// ABC -> CBA (RGB and BGR).
void qv_PixelOrder_Reverse3(std::uint8_t* destination, const std::uint8_t* source, std::size_t count);
// ABCD -> CBAD.
void qv_PixelOrder_SwapFirstAndThird4(std::uint8_t* destination, const std::uint8_t* source, std::size_t count);
// ABCD -> DCBA.
void qv_PixelOrder_Reverse4(std::uint8_t* destination, const std::uint8_t* source, std::size_t count);
// ABCD -> DABC.
void qv_PixelOrder_RotateLastFirst4(std::uint8_t* destination, const std::uint8_t* source, std::size_t count);
// ABC -> ABC.
void qv_PixelOrder_Copy3(std::uint8_t* destination, const std::uint8_t* source, std::size_t count);
