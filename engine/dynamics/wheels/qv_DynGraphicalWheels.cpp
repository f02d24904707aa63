/*
 * Poses four wheel lumps from the values of rig controls, and packs their local matrices into a
 * replay record and back. The wheels are looked up by name under a body lump, from the parameter
 * text held until BindControls or from a script; that lookup also resets the travel limits and
 * takes the rest heights, so limits are read after it. Posing then rebuilds rotations from the
 * current control values, with steering put on the front wheels themselves or, in the hub variant,
 * on their parent lumps. During replay playback posing returns at once, so matrices set by
 * ReadRecord stand.
 */
#include "engine/dynamics/wheels/qv_DynGraphicalWheels.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/files/textscript/qv_Scripting.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_RotationPack.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/text/qv_TextKeyValue.h"

namespace {

// Wheel indices run front left, front right, rear left, rear right. The control name tables, the
// arguments of SetWheels, the limits and the replay record share this order, so a change to one
// must be made in all of them.
constexpr int kQvFrontLeft = 0;
constexpr int kQvFrontRight = 1;
constexpr const char* kQvOffsetNames[kQvGraphicalWheelCount] = {"WHEEL_OFFSET_FL", "WHEEL_OFFSET_FR",
                                                                 "WHEEL_OFFSET_RL", "WHEEL_OFFSET_RR"};
constexpr const char* kQvRotationNames[kQvGraphicalWheelCount] = {"WHEEL_ROTATION_FL", "WHEEL_ROTATION_FR",
                                                                  "WHEEL_ROTATION_RL", "WHEEL_ROTATION_RR"};

bool QvIsFront(int wheel) { return wheel == kQvFrontLeft || wheel == kQvFrontRight; }

// A control that is null reads as 0, so its wheel gets no offset, roll or steer instead of a
// crash.
float QvValue(const qvDynRigControl* control) { return control ? control->GetFloat() : 0.0f; }

// Takes rows 0 to 2 only; row 3 holds the translation.
void QvCopyRotation(qvM33* out, const qvM34& m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out->m[r][c] = m.m[r][c];
}

void QvSetRotation(qvM34* out, const qvM33& m) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out->m[r][c] = m.m[r][c];
}

// A rotation about x by r degrees as the lump's rotation rows; its translation stays.
void QvSetRolling(QV::Lump* lump, float degrees) {
    qvM33 rotation;
    qv_M33_SetRotateX(&rotation, degrees);
    // Starts from the whole local matrix so that row 3 survives. Rows 0 to 2 are replaced, which
    // also drops a steer applied earlier; steering must therefore come after rolling.
    qvM34 m = lump->localMatrix;
    QvSetRotation(&m, rotation);
    lump->SetMatrix(m);
}

}  // namespace

// ---- Set-up --------------------------------------------------------------------------------------------------

int qvDynSimpleGraphicalWheels::Initialise(void* parameters) {
    const auto* args = static_cast<const qvDynRigAttachmentArgs*>(parameters);
    m_hasParameters = args != nullptr && args->definition != nullptr;
    // Only the text is kept here. It is parsed in BindControls, which needs the rig's body to find
    // the wheels.
    m_parameters = m_hasParameters ? args->definition : "";
    return 0;
}

void qvDynSimpleGraphicalWheels::ReadLimits(const std::string& text) {
    // Parsed into a local array, so a refused text leaves m_limits as it was. "0.1,0.1,0.1" yields
    // 3 and is refused; so is "0.1 ,0.1,0.1,0.1", which stops at the space before the comma and
    // yields 1.
    float limits[kQvGraphicalWheelCount];
    char tail = 0;
    // Exactly four numbers: anything else would leave some wheels limited and others not.
    if (std::sscanf(text.c_str(), "%f,%f,%f,%f%c", &limits[0], &limits[1], &limits[2], &limits[3], &tail) < 4) {
        qv_Log("graphical_wheel_limits: \"%s\" is not four numbers; the wheels stay unlimited\n", text.c_str());
        return;
    }
    std::copy(std::begin(limits), std::end(limits), m_limits.begin());
}

void qvDynSimpleGraphicalWheels::BindControls() {
    // Runs once: the text is dropped and the flag cleared at the end, so a later call only fetches
    // the controls again.
    if (m_hasParameters) {
        std::vector<std::string> names;
        // Fewer than four names leave the wheels unset; names beyond the fourth are ignored.
        if (qv_Text_GetValueList(m_parameters, "wheel_names", names) && names.size() >= kQvGraphicalWheelCount) {
            QV::Lump* body = rig && rig->GetBody() ? rig->GetBody()->lump : nullptr;
            SetWheels(body, names[0].c_str(), names[1].c_str(), names[2].c_str(), names[3].c_str());
        }
        std::string limits;
        // Must follow SetWheels, which puts every limit back to kQvGraphicalWheelNoLimit.
        if (qv_Text_GetValue(&limits, "graphical_wheel_limits", m_parameters)) ReadLimits(limits);
        m_parameters.clear();
        m_parameters.shrink_to_fit();
        m_hasParameters = false;
    }
    if (!rig) return;
    for (int i = 0; i < kQvGraphicalWheelCount; ++i) {
        m_offset[static_cast<std::size_t>(i)] = rig->GetControl(kQvOffsetNames[i]);
        m_rotation[static_cast<std::size_t>(i)] = rig->GetControl(kQvRotationNames[i]);
    }
    m_steerAngle = rig->GetControl("STEER_ANGLE");
}

void qvDynSimpleGraphicalWheels::SetWheels(QV::Lump* body, const char* fl, const char* fr, const char* rl,
                                           const char* rr) {
    if (!body) {
        qv_SetErrorLocation(__FILE__, __LINE__);
        qv_FatalError("Error", "Can not initialize wheels without a lump");
        return;
    }
    m_body = body;
    const char* names[kQvGraphicalWheelCount] = {fl, fr, rl, rr};
    for (int i = 0; i < kQvGraphicalWheelCount; ++i) {
        const auto w = static_cast<std::size_t>(i);
        m_wheels[w] = QV::Lump::FindByName(body, names[i] ? names[i] : "");
        m_limits[w] = kQvGraphicalWheelNoLimit;
        // The height is taken from the local matrix as it stands now, so the wheels must be in
        // their rest pose at this call. Calling again after a wheel has been raised would make the
        // raised height its new rest height.
        m_restHeights[w] = m_wheels[w] ? m_wheels[w]->localMatrix.m[3][1] : 0.0f;
    }
}

void qvDynGraphicalWheelsWithHubs::SetWheels(QV::Lump* body, const char* fl, const char* fr, const char* rl,
                                             const char* rr) {
    // The base call comes first because it fills m_wheels. A front wheel's height is then replaced
    // by its parent's, since PoseWithHubs moves the parent and not the wheel.
    qvDynSimpleGraphicalWheels::SetWheels(body, fl, fr, rl, rr);
    for (int i : {kQvFrontLeft, kQvFrontRight}) {
        const auto w = static_cast<std::size_t>(i);
        if (m_wheels[w] && m_wheels[w]->parent) m_restHeights[w] = m_wheels[w]->parent->localMatrix.m[3][1];
    }
}

void qvDynSimpleGraphicalWheels::ReadFromScript(QV::Lump* body, qvScript* script) {
    if (!script) {
        SetWheels(body, "", "", "", "");
        return;
    }
    // Zeroed, so that all four names are empty when the section is not found.
    char names[kQvGraphicalWheelCount][kQvGraphicalWheelNameMax + 2] = {};
    const std::int32_t start = qv_Scripting_GetPosition(script);
    if (qv_Scripting_FindToken(script, "[wheel_names]", "}")) {
        for (int i = 0; i < kQvGraphicalWheelCount; ++i) {
            // One byte more than a name may hold: a name that fills it was cut, so it is refused.
            const bool read = qv_Scripting_ReadString(script, names[i], kQvGraphicalWheelNameMax + 2);
            if (read && std::strlen(names[i]) > kQvGraphicalWheelNameMax) {
                qv_Log("Wheel name longer than %zu characters refused: %.32s...\n", kQvGraphicalWheelNameMax,
                       names[i]);
                names[i][0] = 0;
            } else if (!read) {
                names[i][0] = 0;
            }
        }
    }
    // Empty names find no lump, so a refused or missing name leaves its wheel unposed.
    SetWheels(body, names[0], names[1], names[2], names[3]);
    // Back to the start position, so the limits section is found whether it stands before or after
    // the names.
    qv_Scripting_SetPosition(script, start);
    if (qv_Scripting_FindToken(script, "[graphical_wheel_limits]", "}")) {
        float limits[kQvGraphicalWheelCount];
        bool all = true;
        // After one failed read the rest are not tried, and the limits are taken all together or
        // not at all.
        for (float& limit : limits) all = all && qv_Scripting_ReadFloat(script, limit);
        if (all) std::copy(std::begin(limits), std::end(limits), m_limits.begin());
    }
}

// ---- Posing --------------------------------------------------------------------------------------------------

bool qvDynSimpleGraphicalWheels::IsPosed(int wheel) const {
    // A lump that has a physics object is left out of posing. The replay record does not use this
    // test: it covers each wheel that was found.
    const QV::Lump* lump = m_wheels[static_cast<std::size_t>(wheel)];
    return lump && !lump->physicsObject;
}

void qvDynSimpleGraphicalWheels::RollWheels() {
    for (int i = 0; i < kQvGraphicalWheelCount; ++i) {
        // The control holds the whole angle and not a step, so the rotation is rebuilt each time
        // and nothing accumulates.
        if (IsPosed(i)) QvSetRolling(m_wheels[static_cast<std::size_t>(i)], QvValue(m_rotation[static_cast<std::size_t>(i)]));
    }
}

void qvDynSimpleGraphicalWheels::Prerender() {
    if (qv_AR_IsPlayingBack()) return;
    RollWheels();
    const float steer = QvValue(m_steerAngle);
    for (int i : {kQvFrontLeft, kQvFrontRight}) {
        if (!IsPosed(i)) continue;
        QV::Lump* lump = m_wheels[static_cast<std::size_t>(i)];
        qvM33 rotation;
        QvCopyRotation(&rotation, lump->localMatrix);
        // Adds the steer to the roll that RollWheels has just written. Without that fresh start
        // the steer would add up from call to call.
        qv_M33_PostRotateY(&rotation, steer);
        qvM34 m = lump->localMatrix;
        QvSetRotation(&m, rotation);
        lump->SetMatrix(m);
    }
}

void qvDynGraphicalWheelsWithHubs::PoseWithHubs() {
    if (qv_AR_IsPlayingBack()) return;
    for (int i = 0; i < kQvGraphicalWheelCount; ++i) {
        if (!IsPosed(i)) continue;
        const auto w = static_cast<std::size_t>(i);
        // A front wheel is raised through its parent, a rear wheel by itself. A front wheel
        // without a parent is not raised or steered, but still rolls.
        QV::Lump* moving = QvIsFront(i) ? m_wheels[w]->parent : m_wheels[w];
        if (!moving) continue;
        // The limit caps upward travel only. With rest height 0.30 and limit 0.05, an offset of
        // 0.08 gives 0.35, while an offset of -0.10 gives 0.20. Working from the rest height keeps
        // offsets from adding up; x and z stay as they are.
        qvV3 position{moving->localMatrix.m[3][0], m_restHeights[w] + std::min(m_limits[w], QvValue(m_offset[w])),
                      moving->localMatrix.m[3][2]};
        moving->SetPosition(position);
    }
    RollWheels();
    qvM33 steering;
    // Roll stays on the wheel and steer goes on its hub, so neither overwrites the other. The
    // hub's former rotation rows are replaced, its translation is kept.
    qv_M33_SetRotateY(&steering, QvValue(m_steerAngle));
    for (int i : {kQvFrontLeft, kQvFrontRight}) {
        if (!IsPosed(i)) continue;
        QV::Lump* hub = m_wheels[static_cast<std::size_t>(i)]->parent;
        if (!hub) continue;
        qvM34 m = hub->localMatrix;
        QvSetRotation(&m, steering);
        hub->SetMatrix(m);
    }
}

// ---- Replay record -------------------------------------------------------------------------------------------

void qvDynSimpleGraphicalWheels::WriteRecord(std::uint8_t* bytes) {
    for (std::size_t w = 0; w < kQvGraphicalWheelCount; ++w, bytes += kQvGraphicalWheelRecordBytes) {
        // A missing wheel still takes up its slot, so the later wheels keep their places; its
        // bytes are left as the caller passed them.
        if (!m_wheels[w]) continue;
        const qvCompactPlacement packed = qv_M34_PackCompact(m_wheels[w]->localMatrix);
        // Slot layout: four 16-bit rotation values at bytes 0, 2, 4 and 6, then two 32-bit words
        // at 8 and 12, all little-endian. ReadRecord must mirror any change here.
        for (int k = 0; k < 4; ++k) QV::LittleEndian::WriteU16(bytes + 2 * k, packed.rotation.v[k]);
        QV::LittleEndian::WriteU32(bytes + 8, packed.words[0]);
        QV::LittleEndian::WriteU32(bytes + 12, packed.words[1]);
    }
}

void qvDynSimpleGraphicalWheels::ReadRecord(const std::uint8_t* bytes) {
    for (std::size_t w = 0; w < kQvGraphicalWheelCount; ++w, bytes += kQvGraphicalWheelRecordBytes) {
        // The skip matches WriteRecord only if the same wheels are found at recording and at
        // playback.
        if (!m_wheels[w]) continue;
        qvCompactPlacement packed;
        for (int k = 0; k < 4; ++k) packed.rotation.v[k] = QV::LittleEndian::ReadU16(bytes + 2 * k);
        packed.words[0] = QV::LittleEndian::ReadU32(bytes + 8);
        packed.words[1] = QV::LittleEndian::ReadU32(bytes + 12);
        qvM34 m = m_wheels[w]->localMatrix;
        // Unpacked with the step it was packed with (20 / 2097150): a divisor of 2097151 on the way back
        // would pull every replayed wheel a little towards the box's low corner.
        qv_M34_UnpackCompact(&m, packed);
        m_wheels[w]->SetMatrix(m);
        m_wheels[w]->flags |= QV::Lump::MATRIX_CHANGED;
    }
}

void qv_DynGraphicalWheels_Register() {
    // These strings are the keys under which the factory knows the classes, and they differ from
    // the C++ names. Renaming a class is harmless to them; changing a string breaks whatever asks
    // for the class by it.
    QV::ClassFactory::Register<qvDynSimpleGraphicalWheels>("SimpleGraphicsWheels");
    QV::ClassFactory::Register<qvDynGraphicalWheelsWithHubs>("GraphicsWheelsWithHubs");
}
