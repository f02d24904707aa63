// qv_DynToolObjects: stand-in breakables and collision delegates for tools that edit dynamics descriptions
// and write them back, where the real classes are not wanted. Each keeps its entry's text and prints it
// back under its tag; neither breaks nor reacts to collisions.
//
// WriteDescription prints "<breakable>\r\n" (or "<collision>\r\n") and the kept text; when the text does
// not fit the room left the answer is 0 (nothing countable was written).
#pragma once

#include <string>

#include "engine/physics/core/qv_DynCollisionDelegate.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "engine/system/objects/qv_ReferenceCount.h"

struct qvScript;

// Counted like the engine's own breakables: the body that holds it is its owner, and the body's release
// (its last reference) deletes it.
class ToolBreakable : public qvIDynBreakableObject, public QV::ReferenceCount {
public:
    // A new tool breakable whose text is the class name.
    static ToolBreakable* Create(const char* class_name);

    int Initialise(void*) override { return 0; }
    bool ShouldBreak(QV::Lump*, float, void*, int, float*) override { return false; }
    void SetImpulseScale(float) override {}
    void Break(QV::Lump*, void*) override {}
    qvIDynBreakableObject* AddRef() override;
    void Release() override;
    void Reset() override {}
    const char* GetDescription() override { return text.c_str(); }
    int WriteDescription(char* buffer, int room) override;
    // The raw text from the cursor to the next line starting with "<", "[" or "}" (line ends kept).
    void ReadDescription(qvScript* script);

    std::string text;
};

// The sub-factory a description tool registers for each breakable class name it wants kept as text.
class ToolBreakableSubFactory : public qvIClassSubFactory {
public:
    qvIClassFactoryBase* Create(std::string_view class_name) override;
};

class ToolCollision : public qvIDynCollisionDelegate, public qvIClassFactoryBase {
public:
    int Initialise(void*) override { return 0; }
    void OnCollision(const qvDynCollisionReport&) override {}
    void OnBreakFree(qvPhysicsObject*, qvPhysicsObject*) override {}
    void OnStepContact(qvPhysicsObject*, qvPhysicsObject*, std::uintptr_t) override {}
    int WriteDescription(char* buffer, int room);
    void ReadDescription(qvScript* script);

    std::string text;
};

// The raw script text from the cursor up to the start of the next line that begins with "<", "[" or "}",
// the cursor left there.
std::string qv_DynIO_ReadRawEntryText(qvScript* script);
