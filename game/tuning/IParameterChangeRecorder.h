// IParameterChangeRecorder and IParameterChangeOwner: who changes a vehicle's handling parameters for a
// while (a powerup instance, the game rules, an upgrade) and the vehicle whose parameters they change.
//
// A recorder is told of each change it makes and of each it gives up, so that one that keeps its records
// can end all of its changes when it finishes (through the owner's EndChange). The others ignore both.
// Operations: 1 an override, 2 a scale factor.
#pragma once

class IParameterChangeOwner;

// The change operations a recorder is told of.
enum : int {
    kQvParameterChangeOverride = 1,
    kQvParameterChangeScale = 2,
};

class IParameterChangeRecorder {
public:
    virtual ~IParameterChangeRecorder() = default;
    // The recorder made a change of the kind on the owner.
    virtual void RecordChange(int kind, int operation, float value, IParameterChangeOwner* owner) = 0;
    // The recorder's change of the kind is being ended (it may have none).
    virtual void ForgetChange(int kind, int operation, IParameterChangeOwner* owner) = 0;
};

class IParameterChangeOwner {
public:
    virtual ~IParameterChangeOwner() = default;
    // Ends the recorder's active change of the kind and operation; false when it has none.
    virtual bool EndChange(int kind, int operation, IParameterChangeRecorder* recorder) = 0;
};
