/*
 * Takes a rig from set-up to destruction and does its share of each pass. SetUp puts it on the
 * global chain and gives it a body, whose activation callbacks then link and unlink it. In the
 * passes the delegate is called before the attachments, which run in array order, while commands,
 * resets and deletion go from last to first. RunProcessDynamics and ReplayStep store the velocity
 * snapshot that GetInterpolatedVelocity blends with the body's velocity. Changes to the chain or
 * the attachment array first assert that no pass is running, since the passes walk both.
 */
#include "engine/dynamics/rig/qv_DynRig.h"

#include <algorithm>
#include <cmath>

#include "engine/content/lump/qv_Lump.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/dynamics/rig/qv_DynRigPasses.h"
#include "engine/dynamics/simple/qv_DynSimpleObject.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_ScalarMaths.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/dynamics/rig/qv_DynRigState.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/diag/qv_ThreadDiagContext.h"
#include "engine/system/time/qv_TimerMechanics.h"

namespace {

// Holds no state, so all rigs without a delegate can share it. It keeps m_delegate from being
// null, which is why the passes call it without a test.
qvDynRigNullDelegate g_qvRigNullDelegate;

// Folds only A to Z, so "Throttle" matches "THROTTLE". Neither name may be null.
bool QvRigSameName(const char* a, const char* b) {
    for (;; ++a, ++b) {
        unsigned char x = static_cast<unsigned char>(*a), y = static_cast<unsigned char>(*b);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        // Testing for a difference before the end also settles names of unequal length: "REV"
        // against "REVS" fails at the terminator, and neither string is read past its end.
        if (x != y) return false;
        if (x == 0) return true;
    }
}

qvV3 QvRigRow(const qvM34& m, int row) { return {m.m[row][0], m.m[row][1], m.m[row][2]}; }

// The rig tags run from '0' to 'z', so that the tag stays one printable character.
constexpr std::uint32_t kQvRigTagRange = 'z' - '0' + 1;

// While a rig task runs, its thread's activity text names the rig's lump ("<tag>> "); three blanks after.
class QvRigActivityMarker {
public:
    // The range holds 75 characters, so lump 5 shows '5', lump 10 shows ':' and lump 80 shows '5'
    // again: the tag is a hint, not a unique name. Without a body or lump it is '0'.
    explicit QvRigActivityMarker(const qvDynSimpleObject* body) {
        const std::uint32_t number = body && body->lump ? body->lump->lumpNumber : 0;
        const char text[4] = {static_cast<char>('0' + number % kQvRigTagRange), '>', ' ', '\0'};
        qv_ThreadDiag_SetText(text);
    }
    ~QvRigActivityMarker() { qv_ThreadDiag_SetText("   "); }
    // A copy would blank the text on its own destruction while the task was still running.
    QvRigActivityMarker(const QvRigActivityMarker&) = delete;
    QvRigActivityMarker& operator=(const QvRigActivityMarker&) = delete;
};

// Heading in degrees from the horizontal part of the matrix's Z axis; 57.29578 converts from
// radians.
float QvRigHeadingOf(const qvM34& m) {
    const qvV3 z = QvRigRow(m, 2);
    // An axis pointing straight up or down has no heading, so 0 is returned instead of asking for
    // the angle of a zero vector.
    if (z.x == 0.0f && z.z == 0.0f) return 0.0f;
    return qv_ATan2(z.z, z.x) * 57.29578f;
}

}  // namespace

qvIDynRigDelegate* qv_DynRig_NullDelegate() { return &g_qvRigNullDelegate; }

// ---- Attachments --------------------------------------------------------------------------------------------

qvDynRigAttachment::~qvDynRigAttachment() {
    // RemoveAttachment clears rig, so an attachment already taken out by DeleteAttachments does
    // not go back to its rig here.
    if (rig) rig->RemoveAttachment(this);
}

// ---- Rig ------------------------------------------------------------------------------------------------------

qvDynRig::qvDynRig() : m_delegate(&g_qvRigNullDelegate) {}

qvDynRig::~qvDynRig() {
    // Leaving the chain comes first because it waits for tasks that may still use this rig.
    // Recording stops next, while the attachments and the body it has to notify still exist.
    UnlinkFromChain();
    if (m_recording) StopRecording();
    DeleteAttachments();
    delete m_body;
    m_body = nullptr;
}

qvDynRig* qvDynRig::GetFirst() { return qv_Dynamics_RigState().chain.first; }

// The first rig has no predecessor, so it is recognised by the chain head. For the others a
// non-null m_prev is the sign, which is why unlinking must clear it.
bool qvDynRig::IsOnChain() const { return qv_Dynamics_RigState().chain.first == this || m_prev != nullptr; }

// Linking twice does no harm, which matters because both SetUp and OnActivated come here. The
// assertion follows the early return, so a repeated call is allowed even during a pass.
void qvDynRig::LinkToChain() {
    qvDynRigChain& chain = qv_Dynamics_RigState().chain;
    if (IsOnChain()) return;
    qv_DynRigs_AssertOutsidePasses();
    m_prev = nullptr;
    m_next = chain.first;
    if (m_next) m_next->m_prev = this;
    else chain.last = this;
    chain.first = this;
}

void qvDynRig::UnlinkFromChain() {
    qvDynRigChain& chain = qv_Dynamics_RigState().chain;
    if (!IsOnChain()) return;
    qv_DynRigs_AssertOutsidePasses();
    // A pre-render task of the loading frame may still be running on this rig.
    qv_DynRigs_WaitForTasks();
    // Each missing neighbour is replaced by an end of the chain: taking out the only rig sets both
    // first and last to null.
    if (m_prev) m_prev->m_next = m_next;
    else chain.first = m_next;
    if (m_next) m_next->m_prev = m_prev;
    else chain.last = m_prev;
    m_next = m_prev = nullptr;
}

void qvDynRig::OnActivated(qvPhysicsObject* body) {
    (void)body;
    LinkToChain();
}

void qvDynRig::OnDeactivated(qvPhysicsObject* body) {
    (void)body;
    UnlinkFromChain();
}

// The chain is not touched here; the body's callback to OnActivated does that.
void qvDynRig::Activate() {
    if (m_body) qv_DynSimpleObject_Activate(m_body);
}

void qvDynRig::Deactivate() {
    if (m_body) qv_DynSimpleObject_Deactivate(m_body);
}

// Works on an orthonormal copy, so the caller's matrix may have drifted. "POS_SET" is sent even
// when there is no body to place.
void qvDynRig::SetMatrix(const qvM34& matrix) {
    qvM34 clean;
    qv_M34_OrthonormaliseTo(&clean, matrix);
    if (m_body && m_body->lump) qv_Physics_PlaceHierarchy(m_body->lump, clean);
    SendCommand("POS_SET");
}

void qvDynRig::SetPositionAndHeading(float x, float y, float z, float degrees) {
    qvM34 matrix;
    qv_Dyn_HeadingMatrix(&matrix, x, y, z, degrees);
    // Goes through the virtual SetMatrix, so an override and the "POS_SET" command apply here as
    // well.
    SetMatrix(matrix);
}

// ---- Controls -------------------------------------------------------------------------------------------------

qvDynRigControl* qvDynRig::FindControl(const char* name) {
    if (!name) return nullptr;
    // A linear search with a comparison per control; keep the returned pointer instead of
    // searching each step.
    for (qvDynRigControl& control : m_controls) {
        if (QvRigSameName(control.name, name)) return &control;
    }
    return nullptr;
}

// The value counts only for a new control. If "throttle" already holds 0, AddControl("THROTTLE",
// 5) returns that control still holding 0.
qvDynRigControl* qvDynRig::AddControl(const char* name, std::uint32_t value) {
    if (!name) {
        qv_Error_Set(QV_ERR_INVALID_PARAMETER);
        return nullptr;
    }
    if (qvDynRigControl* found = FindControl(name)) return found;
    m_controls.push_back(qvDynRigControl{value, name});
    return &m_controls.back();
}

qvDynRigControl* qvDynRig::GetControl(const char* name) { return AddControl(name, 0); }

// ---- Attachments ----------------------------------------------------------------------------------------------

void qvDynRig::InsertAttachment(qvDynRigAttachment* attachment, bool first) {
    if (!attachment) return;
    qv_DynRigs_AssertOutsidePasses();
    // The place in the array decides the order of calls: an attachment put first runs first in the
    // passes and last for commands and resets.
    if (first) m_attachments.insert(m_attachments.begin(), attachment);
    else m_attachments.push_back(attachment);
    // The owner must be set before BindControls, which looks the controls up through it.
    attachment->rig = this;
    attachment->BindControls();
}

void qvDynRig::AddAttachment(qvDynRigAttachment* attachment) { InsertAttachment(attachment, false); }
void qvDynRig::AddAttachmentFirst(qvDynRigAttachment* attachment) { InsertAttachment(attachment, true); }

// Once added, the attachment belongs to the rig, which deletes it; the returned pointer is for use
// only.
qvDynRigAttachment* qvDynRig::CreateAttachment(const char* class_name, void* parameters) {
    qvDynRigAttachment* attachment = nullptr;
    if (!qv_ClassFactory_CreateAttachmentWithArgs(attachment, class_name, parameters)) return nullptr;
    AddAttachment(attachment);
    return attachment;
}

void qvDynRig::RemoveAttachment(qvDynRigAttachment* attachment) {
    QV_ASSERT_MSG(attachment, "RemoveAttachment needs its attachment");
    const auto found = std::find(m_attachments.begin(), m_attachments.end(), attachment);
    // An attachment of another rig gets no Detach and keeps its owner.
    if (found == m_attachments.end()) return;
    qv_DynRigs_AssertOutsidePasses();
    // Detach runs while the attachment still has its rig and its place in the array.
    attachment->Detach();
    // Searched again because Detach is virtual and may change the array, which would make the
    // earlier iterator invalid.
    m_attachments.erase(std::find(m_attachments.begin(), m_attachments.end(), attachment));
    attachment->rig = nullptr;
}

void qvDynRig::DeleteAttachments() {
    // The last element is read afresh on each turn, so the loop stays correct if a Detach changes
    // the array.
    while (!m_attachments.empty()) {
        qvDynRigAttachment* last = m_attachments.back();
        RemoveAttachment(last);
        delete last;
    }
}

// Walks the array by iterator, so a handler must not add or remove attachments on this rig. The
// same holds for ResetAttachments.
void qvDynRig::SendCommand(const char* command) {
    for (auto it = m_attachments.rbegin(); it != m_attachments.rend(); ++it) (*it)->HandleCommand(command);
}

void qvDynRig::ResetAttachments() {
    for (auto it = m_attachments.rbegin(); it != m_attachments.rend(); ++it) (*it)->Reset();
}

// ---- Body and placement ---------------------------------------------------------------------------------------

void qvDynRig::SetUp(QV::Lump* lump, qvShape* shape) {
    // Linked by hand because the activation below does not reach this rig's OnActivated.
    LinkToChain();
    // A second SetUp replaces the body, so pointers obtained from GetBody before it are no longer
    // valid.
    delete m_body;
    m_body = new qvDynSimpleObject();
    qv_DynSimpleObject_Attach(m_body, 1000.0f, lump, shape);
    qv_DynSimpleObject_Activate(m_body);  // still the default delegate: OnActivated is not heard here
    m_body->delegate = this;
}

void qvDynRig::SetMass(float mass) {
    if (!m_body) return;
    const float old = m_body->mass;
    m_body->mass = mass;
    // Going from 1000 to 1500 gives k = 1.5, so a moment of 400 becomes 600. With an old mass of 0
    // there is no ratio, and the inertia is left alone.
    if (old != 0.0f) {
        const float k = mass / old;
        m_body->inertia = {m_body->inertia.x * k, m_body->inertia.y * k, m_body->inertia.z * k};
    }
}

void qvDynRig::ZeroVelocity() {
    if (m_body) qv_Physics_ZeroVelocity(m_body);
    // The stored copies are cleared too, or GetInterpolatedVelocity would go on blending in the
    // old motion.
    velocitySnapshot = currentVelocity = {0.0f, 0.0f, 0.0f};
}

void qvDynRig::DetachBody() {
    // m_body stays set, so methods that test only for a body still run afterwards; those that need
    // the lump test for it separately.
    if (m_body) m_body->Dispose();
}

void qvDynRig::SetDelegate(qvIDynRigDelegate* delegate) { m_delegate = delegate ? delegate : &g_qvRigNullDelegate; }

void qvDynRig::SetCollisionDelegate(qvIDynCollisionDelegate* delegate) {
    // Without a body the delegate is not remembered, so call this after SetUp, and again after
    // another SetUp, which makes a new body.
    if (!m_body) return;
    m_body->ownership |= kQvPhysBorrowedCollisionDelegate;
    m_body->extra = delegate;
}

// ---- Recording ------------------------------------------------------------------------------------------------

void qvDynRig::StartRecording(int slot, const qvDynRecordingOptions* options) {
    m_recording = 1;
    // The body starts before the attachments, so its recording is under way when their
    // CreateRecordedState hands over sub-states.
    if (m_body) qv_DynSimpleObject_StartRecording(m_body, slot, options);
    for (qvDynRigAttachment* attachment : m_attachments) attachment->CreateRecordedState();
}

void qvDynRig::AddRecordedSubState(QV::IDynSubState* sub_state) {
    if (m_body) qv_DynSimpleObject_AddRecordedSubState(m_body, sub_state);
}

void qvDynRig::RemoveRecordedSubState(QV::IDynSubState* sub_state) {
    if (m_body) qv_DynSimpleObject_RemoveRecordedSubState(m_body, sub_state);
}

void qvDynRig::StopRecording() {
    m_recording = 0;
    // The reverse of starting: attachments let go of their recorded state before the body's
    // recording is dropped.
    for (qvDynRigAttachment* attachment : m_attachments) attachment->ReleaseRecordedState();
    if (m_body) qv_DynSimpleObject_StopRecording(m_body);
}

// ---- Queries --------------------------------------------------------------------------------------------------

float qvDynRig::GetSpeedMPH() const { return m_body ? qv_Physics_GetSpeedMPH(m_body) : 0.0f; }

void qvDynRig::GetInterpolatedVelocity(qvV3* out) const {
    QV_ASSERT_MSG(out, "GetInterpolatedVelocity needs its vector");
    const qvV3 v = m_body ? m_body->velocity : qvV3{0.0f, 0.0f, 0.0f};
    const qvV3& s = velocitySnapshot;
    const float step = qv_Time_GetMechanicsStep();
    const float t = qv_Physics_GetDrawOffset();
    // Fraction of a mechanics step covered by the draw offset; a step of 0 gives 0 instead of a
    // division by zero.
    const float u = step > 0.0f ? t / step : 0.0f;
    if (qv_AR_GetState() > 1 && qv_AR_IsPlayingBack()) {
        // Reverse playback swaps the two ends. With v.x = 10, s.x = 8 and u = 0.25, forward
        // playback gives 9.5 and reverse playback 8.5. The fraction is not clamped in this branch.
        const bool backwards = qv_AR_GetReplaySpeed() < 0.0f;
        const qvV3& a = backwards ? s : v;
        const qvV3& b = backwards ? v : s;
        *out = {a.x * (1.0f - u) + b.x * u, a.y * (1.0f - u) + b.y * u, a.z * (1.0f - u) + b.z * u};
        return;
    }
    const float a = std::clamp(u, 0.0f, 1.0f);
    // w: the velocity the body began its step with (the velocity before integration is renewed by every
    // advance of the step, so by now it is all but the body's velocity).
    const qvV3 w = m_body ? m_body->frameStartVelocity : qvV3{0.0f, 0.0f, 0.0f};
    *out = {v.x * (1.0f - a) + s.x * a - w.x * a, v.y * (1.0f - a) + s.y * a - w.y * a,
            v.z * (1.0f - a) + s.z * a - w.z * a};
}

bool qvDynRig::IsBodyActive() const { return m_body && qv_DynSimpleObject_IsActive(m_body); }

// True when either of the two lowest bits of frozen is set.
bool qvDynRig::HasBodyStatus() const { return m_body && (m_body->frozen & 3) != 0; }

// Looks at the vertical part of the body's own Y axis; lying exactly on its side gives 0, which
// does not count as upside down.
bool qvDynRig::IsUpsideDown() const { return m_body && m_body->worldMatrix.m[1][1] < 0.0f; }

float qvDynRig::GetHeading() const { return m_body ? QvRigHeadingOf(m_body->worldMatrix) : 0.0f; }

float qvDynRig::GetLumpHeading() const {
    if (!m_body || !m_body->lump) return 0.0f;
    qvM34 world;
    m_body->lump->GetWorldMatrix(&world);
    return QvRigHeadingOf(world);
}

float qvDynRig::GetPitch() const { return m_body ? qv_Physics_GetPitch(m_body) : 0.0f; }

float qvDynRig::GetRoll() const { return m_body ? qv_Physics_GetRoll(m_body) : 0.0f; }

void qvDynRig::GetShapeCentre(qvV3* out) const {
    QV_ASSERT_MSG(out, "GetShapeCentre needs its vector");
    *out = {0.0f, 0.0f, 0.0f};
    // The output is already zero here, so a missing body, lump or shape reports the world origin.
    if (!m_body || !m_body->lump || !m_body->shape) return;
    const qvBox& b = m_body->shape->bounds;
    // Middle of the bounds in the lump's own space: min.x = -1 and max.x = 3 give 1. The product
    // below turns it by rows 0 to 2 and adds the position in row 3.
    const qvV3 centre{(b.min.x + b.max.x) * 0.5f, (b.min.y + b.max.y) * 0.5f, (b.min.z + b.max.z) * 0.5f};
    qvM34 world;
    m_body->lump->GetWorldMatrix(&world);
    *out = {centre.x * world.m[0][0] + centre.y * world.m[1][0] + centre.z * world.m[2][0] + world.m[3][0],
            centre.x * world.m[0][1] + centre.y * world.m[1][1] + centre.z * world.m[2][1] + world.m[3][1],
            centre.x * world.m[0][2] + centre.y * world.m[1][2] + centre.z * world.m[2][2] + world.m[3][2]};
}

// ---- Per-rig work of the passes -------------------------------------------------------------------------------

void qvDynRig::RunPrerender() {
    // The marker must be a named local: it lives to the end of the method and so covers the
    // attachments' work too.
    const QvRigActivityMarker marker(m_body);
    m_delegate->Prerender(this);
    for (qvDynRigAttachment* attachment : m_attachments) attachment->Prerender();
}

void qvDynRig::RunPrerenderNonPeer() {
    m_delegate->PrerenderNonPeer(this);
    for (qvDynRigAttachment* attachment : m_attachments) attachment->PrerenderNonPeer();
}

void qvDynRig::RunProcessDynamics() {
    const QvRigActivityMarker marker(m_body);
    // Taken before the delegate and the attachments run, so it holds the velocity from before
    // their work in this step. Without a body the old snapshot stays.
    if (m_body) velocitySnapshot = m_body->velocity;
    m_delegate->PreProcessDynamics(this);
    for (qvDynRigAttachment* attachment : m_attachments) attachment->ProcessDynamics();
    m_delegate->PostProcessDynamics(this);
}

void qvDynRig::ReplayStep() {
    const bool backwards = qv_AR_GetState() > 1 && qv_AR_IsPlayingBack() && qv_AR_GetReplaySpeed() < 0.0f;
    const qvV3 velocity = m_body ? m_body->velocity : qvV3{0.0f, 0.0f, 0.0f};
    // Must come before currentVelocity is overwritten. In reverse playback, velocities of 12 and
    // then 10 leave 12 in the snapshot and 10 in currentVelocity; otherwise both hold 10.
    velocitySnapshot = backwards ? currentVelocity : velocity;
    currentVelocity = velocity;
    m_delegate->ReplayStep(this);
    for (qvDynRigAttachment* attachment : m_attachments) attachment->ReplayStep();
}
