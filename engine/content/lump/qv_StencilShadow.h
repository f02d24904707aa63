// QV::StencilShadow: the object of a lump that an object file marks as the stencil shadow of the object
// above it (save type "SHAD"). The renderer owns the shadow's look; the object file code makes it, so it
// sits with the other lump objects read here.
//
// The object is inert: it keeps a counted reference to the object it shadows and the shadow's length
// (20 units when made), draws nothing, answers no visibility test and is captured by no pass (every
// renderer entry point is the lump object's neutral default). Written back, it is an empty object: the
// four-character save type "NULL" and nothing else, so a re-saved file reads as a null lump there.
//
// Threads: as any lump object (the count is interlocked; the fields are set once, when made).
#pragma once

#include "engine/maths/lump/qv_LumpObject.h"

namespace QV {

class StencilShadow : public LumpObject {
public:
    // The length of a new stencil shadow.
    static constexpr float kDefaultLength = 20.0f;

    // Holds one added reference on the shadowed object (null allowed: a shadow of nothing).
    explicit StencilShadow(LumpObject* shadowed);
    ~StencilShadow() override;
    StencilShadow(const StencilShadow&) = delete;
    StencilShadow& operator=(const StencilShadow&) = delete;

    void Serialise(Lump* lump, LumpWriter& out) override;

    LumpObject* GetShadowed() const { return m_shadowed; }
    float GetLength() const { return m_length; }

private:
    LumpObject* m_shadowed;
    float m_length = kDefaultLength;
};

}  // namespace QV

// A new stencil shadow of the object, with one reference for the caller.
QV::StencilShadow* qv_StencilShadow_Create(QV::LumpObject* shadowed);
