// qvDynSkidMarks: the wheels module that lays a vehicle's tyre marks. Each rendered frame it looks at
// every wheel: a wheel that slides hard enough on a surface that takes marks starts a mark, which goes on
// while the wheel still slides half as hard (and in any case for its first ten points); trails (tracks
// set to lay always by the game) mark whenever the wheel rolls on such a surface. The marks live in a
// QV::SkidMarks object on a world-absolute lump "Skids" under the vehicle's lump, so they stay where they
// were laid.
//
// Creation text ("key value" lines): "image" names the mark texture (loaded by name into the marks'
// material; the default texture without it), "only_trails" (boolean) leaves only the trails. Commands:
// "cleanupeverytime" clears every track, "RESET_SKIDS" ends every mark and clears every track.
//
// Ownership: the module holds one reference on the marks object and owns the "Skids" lump, which it
// takes out of the vehicle's tree when it goes; the vehicle lump must outlive the module.
//
// Threads: Update runs in the non-peer pre-render task (one rig at a time); the rest on the game-update
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "engine/dynamics/wheels/qv_DynWheelsModule.h"

namespace QV {
class Lump;
class SkidMarks;
}  // namespace QV

class qvDynSkidMarks : public qvIDynWheelsModule {
public:
    qvDynSkidMarks() = default;
    qvDynSkidMarks(const qvDynSkidMarks&) = delete;
    qvDynSkidMarks& operator=(const qvDynSkidMarks&) = delete;
    ~qvDynSkidMarks() override;

    // Parameters: a qvDynRigAttachmentArgs (or null: no image, trails off). Returns 0.
    int Initialise(void* parameters) override;
    void Attach(qvDynVehicle* vehicle, qvDynRig* rig) override;
    void Update(qvDynVehicle* vehicle, qvDynRig* rig) override;
    void Reset() override {}
    void HandleCommand(const char* command) override;

    // The track's colour (ARGB); with alwaysLay the track lays trails, with no slip test and no fade-in.
    void SetWheelColour(int wheel, std::uint32_t colour, bool alwaysLay);
    void SetWheelDisabled(int wheel, bool on);

    // One frame of marks for the vehicle (nothing for a vehicle without a body).
    void LayVehicleMarks(const qvDynVehicle* vehicle);

    QV::SkidMarks* GetMarks() const { return m_marks; }
    QV::Lump* GetLump() const { return m_lump; }
    const std::string& GetImageName() const { return m_image; }
    bool IsOnlyTrails() const { return m_onlyTrails != 0; }

private:
    void EndSegment(int wheel);
    void LayWheel(const qvDynVehicle* vehicle, int wheel);

    QV::SkidMarks* m_marks = nullptr;
    QV::Lump* m_lump = nullptr;
    std::uint8_t m_onlyTrails = 0;
    std::string m_image;
};
