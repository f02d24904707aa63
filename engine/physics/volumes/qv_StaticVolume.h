// engine/physics/volumes: static trigger volumes of a level (spheres, boxes, capsules and meta volumes
// of up to eight others) and the groups that hold them. They are not simulated; they only answer
// whether a point is inside.
//
// qv_StaticVolume: the volume classes, their containment tests and the values they derive.
//
// A volume belongs to one group or to one meta volume, never both; destroying a volume takes it out
// of whichever holds it, so no holder keeps a dangling entry. Game code that keeps a volume beyond a
// frame (the level's trigger messages) counts itself in as a binding and out again before the volumes
// go; deleting a volume that is still bound is an assert. Used from the game's main line.
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <string>

namespace QV {

class CStaticVolumeGroup;
class CMetaVolume;

class CStaticVolume {
public:
    enum Kind : int { kMeta = 0, kCuboid = 1, kSphere = 2, kTicTac = 3 };

    virtual ~CStaticVolume();
    bool IsPointInside(float x, float y, float z) const { return IsPointInside(qvV3{x, y, z}); }
    virtual bool IsPointInside(const qvV3& point) const = 0;
    virtual void Recalculate() {}

    int GetKind() const { return m_kind; }
    const std::string& GetName() const { return m_name; }
    void SetName(const std::string& name) { m_name = name; }
    const std::string& GetUserData() const { return m_userData; }
    void SetUserData(const std::string& data) { m_userData = data; }
    CStaticVolumeGroup* GetGroup() const { return m_group; }
    void SetGroup(CStaticVolumeGroup* group) { m_group = group; }
    CMetaVolume* GetParent() const { return m_parent; }
    void SetParent(CMetaVolume* parent) { m_parent = parent; }
    // The group the volume belongs to: its parent's when it has one.
    CStaticVolumeGroup* GetOwningGroup() const;
    const qvV3& GetPosition() const { return m_position; }
    void SetPosition(const qvV3& position) { m_position = position; }
    void ClearPosition() { m_position = {0.0f, 0.0f, 0.0f}; }
    float DistanceTo(const qvV3& point) const;
    // The records outside the volume system that hold the volume (see the header comment).
    void AddBinding() { ++m_bindings; }
    void RemoveBinding();
    int GetBindingCount() const { return m_bindings; }

protected:
    explicit CStaticVolume(int kind) : m_kind(kind) {}
    // Takes the volume out of its parent or, without one, its group.
    void Unlink();

    int m_kind;
    std::string m_name;
    std::string m_userData;
    CStaticVolumeGroup* m_group = nullptr;
    qvV3 m_position{0.0f, 0.0f, 0.0f};
    CMetaVolume* m_parent = nullptr;
    int m_bindings = 0;
};

class CSphereVolume final : public CStaticVolume {
public:
    CSphereVolume() : CStaticVolume(kSphere) { Recalculate(); }
    ~CSphereVolume() override { Unlink(); }
    using CStaticVolume::IsPointInside;
    bool IsPointInside(const qvV3& point) const override;
    void Recalculate() override;
    float GetRadius() const { return m_radius; }
    void SetRadius(float radius) {
        m_radius = radius;
        Recalculate();
    }

private:
    float m_radius = 1.0f;
    float m_radiusSquared = 1.0f;
};

class CCuboidVolume final : public CStaticVolume {
public:
    CCuboidVolume();
    ~CCuboidVolume() override { Unlink(); }
    using CStaticVolume::IsPointInside;
    bool IsPointInside(const qvV3& point) const override;
    void Recalculate() override;
    // Corner bits: 1 maximum x, 2 maximum y, 4 maximum z.
    void SetBox(const qvV3& minimum, const qvV3& maximum);
    // Each corner c becomes c M.
    void TransformCorners(const qvM34& m);
    const qvV3* GetCorners() const { return m_corners; }
    void CopyCorners(qvV3 out[8]) const;
    void SetCorners(const qvV3 corners[8]);
    void SetCorner(int i, const qvV3& corner, bool recalculate);
    bool IsAxisAligned() const { return m_axisAligned; }
    const qvV3& GetNormal(int face) const { return m_normals[face]; }

private:
    bool m_axisAligned = true;
    qvV3 m_normals[6] = {};
    qvV3 m_corners[8] = {};
};

class CTicTacVolume final : public CStaticVolume {
public:
    CTicTacVolume() : CStaticVolume(kTicTac) {}
    ~CTicTacVolume() override { Unlink(); }
    using CStaticVolume::IsPointInside;
    bool IsPointInside(const qvV3& point) const override;
    void Recalculate() override;
    void SetEnd(int index, const qvV3& point);
    const qvV3& GetEnd(int index) const { return index == 0 ? m_a : m_b; }
    float GetRadius() const { return m_radius; }
    void SetRadius(float radius) {
        m_radius = radius;
        m_radiusSquared = radius * radius;
        Recalculate();
    }
    void SetNoCaps(bool no_caps) { m_noCaps = no_caps; }

private:
    qvV3 m_a{-1.0f, -1.0f, -1.0f};
    qvV3 m_b{1.0f, 1.0f, 1.0f};
    float m_radius = 0.0f;
    float m_radiusSquared = 0.0f;
    float m_length = 0.0f;
    float m_lengthSquared = 0.0f;
    bool m_noCaps = false;
};

class CMetaVolume final : public CStaticVolume {
public:
    static constexpr int kMaxChildren = 8;

    CMetaVolume() : CStaticVolume(kMeta) {}
    ~CMetaVolume() override;
    using CStaticVolume::IsPointInside;
    bool IsPointInside(const qvV3& point) const override;
    void Recalculate() override;
    // Appends a child when there is room (its group is cleared, its parent set); returns the count.
    int AddChild(CStaticVolume* child);
    // Moves the last child into the removed one's place; returns the new count.
    int RemoveChild(CStaticVolume* child);
    CStaticVolume* FirstChild();
    CStaticVolume* NextChild();
    int GetChildCount() const { return m_count; }
    CStaticVolume* FindChildContaining(const qvV3& point) const;
    // The child found by the last containment test (null when none).
    CStaticVolume* GetLastHitChild() const { return m_lastHit; }
    const qvV3& GetBoundsMin() const { return m_min; }
    const qvV3& GetBoundsMax() const { return m_max; }

private:
    int m_cursor = 0;
    int m_count = 0;
    CStaticVolume* m_children[kMaxChildren] = {};
    mutable CStaticVolume* m_lastHit = nullptr;
    qvV3 m_min{0.0f, 0.0f, 0.0f};
    qvV3 m_max{0.0f, 0.0f, 0.0f};
};

// What a group must do when one of its volumes goes: forget it. The group class (its listeners and
// the definition reader) implements it.
class CStaticVolumeGroup {
public:
    virtual ~CStaticVolumeGroup() = default;
    virtual void RemoveVolume(CStaticVolume* volume) = 0;
};

}  // namespace QV
