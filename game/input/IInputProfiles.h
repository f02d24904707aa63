// IInputProfiles: how the input action table reaches the player profiles, which sit in a higher library.
//
// The profile library installs an implementation on the application's CInput; until it does (and for a
// slot without a local player) the table reads "no profile", and every slot takes the first game-pad
// preset. Main thread only.
#pragma once

namespace QV {
class CDataObject;
}

class IInputProfiles {
public:
    virtual ~IInputProfiles() = default;
    // The profile data of the local player on the device slot (0-15), or null when the slot has none.
    virtual QV::CDataObject* GetSlotProfileData(int slot) = 0;
    // The keyboard took the default mapping because the player has no mapping of their own.
    virtual void OnDefaultControlsLoaded() {}
};
