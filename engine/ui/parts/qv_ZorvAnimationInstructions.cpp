/*
 * Runs the animation-file instructions common to both interpreters, one opcode per call. The
 * switch handles the opcodes that act on the host or the sound system; what remains is looked up
 * by target id among the host's parts and invoked as a method with the data player's stack.
 * Created parts take the instruction's target as their id, which is how later instructions reach
 * them, so creation has to come first in the file. The return value tells the interpreter whether
 * to read on.
 */
#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/parts/qv_ZorvAnimationInstructions.h"

#include <atomic>

#include "engine/system/diag/qv_Log.h"
#include "engine/ui/parts/qv_ZorvMIPAnimation.h"
#include "engine/ui/parts/qv_ZorvMIPCustomContainer.h"
#include "engine/ui/parts/qv_ZorvMIPDataPlayer.h"
#include "engine/ui/parts/qv_ZorvMIPDataStack.h"
#include "engine/ui/parts/qv_ZorvMIPFrame.h"
#include "engine/ui/parts/qv_ZorvMIPGraphic.h"
#include "engine/ui/parts/qv_ZorvMIPZorvAnimationPlayer.h"
#include "engine/ui/parts/qv_ZorvMIPZorvAnimationTweener.h"
#include "engine/ui/services/qv_ZorvDisplayInfo.h"
#include "engine/ui/services/qv_ZorvMethodIdMap.h"
#include "engine/ui/services/qv_ZorvSound.h"

namespace {

constexpr const char* kQvInstructionSoundGroup = "ui";

// These values are matched against the opcode byte from the file, so renumbering one would change
// what existing files do. An opcode listed here is handled in the switch and does not reach
// InvokeMethod.
enum : std::uint8_t {
    kSharedOpSetPlayerPartOrigin = 25,
    kSharedOpCreateParticles = 30,
    kSharedOpAudioLoad = 65,
    kSharedOpAudioPlay = 66,
    kSharedOpCreateAnimation = 70,
    kSharedOpCreateGraphic = 80,
    kSharedOpCreateFrame = 88,
    kSharedOpBringToFront = 91,
    kSharedOpContentEnd = 100,
    kSharedOpTimelineEnd = 101,
    kSharedOpTimelineHalt = 102,
    kSharedOpCreateCustom = 115,
};

}  // namespace

void qv_ZorvAnimation_AddCreated(CZorvMenuItemPart& host, CZorvMenuItemPart* part, std::uint8_t target) {
    QV_ASSERT_MSG(part, "qv_ZorvAnimation_AddCreated needs its part");
    // The id is given before the part joins the host, so it can be found by that id as soon as it
    // is attached.
    part->SetPartId(target);
    host.AppendSubPart(part);
}

template <class Host>
bool qv_ZorvAnimation_ExecuteShared(Host& host, CZorvMIPDataPlayer& data, std::uint8_t opcode, std::uint8_t target,
                                    const char* owner) {
    switch (opcode) {
    case kSharedOpSetPlayerPartOrigin: {
        // Two separate statements fix the reading order, x then y; as arguments of one call the
        // reads could happen in either order.
        const float x = data.ReadFloat();
        const float y = data.ReadFloat();
        host.SetPartOrigin(x, y);
        return true;
    }
    case kSharedOpCreateParticles:
    case 105:
    case 106:
    case 107:
        return true;
    case kSharedOpAudioLoad: {
        // The path is read before the sound system is looked for, so the argument is consumed even
        // when there is no sound.
        const char* path = data.ReadString();
        if (CZorvSoundSystem* sound = qv_ZorvSound_Get(); sound && path)
            sound->addSound(path, path, false, kQvInstructionSoundGroup, 0);
        return true;
    }
    case kSharedOpAudioPlay: {
        const char* name = data.ReadString();
        if (!name) return true;
        // Panned by where the part was drawn across the authored screen; a screen without a width gives
        // the centre.
        const CZorvDisplayInfo* display = CZorvDisplayInfoService::Get();
        const float half = display ? display->GetAuthoredWidth() * 0.5f : 0.0f;
        // Maps the authored width to -1 at the left edge and 1 at the right. With a width of 1280,
        // half is 640 and a part at x = 960 gets (960 - 640) / 640 = 0.5. Positions off the screen
        // give values beyond that range.
        const float pan = half != 0.0f ? (host.GetScreenPosition().x - half) / half : 0.0f;
        qv_ZorvSound_PlayPanned(name, pan);
        return true;
    }
    case kSharedOpCreateAnimation:
        qv_ZorvAnimation_AddCreated(host, new CZorvMIPAnimation, target);
        return true;
    case kSharedOpCreateGraphic:
        qv_ZorvAnimation_AddCreated(host, new CZorvMIPGraphic, target);
        return true;
    case kSharedOpCreateFrame:
        qv_ZorvAnimation_AddCreated(host, new CZorvMIPFrame, target);
        return true;
    case kSharedOpCreateCustom:
        qv_ZorvAnimation_AddCreated(host, new CZorvMIPCustomContainer, target);
        return true;
    case kSharedOpBringToFront:
        // The lookup can yield the host itself, which must not become its own sub-part. An unknown
        // target is ignored and the section goes on.
        if (CZorvMenuItemPart* part = host.FindPartById(target); part && part != &host) host.AddSubPart(part);
        return true;
    case kSharedOpContentEnd:
    case kSharedOpTimelineEnd:
    case kSharedOpTimelineHalt:
        return false;
    default:
        break;
    }
    // The file is outside input: an opcode beyond the maps' 128 entries is ignored, and said once per class.
    if (opcode >= kQvMethodIdCount) {
        // A static inside a template exists once per host type, so the player and the tweener each
        // report once. The exchange lets a single caller see false and write the line.
        static std::atomic<bool> reported{false};
        if (!reported.exchange(true))
            qv_Log("%s: instruction opcode %u is beyond the method maps; ignored", owner, opcode);
        return true;
    }
    if (CZorvMenuItemPart* part = host.FindPartById(target)) {
        try {
            // A target without a part skips the call. Exceptions other than DroppedError pass
            // through to the interpreter.
            part->InvokeMethod(opcode, *data.GetDataStack());
        } catch (const CZorvMIPDataStack::DroppedError&) {
            // A method's script error while an instruction drove it is dropped.
        }
    }
    return true;
}

// The template's body is in this source file, so each host type needs an explicit instantiation
// here; another host would otherwise fail to link.
template bool qv_ZorvAnimation_ExecuteShared<CZorvMIPZorvAnimationPlayer>(CZorvMIPZorvAnimationPlayer&,
                                                                          CZorvMIPDataPlayer&, std::uint8_t,
                                                                          std::uint8_t, const char*);
template bool qv_ZorvAnimation_ExecuteShared<CZorvMIPZorvAnimationTweener>(CZorvMIPZorvAnimationTweener&,
                                                                           CZorvMIPDataPlayer&, std::uint8_t,
                                                                           std::uint8_t, const char*);
