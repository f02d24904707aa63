// CDummyParameterChangeRecorder: the recorder a vehicle names when it changes its own handling parameters
// (the slippery wheel-spin overrides) and nothing should keep a record of the change. Both operations do
// nothing. It holds no state, so the one shared instance needs neither start-up nor reset.
#pragma once

#include "game/tuning/IParameterChangeRecorder.h"

class CDummyParameterChangeRecorder final : public IParameterChangeRecorder {
public:
    void RecordChange(int kind, int operation, float value, IParameterChangeOwner* owner) override;
    void ForgetChange(int kind, int operation, IParameterChangeOwner* owner) override;
};

// The one shared instance (stateless, alive for the whole process).
CDummyParameterChangeRecorder* DummyParameterChangeRecorder();
