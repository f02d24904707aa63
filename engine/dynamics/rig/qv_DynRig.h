// qvDynRig: a rigid body of the dynamics world driven and dressed by plug-in components.
//
// A rig owns one simple dynamic object (its body) and is that body's delegate; it carries named 32-bit
// controls through which its components and the game talk (a driver writes "THROTTLE", the wheels
// write "ENGINE_REVS", the engine sound reads it); it holds an ordered list of attachments (wheels,
// sounds, effects, lights) and reports to one game-side delegate (qvIDynRigDelegate). Every active rig
// is on one global chain, newest first; the rig passes (qv_DynRigPasses.h) walk it each frame and each
// mechanics step.
//
// Ownership: the rig owns its body and its attachments (deleted last first); a control's value word
// lives as long as the rig, so users look a control up once and keep the pointer. Control names are not
// copied: every caller passes a literal.
//
// Threads: the chain, the attachment array and the control list change on the game-update thread only,
// outside the passes. Controls are plain words: each has one writer, and the passes order writers and
// readers.
#pragma once

#include <cstdint>
#include <cstring>
#include <list>
#include <string>
#include <vector>

#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/objects/qv_ClassFactory.h"

namespace QV {
class IDynSubState;
class Lump;
class LumpContext;
}
struct qvShape;
struct qvDynRecordingOptions;
class qvDynRig;
class qvIDynCollisionDelegate;

// The game side of a rig (the game vehicle). The first nine take the rig.
class qvIDynRigDelegate {
public:
    virtual ~qvIDynRigDelegate() = default;
    virtual void UpdateControls(qvDynRig* rig) = 0;
    virtual void PreProcessDynamics(qvDynRig* rig) = 0;
    virtual void PostProcessDynamics(qvDynRig* rig) = 0;
    virtual void EndStep(qvDynRig* rig) = 0;
    virtual void ReplayStep(qvDynRig* rig) = 0;
    virtual void PostDynamics(qvDynRig* rig) = 0;
    virtual void Prerender(qvDynRig* rig) = 0;
    virtual void PrerenderNonPeer(qvDynRig* rig) = 0;
    virtual void PostPrerender(qvDynRig* rig) = 0;
    // Higher values get their pre-render task submitted first.
    virtual int GetPrerenderPriority() = 0;
};

// The delegate of a rig without one of its own: does nothing, priority 0.
class qvDynRigNullDelegate final : public qvIDynRigDelegate {
public:
    void UpdateControls(qvDynRig*) override {}
    void PreProcessDynamics(qvDynRig*) override {}
    void PostProcessDynamics(qvDynRig*) override {}
    void EndStep(qvDynRig*) override {}
    void ReplayStep(qvDynRig*) override {}
    void PostDynamics(qvDynRig*) override {}
    void Prerender(qvDynRig*) override {}
    void PrerenderNonPeer(qvDynRig*) override {}
    void PostPrerender(qvDynRig*) override {}
    int GetPrerenderPriority() override { return 0; }
};
// The one shared instance.
qvIDynRigDelegate* qv_DynRig_NullDelegate();

// A component of a rig, created by class name through the class factory. The owning rig calls the
// operations below; Prerender and PrerenderNonPeer run on workers (see qv_DynRigPasses.h) and must not
// touch another rig.
class qvDynRigAttachment : public qvIClassFactoryBase {
public:
    int Initialise(void* parameters) override {
        (void)parameters;
        return 0;
    }
    // Removes the attachment from its rig first.
    ~qvDynRigAttachment() override;

    virtual void Prerender() = 0;
    virtual void PrerenderNonPeer() = 0;
    virtual void ProcessDynamics() {}
    virtual void EndStep() {}
    virtual void ReplayStep() {}
    virtual void PostDynamics() {}
    // Right after the attachment joined a rig: look up the controls it uses.
    virtual void BindControls() {}
    // When it leaves its rig, before it leaves the array.
    virtual void Detach() {}
    virtual void Reset() {}
    // "POS_SET" after the rig was placed; other names through SendCommand.
    virtual void HandleCommand(const char* command) { (void)command; }
    virtual void CreateRecordedState() {}
    virtual void ReleaseRecordedState() {}
    // Bytes this attachment adds to the rig's replay record, written and read back exactly.
    virtual int GetRecordSize() { return 0; }
    virtual void WriteRecord(std::uint8_t* bytes) { (void)bytes; }
    virtual void ReadRecord(const std::uint8_t* bytes) { (void)bytes; }

    qvDynRig* rig = nullptr;  // null while the attachment belongs to no rig
};

// A rig attachment of the class registered under `name` (see qv_ClassFactory_Create): uninitialised, or
// initialised with the caller's parameter (a qvDynRigAttachmentArgs for attachments read from a set-up).
inline bool qv_ClassFactory_CreateAttachment(qvDynRigAttachment*& out, const char* name) {
    return qv_ClassFactory_Create(out, name);
}
inline bool qv_ClassFactory_CreateAttachmentWithArgs(qvDynRigAttachment*& out, const char* name, void* parameter) {
    return qv_ClassFactory_Create(out, name, parameter);
}

// What an attachment created from a set-up text receives in Initialise: its definition text (the value
// lines of its section, joined by "\n") and the lump context its models load through. Either may be null.
struct qvDynRigAttachmentArgs {
    const char* definition;
    QV::LumpContext* context;
};

// A named control: one 32-bit word read as a float by most users and as an integer by flag controls.
struct qvDynRigControl {
    std::uint32_t word = 0;
    const char* name = nullptr;

    float GetFloat() const {
        float value;
        std::memcpy(&value, &word, sizeof value);
        return value;
    }
    void SetFloat(float value) { std::memcpy(&word, &value, sizeof word); }
    std::int32_t GetInt() const { return static_cast<std::int32_t>(word); }
    void SetInt(std::int32_t value) { word = static_cast<std::uint32_t>(value); }
};

class qvDynRig : public qvIDynSimpleObjectDelegate {
public:
    qvDynRig();
    qvDynRig(const qvDynRig&) = delete;
    qvDynRig& operator=(const qvDynRig&) = delete;
    // Off the chain, recording stopped, attachments deleted last first, then the body.
    ~qvDynRig() override;

    // ---- Body delegate: activation puts the rig on the chain, deactivation takes it off ----
    void OnActivated(qvPhysicsObject* body) override;
    void OnDeactivated(qvPhysicsObject* body) override;

    virtual void Activate();
    virtual void Deactivate();
    // Orthonormal (X kept, X-Y plane kept), placed with the jointed hierarchy, then "POS_SET" to every
    // attachment, last first. The delegate's OnTeleported is not called.
    virtual void SetMatrix(const qvM34& matrix);
    virtual void SetPositionAndHeading(float x, float y, float z, float degrees);

    // ---- Controls (names compared without regard to ASCII case) ----
    // The control of the name; when absent a new one holding `value`. Null (last error 30) for a null name.
    qvDynRigControl* AddControl(const char* name, std::uint32_t value);
    // The same, a new control holding 0.
    qvDynRigControl* GetControl(const char* name);
    // The control or null; never adds.
    qvDynRigControl* FindControl(const char* name);
    std::size_t GetControlCount() const { return m_controls.size(); }

    // ---- Attachments ----
    void AddAttachment(qvDynRigAttachment* attachment);
    void AddAttachmentFirst(qvDynRigAttachment* attachment);
    // Creates the attachment class registered under the name (initialised with the parameters) and adds
    // it; null, and nothing added, for a name that is not registered or a class that is no attachment.
    qvDynRigAttachment* CreateAttachment(const char* class_name, void* parameters);
    // Detach, then out of the array (order kept), owner cleared; nothing for one the rig does not hold.
    void RemoveAttachment(qvDynRigAttachment* attachment);
    // Last to first: removed, then deleted.
    void DeleteAttachments();
    void SendCommand(const char* command);  // last to first
    void ResetAttachments();                // last to first
    const std::vector<qvDynRigAttachment*>& GetAttachments() const { return m_attachments; }

    // ---- Body and placement ----
    // On the chain, a new body attached to the lump (mass 1000, the shape or the hierarchy's box),
    // activated, and this rig made the body's delegate.
    void SetUp(QV::Lump* lump, qvShape* shape);
    // New mass; the moments of inertia scale by new / old.
    void SetMass(float mass);
    void ZeroVelocity();
    // Detaches the body from its lump, keeping the body.
    void DetachBody();
    void SetName(const char* name) { m_name = name ? name : ""; }
    const std::string& GetName() const { return m_name; }
    // Null stores the shared null delegate.
    void SetDelegate(qvIDynRigDelegate* delegate);
    qvIDynRigDelegate* GetDelegate() const { return m_delegate; }
    // The body will not delete it (ownership bit 0x800).
    void SetCollisionDelegate(qvIDynCollisionDelegate* delegate);
    qvDynSimpleObject* GetBody() const { return m_body; }

    // ---- Recording ----
    // Sets the recording flag, starts the body's recording (qv_DynSimpleObject_StartRecording, with a
    // body), then CreateRecordedState on every attachment, first to last.
    void StartRecording(int slot, const qvDynRecordingOptions* options);
    // Hands a sub-state to the body's recording wrapper (nothing without one); RemoveRecordedSubState
    // takes it back before the sub-state goes.
    void AddRecordedSubState(QV::IDynSubState* sub_state);
    void RemoveRecordedSubState(QV::IDynSubState* sub_state);
    // Clears the flag, ReleaseRecordedState first to last, drops the body's recording wrapper and clears
    // its recording bit.
    void StopRecording();
    bool IsRecording() const { return m_recording != 0; }

    // ---- Queries ----
    float GetSpeedMPH() const;
    void GetInterpolatedVelocity(qvV3* out) const;
    bool IsBodyActive() const;
    bool HasBodyStatus() const;
    bool IsUpsideDown() const;
    float GetHeading() const;
    // The same from the lump's world matrix.
    float GetLumpHeading() const;
    float GetPitch() const;
    float GetRoll() const;
    void GetShapeCentre(qvV3* out) const;

    // ---- Per-rig work of the passes ----
    // RunPrerender and RunProcessDynamics show the rig's lump in their thread's activity text while they
    // run ("<tag>> ", the tag a character from the lump number) and three blanks afterwards.
    void RunPrerender();
    void RunPrerenderNonPeer();
    void RunProcessDynamics();
    void ReplayStep();

    // The global chain, newest first.
    static qvDynRig* GetFirst();
    qvDynRig* GetNext() const { return m_next; }
    bool IsOnChain() const;
    void LinkToChain();
    void UnlinkFromChain();

    qvV3 velocitySnapshot{};  // the body's velocity taken by the passes (m/s, world axes)
    qvV3 currentVelocity{};

private:
    void InsertAttachment(qvDynRigAttachment* attachment, bool first);

    qvDynRig* m_next = nullptr;
    qvDynRig* m_prev = nullptr;
    std::uint8_t m_recording = 0;
    std::vector<qvDynRigAttachment*> m_attachments;
    std::list<qvDynRigControl> m_controls;  // nodes never move: their words' addresses stay valid
    qvDynSimpleObject* m_body = nullptr;
    qvIDynRigDelegate* m_delegate;
    std::string m_name;
};
