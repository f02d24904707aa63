// CCheckpointAccessory: the custom accessory type of checkpoints (class name "Checkpoint"). One object
// per checkpoint type: it reads the shape from the type's description once, and makes a checkpoint for
// every instance of the type, registered in the race's track.
//
// Keys of the description (compared in lower case):
//   "top", "bottom"                  the gate's or cylinder's height offsets along the base lump's Y axis
//   "adjust_top", "adjust_bottom"    added to them
//   "radius"                         makes the type a cylinder of that radius (then no other key below)
//   "left", "right"                  a gate's ends along the base lump's X axis
//   "adjust_left", "adjust_right"    added to them
//   "next", "deactivated"            the accessory types ("[ACCESSORIES]\<name>") of the two variant lumps
// Without keys the gate spans the template's bounds (top and bottom its Y range, left and right its X
// range; all 0 for a template without models); a cylinder's radius is 4 until given. A variant type that cannot be loaded, or whose name would
// leave the accessories folder, stays missing, and its lump is never made.
//
// Binding an instance makes the checkpoint, places the variant lumps at the instance's matrix as the first
// children of its parent, hidden, and hands the checkpoint to the current track. A gate of no width has no
// direction and is refused (logged); so is an instance bound outside a race's track. Checkpoint instances
// take no part in jointing.
//
// Threads: the thread that loads the level and the game-update thread, one at a time.
#pragma once

#include <string>

#include "engine/dynamics/accessories/qv_DynAccessoryType.h"

class CCheckpointAccessory : public qvDynCustomAccessoryType {
public:
    static constexpr const char* kClassName = "Checkpoint";
    static constexpr float kDefaultRadius = 4.0f;

    CCheckpointAccessory() = default;
    // Lets go of the variant types.
    ~CCheckpointAccessory() override;
    CCheckpointAccessory(const CCheckpointAccessory&) = delete;
    CCheckpointAccessory& operator=(const CCheckpointAccessory&) = delete;

    // ---- Creation (qvIClassFactoryBase): 0 ----
    using qvDynCustomAccessoryType::Initialise;
    int Initialise(void* argument) override {
        (void)argument;
        return 0;
    }
    // ---- The custom type ----
    // Reads the description (and registers the replay record type on first use); 0.
    int Initialise(qvDynAccessoryType* type, const char* parameters) override;
    // Makes the instance's checkpoint.
    void OnInstanceCreated(QV::Lump* instance, qvDynAccessoryType* type, void* data) override;
    void OnInstanceReleased(QV::Lump* instance) override { (void)instance; }
    void OnNoFreeBody(QV::Lump* lump) override { (void)lump; }
    bool AllowsJointing(QV::Lump* lump) override {
        (void)lump;
        return false;
    }
    void Update(void* argument) override { (void)argument; }
    void Reset() override {}

    // An instance of the next or deactivated type at the placement, or null without the type.
    QV::Lump* CreateNextLump(const qvM34& matrix);
    QV::Lump* CreateDeactivatedLump(const qvM34& matrix);

    float GetTop() const { return m_top; }
    float GetBottom() const { return m_bottom; }
    float GetLeft() const { return m_left; }
    float GetRight() const { return m_right; }
    float GetRadius() const { return m_radius; }
    bool IsCylinder() const { return m_isCylinder; }
    qvDynAccessoryType* GetNextType() const { return m_nextType; }
    qvDynAccessoryType* GetDeactivatedType() const { return m_deactivatedType; }

private:
    void ReadShape(const std::string& text, qvDynAccessoryType* type);
    qvDynAccessoryType* LoadVariant(const std::string& text, const char* key);

    float m_top = 0.0f;
    float m_bottom = 0.0f;
    float m_left = 0.0f;
    float m_right = 0.0f;
    float m_radius = kDefaultRadius;
    bool m_isCylinder = false;
    qvDynAccessoryType* m_nextType = nullptr;
    qvDynAccessoryType* m_deactivatedType = nullptr;
};
