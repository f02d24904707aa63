#include "game/rules/balancing/GameCareerNode.h"

std::int32_t Game_GetCurrentCareerNode() {
    // left out(game/profile): the first profile's node of the career named by "career_current" (the profile
    // manager and its careers are not built); without a profile the answer is 0.
    return 0;
}
