// CExhaustParticles: a vehicle's exhaust. A rig attachment that plays one effect per attach point of a VFX
// anchor (the set-up's "anchor", "exhaust" say), driven by the engine ("amount" = throttle x revs x the
// multiplier, at most 1), the exhaust damage ("damage") and what is left of it ("health"), and swapped for
// the underwater effect, with a bubbling sound on the pipe, while the pipe is under water.
//
// Set-up text ("key value" lines): "vfx" and "underwater_vfx" the two effects (either may be missing),
// "anchor" the anchor, "multiplier" the amount's factor in gear without the hand brake and
// "neutral_multiplier" otherwise (both 1), "underwater_sfx" the sound ("underwater_bubbles").
//
// Made by class name ("ExhaustParticles") with the race's anchors manager. The "setup" command (once) finds
// the anchor's points for the vehicle and makes two effect lumps per point under the vehicle's lump (which
// owns them from then on); "cleanup" stops the bubbles and forgets the emitters.
//
// A point is placed at its lump (the vehicle's child of that name, the vehicle's own lump when it has
// none) plus its offset, turned by its angles in its order and scaled by its scale.
//
// Threads: the rig's non-peer pre-render pass and the game-update thread's commands, one at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/structure/shape/PartAnchor.h"

class CCarStructure;
struct CLuaVfxAttachPoint;
class IVfxAnchorsManagerUserInterface;
struct qvSoundChannel;
namespace QV {
class Lump;
class VFXInstance;
}  // namespace QV

class CExhaustParticles final : public qvDynRigAttachment {
public:
    static constexpr const char* kClassName = "ExhaustParticles";
    static constexpr const char* kDefaultUnderwaterSound = "underwater_bubbles";
    // A pipe this little above the water plane counts as under water.
    static constexpr float kWetHeight = 0.05f;
    static constexpr std::uint32_t kHiddenFlag = 0x10000000u;

    struct Emitter {
        std::uint8_t state = 0;  // 0 the normal effect runs, 1 the underwater one
        QV::VFXInstance* normal = nullptr;
        QV::VFXInstance* underwater = nullptr;
        QV::Lump* normalLump = nullptr;      // the vehicle lump's children
        QV::Lump* underwaterLump = nullptr;
        qvSoundChannel* bubbles = nullptr;   // one counted reference
        qvM34 placement{};
        // With the car's structure: the point rides on the part that holds it as the car crumples and
        // comes apart (the attach point's offset added to where the anchor is).
        PartAnchor anchor{};
        bool anchored = false;
        qvV3 offset{};
    };

    CExhaustParticles(std::string className, IVfxAnchorsManagerUserInterface* anchors);
    ~CExhaustParticles() override;

    int Initialise(void* parameters) override;
    void BindControls() override;
    void HandleCommand(const char* command) override;
    void Prerender() override {}
    void PrerenderNonPeer() override { Update(); }

    // One step: the amount, health and water state (nothing without emitters or for a hidden vehicle); the
    // first one starts the pipes' normal effects.
    void Update();
    // The amount from the controls and the submersion (see above).
    float ComputeAmount(float submersion) const;
    // The emitters for the vehicle's anchor, once: the vehicle owning the rig's lump, by its name.
    void Setup();
    // The same for the named vehicle on its lump (the set-up done mark is the same); with the car's
    // structure each point is anchored to the part that holds it.
    void SetupFor(QV::Lump* lump, const char* vehicleName, CCarStructure* structure = nullptr);
    void Cleanup();

    const std::vector<Emitter>& GetEmitters() const { return m_emitters; }
    float GetAmount() const { return m_amount; }
    float GetHealth() const { return m_health; }
    const std::string& GetEffect() const { return m_vfx; }
    const std::string& GetUnderwaterEffect() const { return m_underwaterVfx; }
    const std::string& GetAnchorName() const { return m_anchor; }
    const std::string& GetUnderwaterSound() const { return m_underwaterSfx; }
    float GetMultiplier() const { return m_multiplier; }
    float GetNeutralMultiplier() const { return m_neutralMultiplier; }

    // The placement of an attach point at its lump's position (in the vehicle's space).
    static qvM34 PlacementOf(const CLuaVfxAttachPoint& point, const qvV3& at);

private:
    QV::VFXInstance* MakeEffect(const std::string& name, QV::Lump* parent, QV::Lump*& lump);
    static void StartEffect(QV::VFXInstance* instance);
    // Moves the emitter's lumps with its anchor and hides its smoke while the anchor's point is gone.
    static void FollowAnchor(Emitter& emitter);
    void GoUnderwater(Emitter& emitter);
    void GoDry(Emitter& emitter);
    static void ReleaseBubbles(Emitter& emitter);

    std::string m_className;
    std::uint8_t m_setupDone = 0;
    std::uint8_t m_started = 0;  // the emitters' normal effects were started (at the first update)
    IVfxAnchorsManagerUserInterface* m_anchors;  // the race's, borrowed
    std::string m_vfx;
    std::string m_underwaterVfx;
    std::string m_anchor;
    std::string m_underwaterSfx = kDefaultUnderwaterSound;
    std::vector<Emitter> m_emitters;
    float m_amount = 0.0f;
    float m_health = 1.0f;
    float m_multiplier = 1.0f;
    float m_neutralMultiplier = 1.0f;
    QV::Lump* m_vehicleLump = nullptr;
    qvDynRigControl* m_revs = nullptr;
    qvDynRigControl* m_load = nullptr;
    qvDynRigControl* m_throttle = nullptr;
    qvDynRigControl* m_damage = nullptr;
    qvDynRigControl* m_gear = nullptr;
    qvDynRigControl* m_handBrake = nullptr;
    float m_damageValue = 0.0f;  // the damage control's value, as the effects read it
};

// Registers "ExhaustParticles" with the anchors manager (replacing an earlier registration).
void ExhaustParticles_Register(IVfxAnchorsManagerUserInterface* anchors);
