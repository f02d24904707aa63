// QV::VFXLightningTendril: the tendril a pool slot of the VFX manager carries, a lightning bolt of a
// tendril script between two points that it follows every frame (the world positions of two lumps plus
// offsets), with the script's begin and end effects kept at its two ends. The manager's frame hands it
// its step (Advance); the bolt runs by the step of the frame before, as the rendering of that frame would
// run it, so a bolt that ends is seen finished, stopped and its slot freed at the next frame.
//
// A target 500 units or more below the source is not followed: the end stays where it was last
// accepted until the target rises again.
//
// Pointers: the two lumps are followed live; callers keep them valid until the tendril stops (a stopped
// tendril forgets them).
//
// Drawing: the tendril is the lump object of its pool slot's lump (world-absolute, never saved, an
// unbounded box). The first view to collect it in a frame builds its bolts' meshes (the main bolt's, then
// each branch with its own branches) with that view's camera; the passes draw them with the script's
// material: in the second translucent bucket for a material flagged 0xA00000, the third for 0x400000
// (both by the squared distance from the camera to the point a unit from the source towards the
// target), else with the opaques.
//
// Threads: the main thread (the server's spawn and stop, the manager's frame); the views' captures and
// draws on the render workers after the frame's update, under the object's build lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/graphics/effects/qv_VFXLightning.h"
#include "engine/graphics/effects/qv_VFXTendrilObject.h"
#include "engine/maths/lump/qv_LumpObject.h"

struct qvPlane;
struct qvARSessionType;
struct qvARBlendContext;

namespace QV {

class VFXLightningScript;
struct VFXLightningBolt;

class VFXLightningTendril final : public VFXTendrilObject, public LumpObject {
public:
    // Targets this far below the source are not followed.
    static constexpr float kLowestTarget = -500.0f;

    VFXLightningTendril();
    ~VFXLightningTendril() override;
    VFXLightningTendril(const VFXLightningTendril&) = delete;
    VFXLightningTendril& operator=(const VFXLightningTendril&) = delete;

    // The tendril script of the name (loaded when it is not yet); false for none or an unknown name, which
    // leaves the binding as it was. A bolt of another script stops.
    bool SetScript(const char* name) override;
    // The loaded script of the key (null when none is): a bolt of another script stops; true when found.
    bool SetScriptById(std::uint32_t key);
    // Starts the bolt when none runs: the ends from the start record, the bolt's lifetime the script's
    // fade time plus the extra time, the script's begin and end effects at the ends (not during a
    // replay's playback), and the tendril among the manager's active ones.
    void Start(const VFXTendrilStart& start) override;
    void Advance(float step) override;
    // Frees the bolt, stops the end effects (fading out; not during playback) and forgets the ends.
    void Stop() override;
    // Stops and unbinds the script.
    void Reset() override;
    LumpObject* AsLumpObject() override { return this; }

    // ---- The slot lump's object ----
    void Serialise(Lump*, LumpWriter&) override {}
    int CollectDrawItems(Lump* lump, std::uint32_t passMask, Graphics::DrawList* list) override;
    void Draw(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) override;
    void SetLump(Lump* lump) override;
    // A copied lump gets a tendril of its own on the same script, stopped: a bolt follows the ends of the
    // one tendril that started it, and each tendril records which lump carries it.
    LumpObject* Instantiate() override;
    // The light filter: a light lump lights the bolt when its light is directional (kind 0); a lump
    // without a light does not.
    bool IsLitBy(Lump* lightLump, Lump* lump) override;
    void UpdateTransform(std::uint32_t zero, Lump* lump, const float** box) override;
    int TestVisibility(const qvPlane* planes, Lump*, std::uint32_t) override { return m_bolt && (!planes || IsVisible(planes)) ? 2 : 0; }
    const std::vector<VFXLightningRenderItem>& GetRenderItems() const { return m_items; }
    // The sphere from the middle of the two ends with their distance as radius, tested against six
    // planes; false without a bolt.
    bool IsVisible(const qvPlane* planes) const;

    VFXLightningScript* GetScript() const { return m_script; }
    // Whether the tendril follows the point (as its start or its end).
    bool Follows(const qvV3* point) const { return point && (m_fromPoint == point || m_toPoint == point); }
    VFXLightningBolt* GetBolt() const { return m_bolt; }
    const qvV3& GetSourceEnd() const { return m_sourceEnd; }
    const qvV3& GetTargetEnd() const { return m_targetEnd; }
    std::uint32_t GetBeginEffect() const { return m_beginEffect; }
    std::uint32_t GetEndEffect() const { return m_endEffect; }

private:
    // The ends brought up to the lumps' positions (the target only while it is high enough).
    void FollowEnds();

    VFXLightningScript* m_script = nullptr;
    VFXLightningBolt* m_bolt = nullptr;
    bool m_finished = false;  // the bolt ended on its own and the tendril is not stopped yet
    Lump* m_from = nullptr;
    Lump* m_to = nullptr;
    const qvV3* m_fromPoint = nullptr;
    const qvV3* m_toPoint = nullptr;
    qvV3 m_targetCopy{};
    qvV3 m_direction{0.0f, 1.0f, 0.0f};
    float m_extraTime = 0.0f;
    qvV3 m_sourceOffset{};
    qvV3 m_targetOffset{};
    qvV3 m_sourceEnd{};
    qvV3 m_targetEnd{};
    std::uint32_t m_beginEffect = 0;
    std::uint32_t m_endEffect = 0;
    float m_pendingStep = 0.0f;
    VFXTendrilData m_state;
    Lump* m_lump = nullptr;
    std::mutex m_buildLock;
    std::vector<VFXLightningRenderItem> m_items;
    Lump* m_light = nullptr;  // the view's first directional light, gathered with the items (m_buildLock)
    std::uint32_t m_builtFrame = 0;  // the frame number (from 1) the items were built for
};

}  // namespace QV

// The maker the tendril pools take their slots' tendrils from (qv_VFX_SetTendrilMaker, by qv_VFX_Init).
QV::VFXTendrilObject* qv_VFX_MakeLightningTendril();

// ---- The action replay's tendril items ("VFX-Tendril") ----
// Object word: 0 script changed (the tendril, the previous and the new script key), 1 started, 2 stopped
// (the tendril, its direction, its two ends and its target copy, its extra time). Playing a start again
// starts the tendril between the recorded ends (it follows no lumps: the recorded lumps may be gone) on its
// slot lump under the pools' root; playing a stop stops it and takes its lump off. Items of a tendril that
// is not one of the pools' are passed over.
inline constexpr std::uint32_t kQvVfxTendrilScript = 0;
inline constexpr std::uint32_t kQvVfxTendrilStarted = 1;
inline constexpr std::uint32_t kQvVfxTendrilStopped = 2;
// While a recording records (and does not play back): one item of the tendril's script change (the
// previous and the new script key), or of its start or stop with the values a start again needs.
void qv_VfxRec_RecordTendrilScript(QV::VFXLightningTendril* tendril, std::uint32_t previous, std::uint32_t next);
void qv_VfxRec_RecordTendrilStarted(QV::VFXLightningTendril* tendril, const qvV3& direction, const qvV3& sourceEnd,
                                    const qvV3& targetEnd, const qvV3& targetCopy, float extraTime);
void qv_VfxRec_RecordTendrilStopped(QV::VFXLightningTendril* tendril, const qvV3& direction, const qvV3& sourceEnd,
                                    const qvV3& targetEnd, const qvV3& targetCopy, float extraTime);
// The item's size for its object word.
int qv_VFXReplay_TendrilItemSize(const void* object, const void* payload);
void qv_VFXReplay_TendrilRedo(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                              float speed);
void qv_VFXReplay_TendrilUndo(qvARSessionType* type, const void* payload, const qvARBlendContext* blend, void* object,
                              float speed);
