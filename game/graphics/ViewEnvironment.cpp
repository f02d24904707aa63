#include "game/graphics/ViewEnvironment.h"

#include "engine/content/lump/qv_Viewport.h"
#include "engine/maths/vector/qv_MathsTypes.h"

void ViewEnvironment_Apply(TrackEnvironmentRecord& record, QV::Viewport& viewport) {
    const std::uint32_t flags = viewport.GetFlags();
    viewport.SetFlags((record.flags & kQvEnvironmentOverrideFlag) ? flags | kQvEnvironmentOverrideFlag
                                                                 : flags & ~kQvEnvironmentOverrideFlag);
    viewport.SetFogColour(qvV3{record.values[0], record.values[1], record.values[2]});
    viewport.SetFogRange(record.scalarA, record.scalarB);
    // Every ambient a level sets is opaque, so 0 stands for none: the viewport then shows its world's colour.
    viewport.SetAmbient(record.worldValue != 0 ? &record.worldValue : nullptr);
    record.flags &= ~kQvEnvironmentDirty;
}
