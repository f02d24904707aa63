// The instructions of a menu animation file that the animation player and the tweener run alike: the
// no-op markers, the part origin, creating sub-parts, bringing one to the front, loading and playing
// sounds, the ends of a section, and every other opcode as a method call on the sub-part it targets.
// Each interpreter handles what it reads its own way (the authored size, waits, nested animations,
// triggers, the created part's kind) and hands the rest here.
//
// Threads: the thread that runs the menu passes.
#pragma once

#include <cstdint>

class CZorvMenuItemPart;
class CZorvMIPDataPlayer;

// Makes `part` a sub-part of `host` under the instruction's target id (the host owns it from here).
void qv_ZorvAnimation_AddCreated(CZorvMenuItemPart& host, CZorvMenuItemPart* part, std::uint8_t target);

// Runs one shared instruction of `host` (a CZorvMIPZorvAnimationPlayer or CZorvMIPZorvAnimationTweener),
// reading its arguments from `data`; `owner` names the host's class in the log. Returns whether the
// section goes on after it (false at a section's end).
template <class Host>
bool qv_ZorvAnimation_ExecuteShared(Host& host, CZorvMIPDataPlayer& data, std::uint8_t opcode, std::uint8_t target,
                                    const char* owner);
