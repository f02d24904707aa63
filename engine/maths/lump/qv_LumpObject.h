// QV::LumpObject: whatever a lump shows or does (a model, skinned model, light, camera, spline,
// poly-line, stencil shadow, skid marks, effect instance, shrubbery, or an adapter over another object).
//
// A reference-counted object reached through one fixed table of virtual operations, so that the lump
// code, the renderer and the object-file code can use any object without knowing its class. The base
// answers every operation with a neutral default (no model, no casts, "unknown", visibility 4 = "no
// answer"); each concrete class supplies the operations it needs.
//
// Ownership: born with one reference, its creator's. A lump holds one reference on its attached object
// (QV::Lump::SetObject); caches and sharing copies hold their own. The last release deletes the object.
//
// QV::LumpObjectAdapter wraps another object (the adaptee, on which it holds one reference) and forwards
// the geometric and rendering operations to it.
//
// The base lives with the maths library so that the maths objects that hang on lumps (poly-lines,
// splines) can derive from it; everything it names of the scene and the renderer is only declared.
// Objects write their object-file chunk through a LumpWriter, which the object-file writer provides.
//
// Threads: the count changes with interlocked operations, so objects may be shared between the main
// thread, the game update and the content I/O threads that load them; nothing else is synchronised.
#pragma once

#include "engine/system/memory/qv_ClearMemory.h"
#include "engine/system/objects/qv_ReferenceCount.h"

#include <cstddef>
#include <cstdint>

struct qvPlane;
struct qvV3;

namespace QV {

// The byte sink an object writes its object-file chunk to.
class LumpWriter {
public:
    virtual ~LumpWriter() = default;
    // Appends size bytes; false when they could not all be written.
    virtual bool Write(const void* data, std::size_t size) = 0;
};

class Lump;
class Model;
class SkinnedModel;
class Camera;
class Light;
class VFXInstance;
class VFXShrubbery;
class PolyLine;
class Spline;
class SkidMarks;

namespace Graphics {
struct RenderContext;
struct RenderBucketEntry;
using DrawItem = RenderBucketEntry;
struct DrawList;
struct RenderParameters;
}  // namespace Graphics

class LumpObject : public ClearMemory, public ThreadedReferenceCount {
public:
    // The class word: 2 models and effect instances, 1 poly-lines, 0 lights, splines, shadows, adapters.
    explicit LumpObject(std::int32_t classWord) : objectClass(classWord) {}
    ~LumpObject() override = default;

    // Writes the object's chunk of an object file, opened by its four-character save type.
    virtual void Serialise(Lump* lump, LumpWriter& out) = 0;
    // The model whose geometry the lump shows (a model itself, a skinned model its source, an adapter its
    // adaptee's answer).
    virtual Model* GetModel() { return nullptr; }
    // The renderer's entry points. CollectDrawItems queues the object into a view's draw list (what the
    // maths and renderer code name CollectDraw and GatherDrawItems).
    virtual int CollectDrawItems(Lump* /*lump*/, std::uint32_t /*passMask*/, Graphics::DrawList* /*list*/) { return 0; }
    virtual void Draw(Graphics::RenderContext* /*context*/, Graphics::DrawItem* /*item*/, Graphics::RenderParameters* /*parameters*/) {}
    virtual void DrawDepth(Graphics::RenderContext* /*context*/, Graphics::DrawItem* /*item*/, Graphics::RenderParameters* /*parameters*/) {}
    virtual void DrawDebug(Graphics::RenderContext* /*context*/, Graphics::DrawItem* /*item*/, Graphics::RenderParameters* /*parameters*/) {}
    virtual void SetLump(Lump* /*lump*/) {}
    // Called after the lump's world matrix was recomputed: an object with extent stores a pointer to its
    // world box (six floats) in *box; the base leaves it null.
    virtual void UpdateTransform(std::uint32_t /*zero*/, Lump* /*lump*/, const float** /*box*/) {}
    // The object a copied lump gets, with one reference for the caller: the base shares itself.
    virtual LumpObject* Instantiate() {
        AddRef();
        return this;
    }
    // Whether the light on lightLump affects this object on lump.
    virtual bool IsLitBy(Lump* /*lightLump*/, Lump* /*lump*/) { return false; }
    virtual const char* GetName() { return "unknown"; }
    virtual void PreRender(Graphics::RenderParameters* /*parameters*/) {}
    virtual void Notify(Lump* /*lump*/) {}
    // 0 outside one of the six planes, 2 possibly seen, 4 no answer: the object's visibility class
    // (GetVisibilityClass, TestFrustum).
    virtual int TestVisibility(const qvPlane* /*planes*/, Lump* /*lump*/, std::uint32_t /*spare*/) { return 4; }
    // As above, outside a plane only when both the current and the offset position are.
    virtual int TestSweptVisibility(const qvV3* /*offset*/, const qvPlane* /*planes*/, Lump* /*lump*/, std::uint32_t /*spare*/) {
        return 4;
    }
    // Casts to the concrete classes (each class answers its own with itself).
    virtual Model* AsModel() { return nullptr; }
    virtual Camera* AsCamera() { return nullptr; }
    virtual Light* AsLight() { return nullptr; }
    virtual VFXInstance* AsVFXInstance() { return nullptr; }
    virtual VFXShrubbery* AsVFXShrubbery() { return nullptr; }
    virtual SkinnedModel* AsSkinnedModel() { return nullptr; }
    virtual PolyLine* AsPolyLine() { return nullptr; }
    virtual Spline* AsSpline() { return nullptr; }
    virtual SkidMarks* AsSkidMarks() { return nullptr; }
    // Frame an attachment to a lump.
    virtual void OnDetach(Lump* /*lump*/) {}
    virtual void OnAttach(Lump* /*lump*/) {}

    std::int32_t GetObjectClass() const { return objectClass; }

private:
    std::int32_t objectClass;
};

class LumpObjectAdapter : public LumpObject {
public:
    // Holds one reference on the adaptee (null allowed: then only the operations it does not forward are
    // valid).
    explicit LumpObjectAdapter(LumpObject* wrapped);
    ~LumpObjectAdapter() override;

    // Replaces the adaptee, moving the counted reference; nothing when it is the one held.
    void SetAdaptee(LumpObject* wrapped);
    LumpObject* GetAdaptee() const { return adaptee; }

    void Serialise(Lump* lump, LumpWriter& out) override;
    Model* GetModel() override;
    int CollectDrawItems(Lump* lump, std::uint32_t passMask, Graphics::DrawList* list) override;
    void Draw(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) override;
    void DrawDepth(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) override;
    void DrawDebug(Graphics::RenderContext* context, Graphics::DrawItem* item, Graphics::RenderParameters* parameters) override;
    void SetLump(Lump* lump) override;
    void UpdateTransform(std::uint32_t zero, Lump* lump, const float** box) override;
    void PreRender(Graphics::RenderParameters* parameters) override;
    void Notify(Lump* lump) override;
    int TestVisibility(const qvPlane* planes, Lump* lump, std::uint32_t spare) override;
    int TestSweptVisibility(const qvV3* offset, const qvPlane* planes, Lump* lump, std::uint32_t spare) override;

protected:
    LumpObject* adaptee;
};

}  // namespace QV
