/*
 * Discards the parameter changes reported to it, so code that must name a recorder can name this
 * one when no record is wanted.
 */
#include "game/vehicles/damage/CDummyParameterChangeRecorder.h"

void CDummyParameterChangeRecorder::RecordChange(int kind, int operation, float value,
                                                 IParameterChangeOwner* owner) {
    (void)kind;
    (void)operation;
    (void)value;
    (void)owner;
}

void CDummyParameterChangeRecorder::ForgetChange(int kind, int operation, IParameterChangeOwner* owner) {
    (void)kind;
    (void)operation;
    (void)owner;
}

CDummyParameterChangeRecorder* DummyParameterChangeRecorder() {
    // Constant-initialised and stateless: there is nothing to set up or reset.
    static CDummyParameterChangeRecorder instance;
    // The caller does not own the instance and must not delete it.
    return &instance;
}
