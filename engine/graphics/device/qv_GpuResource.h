// QV::Graphics::GpuResource: the base of everything a shader can read through a shader-resource view
// (images, and bare wrappers around one extra view of an image).
//
// It is a thread-safe reference count (starting at 1, the creator's) and one counted reference to a
// shader-resource view, which may be null. The view can be bound by the renderer while other threads
// hold references to the resource; the last release deletes the resource through its virtual
// destructor, which releases the view.
#pragma once

#include <cstddef>

#include "engine/system/objects/qv_ReferenceCount.h"

class qvD3D11RenderTargetView;
class qvD3D11ShaderResourceView;
class qvD3D11Texture2D;

namespace QV::Graphics {

class GpuResource : public QV::ThreadedReferenceCount {
public:
    GpuResource() = default;
    // Takes a reference of its own on the view (null allowed).
    explicit GpuResource(qvD3D11ShaderResourceView* view);
    ~GpuResource() override;

    qvD3D11ShaderResourceView* GetView() const { return m_view; }
    // The object whose count a holder changes: the resource itself, or the first of a family of
    // resources that live and die together.
    virtual GpuResource* GetReferenceOwner() { return this; }
    // What a shader reads when this resource is bound: itself, or the resource it is a window into.
    virtual GpuResource* GetBindingResource() { return this; }
    // The width in pixels of the image behind the resource, for code that sizes texture coordinates
    // without knowing image records; 0 for a resource that is no image or whose size is not known yet.
    virtual int GetImageWidth() const { return 0; }
    virtual int GetImageHeight() const { return 0; }
    // The resource's name for messages, or null.
    virtual const char* GetResourceName() const { return nullptr; }
    // The eight floats of an atlas view's rectangle (x, y, width, height in tiles, then u, v, du, dv in
    // the page), or null for a resource that is no atlas view.
    virtual const float* GetAtlasRectangle() const { return nullptr; }
    // The texture behind the resource and its render-target views (an image that is a render target),
    // for the command processor's clears, copies and target binds; none for other resources.
    virtual qvD3D11Texture2D* GetTargetTexture() const { return nullptr; }
    virtual std::size_t GetRenderTargetViewCount() const { return 0; }
    virtual qvD3D11RenderTargetView* GetRenderTargetView(std::size_t) const { return nullptr; }
    // Whether the resource's contents can be read now, and a wait until they can (for a resource that is
    // still loading; it returns at once otherwise).
    virtual bool IsReadyForUse() const { return true; }
    virtual void WaitUntilReadyForUse() {}
    // Replaces the view: a reference is taken on the new one and the old one released.
    void SetView(qvD3D11ShaderResourceView* view);
    // Exchanges the views of two resources (each keeps the reference it held); for resources that
    // trade their device objects wholesale.
    void SwapView(GpuResource& other) noexcept {
        qvD3D11ShaderResourceView* mine = m_view;
        m_view = other.m_view;
        other.m_view = mine;
    }

private:
    qvD3D11ShaderResourceView* m_view = nullptr;
};

}  // namespace QV::Graphics
