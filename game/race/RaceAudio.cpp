/*
 * Holds one registered audio pointer, which it never deletes.
 */
#include "game/race/RaceAudio.h"

namespace {

IRaceAudio* g_raceAudio = nullptr;

}  // namespace

IRaceAudio* Race_GetAudio() { return g_raceAudio; }

void Race_SetAudio(IRaceAudio* audio) { g_raceAudio = audio; }
