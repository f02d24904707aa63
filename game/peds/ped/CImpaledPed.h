// CImpaledPed: one ped hanging on a vehicle's spike. The record watches the spike's vehicle part: when the
// part breaks off the ped is torn apart, when it moves the joint's anchor on the vehicle follows it, and
// when the part is destroyed (its vehicle goes) the ped comes off first, so nothing keeps a freed part; a
// car reset to its undamaged state lets its ped go too.
//
// Ownership: the ped manager owns every record (one per impaled ped, CPedManager::GetImpaledPedRecord);
// the ped, the vehicle and the part are borrowed. While registered, the record sits in the part's
// observer list. Release takes the ped off the spike and ends with the manager deleting the record, so it
// is the last thing a caller does with the record; it runs once.
//
// The spike's geometry, in the frames the record keeps:
//   offset       the anchor (where the spike entered the ped) in the spike part's own frame, so that the
//                part's frame applied to it gives the anchor again wherever the part has moved;
//   spike length the part's extent along the spike axis of its own frame, plus the tip allowance;
//   joint lump   the body lump, or the limb the spike went through, held by a slider joint along the spike.
//
// Threads: the race update thread (the vehicle parts' events and the manager's step run there).
#pragma once

#include <cstdint>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/structure/model/CVehiclePart.h"

class CPed;
class CVehicle;
namespace QV {
class Lump;
}

// The vehicle part's callback interface an impalement registers: the part's own observer interface.
using IPartActionCB = IVehiclePartObserver;

class CImpaledPed final : public IPartActionCB {
public:
    // The action codes a part reports.
    static constexpr std::int32_t kActionBrokeOff = kPartEvent_Detached;
    static constexpr std::int32_t kActionMoved = kPartEvent_Moved;
    // The slider's travel is kept this far short of the spike's end, and Slide's steps are this fine.
    static constexpr float kSpikeEndMargin = 0.35f;
    static constexpr float kSlideStep = 0.01f;

    explicit CImpaledPed(CPed* ped) : m_ped(ped) {}
    ~CImpaledPed() override;
    CImpaledPed(const CImpaledPed&) = delete;
    CImpaledPed& operator=(const CImpaledPed&) = delete;

    // What ImpaleOnPart stores: the record enters the part's observer list (once; a record moved to another
    // part leaves the old one's) and the offset is taken from the anchor (vehicle body's frame).
    void Set(CVehicle* vehicle, CVehiclePart* part, float spikeLength, QV::Lump* jointLump, int axis,
             const qvV3& anchorInVehicle);

    // The part's action: 4 tears the ped apart (not while a replay plays back), 16 moves the joint's anchor
    // on the vehicle to the part's frame applied to the offset; anything else does nothing.
    void OnPartAction(CVehiclePart* part, std::int32_t action);
    // The ped comes off the spike: the collision bit given back, the slider and the parent joint gone, the
    // part's lump refreshed, the release recorded (unless a replay plays back), and the record removed
    // from the manager (deleting it). Runs once; a second call does nothing.
    void Release();
    // Every step: the slider's lower travel limit follows the body along the spike, never back, and the
    // joint is re-anchored at the body while it is still near where it went in.
    void Slide();

    // ---- IVehiclePartObserver ----
    void OnPartEvent(CVehiclePart* part, const PartEvent& event) override { OnPartAction(part, event.kind); }
    // The part goes: the ped comes off first; the part's lump, going with it, is not refreshed.
    void OnPartDestroyed(CVehiclePart* part) override;
    // The car is reset (repaired whole): the ped comes off its spike.
    void OnVehicleReset(CVehiclePart* part) override;

    CPed* GetPed() const { return m_ped; }
    CVehicle* GetVehicle() const { return m_vehicle; }
    CVehiclePart* GetPart() const { return m_part; }
    QV::Lump* GetJointLump() const { return m_jointLump; }
    float GetSpikeLength() const { return m_spikeLength; }
    bool IsReleased() const { return m_released; }
    // The anchor in the vehicle body's frame, from the part's present frame and the offset.
    qvV3 CurrentAnchor() const;

private:
    // The vehicle's body lump (the jointed parent), or null.
    QV::Lump* VehicleLump() const;
    void Unregister();

    CPed* m_ped;                          // not owned
    CVehicle* m_vehicle = nullptr;        // not owned
    CVehiclePart* m_part = nullptr;       // not owned; this record is in its observer list while set
    qvV3 m_offset{};                      // the anchor in the part's frame
    float m_spikeLength = 0.0f;
    QV::Lump* m_jointLump = nullptr;      // the ped's (body or limb)
    int m_axis = 0;
    bool m_released = false;
    bool m_partGoing = false;             // the part is being destroyed: its lump is not touched
};

// The spike part's frame in the vehicle body's frame (the lump's matrix relative to the vehicle's lump).
void ImpaledPed_PartFrame(const CVehiclePart* part, const QV::Lump* vehicleLump, qvM34* out);
// The spike's length along the axis (0 to 2): the part's extent along that axis of its own frame (its
// local box), plus the allowance that lets a tip just short of the body still reach through it.
float ImpaledPed_SpikeLength(const CVehiclePart* part, int axis);
