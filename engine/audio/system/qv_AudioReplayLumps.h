// The lumps the action replay's follow items name (replay/qv_AudioReplay.h owns the items): an id per
// lump, forgotten as the lump is destroyed, so playback never follows a freed lump. It sits with the audio
// system, below the replay, because the lumps' destruction is watched from the audio system's creation to
// its deletion.
//
// Threads: lumps go on set-up jobs too, so the table has a lock.
#pragma once

#include <cstddef>
#include <cstdint>

namespace QV {
class Lump;
}

// The lump table: the lumps' destruction is watched from the audio system's creation to its deletion
// (both on the main thread, with no job running); the lump of an id, null once it was destroyed or the
// record type closed; how many lumps it names.
void qv_AudioReplay_WatchLumps(bool on);
QV::Lump* qv_AudioReplay_FindLump(std::uint32_t id);
std::size_t qv_AudioReplay_GetLumpCount();
// The lump's id (index + 1), given it on its first use; the ids start afresh once forgotten.
std::uint32_t qv_AudioReplay_LumpId(QV::Lump* lump);
// Forgets every lump (the record type closed).
void qv_AudioReplay_ForgetLumps();
