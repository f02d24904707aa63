// The 32-bit vertex-format word that describes an interleaved vertex layout (model vertex buffers and
// dynamic vertices share it), and the stride rule.
//
// Bits from the least significant: 0-1 extra 12-byte fields (counted, never written by the packers);
// 2-3 position streams (three floats each); 4-6 blend data (1 one bone index, 2..4 that many weights,
// other values none); 7-8 normal frame (1 normal, 2 normal and tangent, 3 with handedness); 9-10 frame
// packing (0 floats, 1 four bytes, 2 11-11-10 bits); 11-12 colours (four bytes each); 13-16 texture
// coordinate sets; 17 texture coordinates as two half floats.
#pragma once

#include <cstdint>

inline constexpr std::uint32_t kQvVertexFormat_HalfTexCoords = 0x20000;

inline std::uint32_t qv_VertexFormat_Extra(std::uint32_t format) { return format & 0x3u; }
inline std::uint32_t qv_VertexFormat_Positions(std::uint32_t format) { return (format >> 2) & 0x3u; }
inline std::uint32_t qv_VertexFormat_Blend(std::uint32_t format) { return (format >> 4) & 0x7u; }
inline std::uint32_t qv_VertexFormat_Frame(std::uint32_t format) { return (format >> 7) & 0x3u; }
inline std::uint32_t qv_VertexFormat_FramePacking(std::uint32_t format) { return (format >> 9) & 0x3u; }
inline std::uint32_t qv_VertexFormat_Colours(std::uint32_t format) { return (format >> 11) & 0x3u; }
inline std::uint32_t qv_VertexFormat_TexCoordSets(std::uint32_t format) { return (format >> 13) & 0xFu; }

// Bytes of the normal frame: 12/24/28 as floats, 4/8/8 packed (frame 1/2/3).
std::uint32_t qv_VertexFormat_FrameBytes(std::uint32_t format);
// Bytes of the blend data: 4 for blend 1 and 2, 8 for 3 and 4, else 0.
std::uint32_t qv_VertexFormat_BlendBytes(std::uint32_t format);
// frame + 12 x (positions + extra) + 4 x colours + sets x (4 with half coordinates, else 8) + blend.
std::uint32_t qv_VertexFormat_GetStride(std::uint32_t format);
