#include "game/race/RaceSessionLog.h"

#include "game/core/IGameApplication.h"

void RaceSessionLog(const char* text, bool memory) {
    if (IGameApplication* application = IGameApplication::GetInstance()) application->SessionLog(text, true, memory);
}
