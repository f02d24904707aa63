// CTargetLocatorLuaHud ("target_locator"): markers the menu draws for the rules' special objects and,
// when the race asks for it ("checkpoints_on_target_locator"), for the checkpoints each local player must
// reach next. A marker whose target projects into the player's view is snapped to that point; one outside
// the view (or behind the camera) is parked at the centre and turned toward the target, clockwise from
// screen-up in degrees, so that the menu can draw an arrow. Properties carry the HUD index n and the item
// key k: "target_locator_item_type/rotation/visibility/snap_to_position[n][k]", "target_position_x/y[n][k]"
// and "target_locator_item_invalidate[n][k]". Special objects take keys 1..T in list order, checkpoints
// the keys after them. A player's own vehicle is never marked for that player.
//
// Every local player has its own records of what was last published, so that one player's write never
// stands in for another's (one record per key for all players would let a second player skip a write
// because the first player had just stored the same value).
//
// Threads: construction, Initialise and deletion on the main thread; UpdateAll in the race's game update.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/hud/HudProjection.h"
#include "game/hud/ILuaHudElement.h"

#include <cstdint>
#include <map>
#include <vector>

namespace QV {
class Lump;
}

// What was last published for one marker of one player.
struct CTargetLocatorItem {
    std::int32_t type = -1;
    float rotation = 0.0f;
    std::int32_t visibility = -1;  // 1 shown, 0 hidden, -1 never published
    std::int32_t snap = -1;        // 1 at the target point, 0 parked at the centre, -1 never published
    float x = 0.0f;
    float y = 0.0f;
};

class CTargetLocatorLuaHud : public ILuaHudElement {
public:
    // The height added above checkpoints and above targets of marker kind 3.
    static constexpr float kMarkerHeight = 7.0f;

    // How far above its lump a target of the kind is marked: 2 the height of the ped that owns the lump,
    // 3 kMarkerHeight, 5 the top of the box of the object that owns the lump (0 without an owner or a
    // box), any other kind 0.
    static float TargetHeight(std::int32_t kind, const QV::Lump* lump);

    // A special object: its lump, marker kind and world point (already raised for its kind).
    struct Target {
        const QV::Lump* lump = nullptr;
        std::int32_t kind = 0;
        qvV3 point{};
    };
    struct Checkpoint {
        std::int32_t number = 0;
        bool active = false;  // the checkpoint is shown
        std::int32_t displayState = 0;
        qvV3 point{};  // its lump's world position
    };
    // A local player looking at the markers: its HUD index, its vehicle's body lump (null without a
    // vehicle) and its "next_checkpoint_index".
    struct Viewer {
        std::int32_t index = 0;
        const QV::Lump* ownLump = nullptr;
        bool hasVehicle = false;
        std::uint32_t nextCheckpoint = 0;
    };

    // projector: null for the game graphics' views.
    explicit CTargetLocatorLuaHud(const IHudElementHost& hud, HudProjector projector = nullptr);

    void Initialise() override;
    void Update(CGamePlayer&, CPlayerAnnouncer&) override {}
    void UpdateAll(IHudElementHost& hud) override;
    void Reset() override {}

    // The set-up of the records (targets 1..T, checkpoints T + 1..T + C) and the scale to layout units.
    void Setup(std::size_t targets, std::size_t checkpoints, HudLayoutScale scale);
    void TargetPass(const std::vector<Target>& targets, const std::vector<Viewer>& viewers);
    void CheckpointPass(const std::vector<Checkpoint>& checkpoints, const std::vector<Viewer>& viewers);

    bool IsActive() const { return m_active; }
    std::size_t GetTargetRecordCount() const { return m_targetItems.size(); }
    std::size_t GetCheckpointRecordCount() const { return m_checkpointItems.size(); }

private:
    using PerViewer = std::map<std::int32_t, CTargetLocatorItem>;
    void Locate(std::int32_t n, CTargetLocatorItem& record, std::int32_t k, std::int32_t kind, const qvV3& point);
    static void SetItemType(std::int32_t n, std::int32_t k, CTargetLocatorItem& record, std::int32_t value);
    static void SetItemRotation(std::int32_t n, std::int32_t k, CTargetLocatorItem& record, float value);
    static void SetItemVisibility(std::int32_t n, std::int32_t k, CTargetLocatorItem& record, std::int32_t value);
    static void SetItemPosition(std::int32_t n, std::int32_t k, CTargetLocatorItem& record, std::int32_t snap, float x,
                                float y);

    const IHudElementHost& m_hud;
    HudProjector m_projector;
    HudLayoutScale m_scale;
    std::map<std::int32_t, PerViewer> m_targetItems;
    std::map<std::int32_t, PerViewer> m_checkpointItems;
    bool m_active = false;
};
