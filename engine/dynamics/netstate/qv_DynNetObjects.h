// The dynamic objects by their network object number, the number every machine of a session knows an
// object by: the pool-bound lumps are numbered when a session's scene is set up (the pool's and the
// accessories' numbering), so the same number names the same body on every machine.
//
// Threads: the thread that steps the dynamics.
#pragma once

#include <cstdint>

namespace QV {
class Lump;
}

// The pool-bound lump with a body in the physics worlds that carries the number, or null (also for 0,
// which numbers nothing). A search of the worlds' bodies: the numbers are sparse and few are asked for.
QV::Lump* qv_DynNetObjects_Find(std::uint32_t number);

// The lump of any body in the physics worlds whose lump id is the id, or null (also for 0). The same search
// without the pool-bound filter, for records that name a body by its lump id.
QV::Lump* qv_DynNetObjects_FindBody(std::uint32_t id);
