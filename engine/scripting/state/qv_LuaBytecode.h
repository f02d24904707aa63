// qv_LuaBytecode: the engine's form of Lua bytecode, and the translation to and from the form the Lua
// library in use reads and writes.
//
// The engine writes and accepts one bytecode form, whose 12-byte header is
//   1B 4C 75 61 51 5F 01 04 04 04 08 00
//   signature, version 5.1, format 0x5F, little-endian, 4-byte int, 4-byte size_t, 4-byte instruction,
//   8-byte number, floating-point numbers.
// Its bytes are what the file-loaded hook sees (the network script checksum depends on them), so they are
// the same on every machine. The Lua library on a 64-bit machine writes and reads 8-byte size_t with
// format 0. The translator re-encodes a dumped function tree field by field (string lengths change width;
// everything else is copied), checking every count and length against the bytes that remain and the
// nesting depth against a limit; anything malformed, or a header of any other form, is refused.
//
// A dump of the library on this machine: 1B 4C 75 61 51 00 01 04 08 04 08 00.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr unsigned char kQvLuaEngineHeader[12] = {0x1B, 0x4C, 0x75, 0x61, 0x51, 0x5F,
                                                         0x01, 0x04, 0x04, 0x04, 0x08, 0x00};

// True when the bytes start with the engine header.
bool qv_LuaBytecode_IsEngineForm(const void* data, std::size_t size);
// Native dump to engine form; false (out emptied) for malformed input or a length above 32 bits.
bool qv_LuaBytecode_ToEngine(const void* data, std::size_t size, std::string& out);
// Engine form to the native form the Lua library loads; false (out emptied) for any other header or
// malformed input.
bool qv_LuaBytecode_ToNative(const void* data, std::size_t size, std::string& out);
