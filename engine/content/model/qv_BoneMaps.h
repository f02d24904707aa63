// Bone names and bone maps: how skeletons and animation clips agree on bones without comparing names
// every frame.
//
// A bone name is interned once in a table of 256 names (compared without regard to case over their first
// 32 characters) and from then on is its one-byte id. A bone map is the ordered list of ids of one
// skeleton or clip, interned in one of 100 slots, so that a skeleton and a clip naming the same bones in
// the same order share a slot and need no translation. For two different slots a remap table (one byte per
// bone of the source map: the index in the target map of the same bone, else of the nearest ancestor the
// target has, else 0) is built on first request and kept; later requests return the same table.
//
// Names, maps and tables live until the registry is reset (engine start-up and shut-down); slots are never
// given back in between. A returned remap table or name stays valid until then.
//
// Threads: model files and clips are read on the content I/O threads as well as the main thread, so the
// record is guarded by one lock; every call takes it for its whole work.
#pragma once

#include <cstddef>
#include <cstdint>

inline constexpr int kQvBoneNameCapacity = 256;
inline constexpr int kQvBoneNameLength = 32;       // characters compared and kept
inline constexpr int kQvBoneMapSlots = 100;
inline constexpr int kQvBoneMapMaxBones = 108;     // the longest list a map holds
inline constexpr std::uint8_t kQvBoneNone = 255;   // the id of a name that found no room; a root's parent

// The id (0-255) of the name, interning it when new; -1 when the table is full or the name is null or empty.
int qv_Skeleton_InternBoneName(const char* name);
// The interned name of an id, or null.
const char* qv_Skeleton_GetBoneName(int id);

// Interns a bone list: name i is the text at names + i * stride; with parents, parent byte i (the index of
// the bone's parent within the list, 255 for a root) is at parents + i * stride. The slot (0-99) of an equal
// list of ids (parents not compared), or a new slot. -1 when a name is empty, the list is empty or longer
// than 108 bones, or all 100 slots are taken; no slot is taken then.
int qv_Skeleton_InternBoneMap(const char* names, int count, std::size_t stride, const std::uint8_t* parents);
// The table that gives, for every bone of the source map, its index in the target map (see above). Null
// when either slot is empty or out of range. Built once per pair; the same pointer afterwards.
const std::uint8_t* qv_Skeleton_GetBoneRemap(int targetSlot, int sourceSlot);
// The name of bone `index` of the map in slot, or null (empty slot, index out of range, uninterned name).
const char* qv_Skeleton_GetBoneSetName(int slot, int index);
// The number of bones of the map in slot, or -1 when the slot is empty.
int qv_Skeleton_GetBoneMapCount(int slot);
