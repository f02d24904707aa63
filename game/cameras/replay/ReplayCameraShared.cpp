// The replay cameras' shared record.
#include "game/cameras/replay/ReplayCameraShared.h"

namespace {

// Holds one record, built on first use; a reset assigns defaults in place, so references already
// handed out stay valid.
ReplayCameraShared& Record() {
    static ReplayCameraShared record;
    return record;
}

}  // namespace

ReplayCameraShared& qv_ReplayCameras_Shared() { return Record(); }
void qv_ReplayCameras_ResetShared() { Record() = ReplayCameraShared{}; }
