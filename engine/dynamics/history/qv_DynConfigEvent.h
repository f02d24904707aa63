// qvIDynConfigEvent: an undo record for a change that the world-state restore does not cover. Its maker
// captures the old value before changing it and files the event in the undo history
// (qv_DynConfigEvent_Add); a roll-back past the event's time applies it, putting the old value back.
// From filing on, only the history applies or releases it, and it ends in exactly one Release.
//
// CDynSimpleConfigEvent<T> keeps one value of type T at an address; CRememberMeToParent keeps a lump's
// remembered local matrix (or that it had none).
#pragma once

#include "engine/maths/vector/qv_MathsTypes.h"

#include <cstdint>

namespace QV {
class Lump;
}

class qvIDynConfigEvent {
public:
    virtual ~qvIDynConfigEvent() = default;
    // Puts back the state captured when the event was made.
    virtual void Apply() = 0;
    // Disposes of the event after use (a plain event deletes itself).
    virtual void Release() = 0;
    // The object whose state the event restores, so that the object's end can take its events out of the
    // history (qv_DynHistory_RemoveEventsOf) before they would touch it; null for an event of no object.
    virtual const void* GetOwner() const { return nullptr; }
};

template <class T>
class CDynSimpleConfigEvent : public qvIDynConfigEvent {
public:
    // Saves the value at the address now.
    explicit CDynSimpleConfigEvent(T* address) : m_saved(*address), m_address(address) {}
    void Apply() override { *m_address = m_saved; }
    void Release() override { delete this; }

private:
    T m_saved;
    T* m_address;
};

class CRememberMeToParent : public qvIDynConfigEvent {
public:
    // previous: the lump's remembered matrix before the change, or null when it had none.
    CRememberMeToParent(QV::Lump* lump, const qvM34* previous);
    void Apply() override;
    void Release() override { delete this; }

private:
    QV::Lump* m_lump;
    qvM34 m_saved{};
    bool m_hadNone;
};
