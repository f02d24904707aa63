// The node of the current single-player career that the player has reached: the balancing, career and race
// code read it (the first node has balancing values of its own).
#pragma once

#include <cstdint>

// The node number the first player profile reports for the career named by the menu property
// "career_current" (its active save slot's current level of that career); 0 without such a profile.
std::int32_t Game_GetCurrentCareerNode();
// The same into *node; false (node untouched) without a first player profile.
bool Game_ReadCurrentCareerNode(std::int32_t* node);
