/*
 * Keeps the current track in one function-local static pointer, null at first, which it neither
 * owns nor deletes.
 */
#include "game/levels/accessories/IAccessoryTrack.h"

namespace {

IAccessoryTrack*& CurrentAccessoryTrack() {
    static IAccessoryTrack* track = nullptr;
    return track;
}

}  // namespace

IAccessoryTrack* IAccessoryTrack::GetCurrent() { return CurrentAccessoryTrack(); }
void IAccessoryTrack::SetCurrent(IAccessoryTrack* track) { CurrentAccessoryTrack() = track; }
