// The technique hash: the 32-bit key by which an effect script's "hash_params" choose one technique of an
// effect, equal to the key drawing code builds for the same permutation (qv_TechniqueKey.h).
//
// A script passes a table of values; the hash walks it in Lua's traversal order (keys are not hashed, so
// two tables with the same values in the same order hash alike), FNV-style from 0x811C9DC5:
//   c = h * 16777619 for each value, then
//     a number (or a text that converts to one): c ^= the value read as an unsigned byte;
//     a boolean: c ^= 1 for true, 0 for false;
//     a text: for each character (a signed byte, as the name hash takes it) c ^= character, c *= 16777619;
//     a table: c = the hash of that table started from h (not from c);
//     anything else: c = h;
//   h = c.
// Since 0x811C9DC5 * 16777619 is the name hash's seed, {"Lighting", fields..., bytes...} hashes like the
// code's key of that technique name, pipeline-state word and permutation bytes.
//
// Tables nested more than kQvTechniqueHashDepth deep (a table that holds itself would never end) raise
// the script error "hash_params nested too deeply".
//
// Threads: under the Lua state's lock, like every stack operation.
#pragma once

#include <cstdint>
#include <string>

namespace QV {
class CLuaStack;
class CLuaTable;
}  // namespace QV

inline constexpr std::uint32_t kQvTechniqueHashStart = 0x811C9DC5u;
inline constexpr int kQvTechniqueHashDepth = 32;

namespace QV::Graphics {

// Takes the table argument at position 1 of a script call (the stack's "expected table" error for
// anything else) and returns its hash.
std::uint32_t TechniqueHashFromTable(CLuaStack& stack);
// The hash of a table, started from h (errors raised on stack's thread).
std::uint32_t TechniqueHashOfTable(CLuaStack& stack, const CLuaTable& table, std::uint32_t h = kQvTechniqueHashStart);
// "<decimal>".
std::string TechniqueHashText(std::uint32_t hash);

}  // namespace QV::Graphics
