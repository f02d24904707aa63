// QV::YebisPPContext: the kit system's context of one viewport. It holds one settings script (one holder
// of it; never none), the viewport's optional post-process effect, and the camera history motion blur
// needs: this frame's and last frame's camera matrix and camera values (near, far, field of view).
//
// SetScript takes the new script before it lets the old one go, so selecting the current script again
// neither unloads nor reloads its module. SetViewport takes the camera's values as this frame's; the
// history moves on once per render (UpdateCameraHistory), and stops while the viewport has no camera.
//
// Threads: property access by name takes the one process-wide property lock; everything else runs on the
// thread that renders or on the one that sets viewports up, which never overlap.
#pragma once

#include <array>
#include <cstdint>

#include "engine/graphics/render/qv_PostProcess.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "engine/scripting/binding/qv_AccessorValue.h"

namespace QV {

class YebisScript;

// A typed value of a settings property, as contexts pass it by name.
struct PPValue {
    qvAccessorValue value;
};

// Near plane, far plane and field of view (degrees).
struct PPCameraValues {
    float nearPlane = 0.0f;
    float farPlane = 0.0f;
    float fov = 0.0f;
};

class YebisPPContext final : public IPPContext {
public:
    // Holds the script (the caller's reference passes to the context).
    explicit YebisPPContext(YebisScript* script);
    ~YebisPPContext() override;
    YebisPPContext(const YebisPPContext&) = delete;
    YebisPPContext& operator=(const YebisPPContext&) = delete;

    PPEffect* GetEffect() override { return m_effect; }
    void SetEffect(PPEffect* effect) override { m_effect = effect; }
    void SetScript(const char* name) override;
    void SetViewport(Viewport* viewport) override;
    bool IsHDREnabled() override;
    void SetProperty(const char* name, const PPValue* value) override;
    void GetProperty(const char* name, PPValue* value) override;

    YebisScript* GetScript() const { return m_script; }
    Viewport* GetViewport() const { return m_viewport; }
    qvImage* GetResolveImage() const { return m_resolve; }
    const qvM44& GetCameraMatrix() const { return m_camera; }
    const qvM44& GetPreviousCameraMatrix() const { return m_previousCamera; }
    const PPCameraValues& GetCameraValues() const { return m_values; }
    const PPCameraValues& GetPreviousCameraValues() const { return m_previousValues; }
    bool IsAntiAliasingOn() const;
    void SetAntiAliasingOn(bool on);
    bool IsMotionBlurOn() const;
    void SetMotionBlurOn(bool on);
    void SetHDREnabled(bool on);

    // Once per render, with the view being finished: this frame's values become last frame's, and the
    // view's camera matrix (as 4 x 4) and planes this frame's. Nothing unless the viewport has a camera.
    void UpdateCameraHistory(const Graphics::View& view);

private:
    qvImage* m_resolve = nullptr;  // a single-sample copy of a multisampled source; nothing fills it
    PPEffect* m_effect = nullptr;
    Viewport* m_viewport = nullptr;
    qvM44 m_camera{};
    qvM44 m_previousCamera{};
    PPCameraValues m_values;
    PPCameraValues m_previousValues;
    YebisScript* m_script = nullptr;
};

}  // namespace QV
