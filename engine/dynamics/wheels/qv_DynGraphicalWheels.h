// The two stock wheel posers: qvDynSimpleGraphicalWheels turns a car's four wheel lumps about their axles
// by the rolling angles the wheels attachment publishes and the front two about y by the steering angle;
// qvDynGraphicalWheelsWithHubs also moves each wheel up and down with its suspension offset, the front
// wheels through their parent lumps (the hubs), which carry the steering.
//
// Both record the wheel lumps' local placements for action replay: 16 bytes per wheel, in the order
// front left, front right, rear left, rear right (a wheel without a lump leaves its 16 bytes as they are):
//
//   offset size meaning
//   0      8    local rotation, 16-bit quaternion (qv_Quat_Pack16), four little-endian u16
//   8      8    local translation, x, y, z in 21 bits each over two little-endian u32 (the compact
//               placement of qv_RotationPack.h; each coordinate clamped to -10..10)
//
// A wheel lump that carries a body of its own (a wheel torn off the car) is simulated, never posed.
//
// Threads: as every rig attachment: posed in the rig's pre-render task, bound on the game-update thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "engine/dynamics/wheels/qv_DynGraphicalWheelsAttachment.h"

struct qvDynRigControl;

// The travel limit of a wheel that no set-up limits: far beyond any suspension.
inline constexpr float kQvGraphicalWheelNoLimit = 100.0f;
inline constexpr int kQvGraphicalWheelCount = 4;
inline constexpr int kQvGraphicalWheelRecordBytes = 16;
// The longest wheel name a set-up script may give (a longer one is refused).
inline constexpr std::size_t kQvGraphicalWheelNameMax = 255;

class qvDynSimpleGraphicalWheels : public qvDynGraphicalWheelsAttachment {
public:
    // Keeps a copy of the creation parameters (a qvDynRigAttachmentArgs, or null) until BindControls.
    int Initialise(void* parameters) override;

    void Prerender() override;
    void PrerenderNonPeer() override {}
    // Reads "wheel_names" and "graphical_wheel_limits" from the kept parameters, then binds the controls.
    void BindControls() override;

    int GetRecordSize() override { return kQvGraphicalWheelCount * kQvGraphicalWheelRecordBytes; }
    void WriteRecord(std::uint8_t* bytes) override;
    void ReadRecord(const std::uint8_t* bytes) override;

    // The next "[wheel_names]" (four names) and "[graphical_wheel_limits]" (four numbers) of the script's
    // current block; no script: four empty names. A name over 255 characters is refused (logged), and
    // that wheel stays unposed.
    void ReadFromScript(QV::Lump* body, qvScript* script) override;
    // Finds the four wheel lumps by name under body (front left, front right, rear left, rear right),
    // resets the travel limits and takes the rest heights. A null body is a fatal error.
    virtual void SetWheels(QV::Lump* body, const char* fl, const char* fr, const char* rl, const char* rr);

    QV::Lump* GetWheel(int wheel) const { return m_wheels[static_cast<std::size_t>(wheel)]; }
    float GetTravelLimit(int wheel) const { return m_limits[static_cast<std::size_t>(wheel)]; }
    float GetRestHeight(int wheel) const { return m_restHeights[static_cast<std::size_t>(wheel)]; }

protected:
    // The rolling rotation of every wheel without a body of its own (translation kept).
    void RollWheels();
    bool IsPosed(int wheel) const;
    // Reads "%f,%f,%f,%f"; a value of another form keeps the limits as they are (logged).
    void ReadLimits(const std::string& text);

    bool m_hasParameters = false;
    std::string m_parameters;
    QV::Lump* m_body = nullptr;
    std::array<QV::Lump*, kQvGraphicalWheelCount> m_wheels{};
    std::array<float, kQvGraphicalWheelCount> m_restHeights{};
    std::array<float, kQvGraphicalWheelCount> m_limits{kQvGraphicalWheelNoLimit, kQvGraphicalWheelNoLimit,
                                                       kQvGraphicalWheelNoLimit, kQvGraphicalWheelNoLimit};
    std::array<qvDynRigControl*, kQvGraphicalWheelCount> m_offset{};
    std::array<qvDynRigControl*, kQvGraphicalWheelCount> m_rotation{};
    qvDynRigControl* m_steerAngle = nullptr;
};

class qvDynGraphicalWheelsWithHubs : public qvDynSimpleGraphicalWheels {
public:
    // Poses with hubs: the rig's passes call Prerender only, so this poser's Prerender is PoseWithHubs.
    void Prerender() override { PoseWithHubs(); }
    // As the simple form, with the front rest heights taken from the hubs.
    void SetWheels(QV::Lump* body, const char* fl, const char* fr, const char* rl, const char* rr) override;
    void PoseWithHubs();
};

// Registers "SimpleGraphicsWheels" and "GraphicsWheelsWithHubs" with the class factory.
void qv_DynGraphicalWheels_Register();
