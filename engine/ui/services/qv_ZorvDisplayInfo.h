// CZorvDisplayInfo: the display record every menu system object shares (a QV::CountedService): the
// current input source, the authored and visible screen sizes, the pixel density and the debug switches.
// Also the input source names, and the platform name and code the menus assume.
//
// Threads: the record is read and written by the thread that runs the menu passes, except the input
// source, which game threads read through the wrapper (atomic).
#pragma once

#include <atomic>
#include <cstdint>

#include "engine/ui/services/qv_CountedService.h"

// The input source codes (0 before the first detection).
inline constexpr std::int32_t kQvZorvInputSourceController = 1;
inline constexpr std::int32_t kQvZorvInputSourceKeyboard = 2;
inline constexpr std::int32_t kQvZorvInputSourceMouse = 3;
inline constexpr std::int32_t kQvZorvInputSourceTouch = 4;

class CZorvDisplayInfo {
public:
    static constexpr std::int32_t kDefaultPpi = 72;
    static constexpr std::uint32_t kDefaultPpiThreshold = 280;

    std::int32_t GetInputSource() const { return m_inputSource.load(std::memory_order_relaxed); }
    void SetInputSource(std::int32_t source) { m_inputSource.store(source, std::memory_order_relaxed); }
    bool GetAutoscale() const { return m_autoscale; }
    void SetAutoscale(bool on) { m_autoscale = on; }
    float GetAuthoredWidth() const { return m_authoredWidth; }
    float GetAuthoredHeight() const { return m_authoredHeight; }
    float GetAuthoredCentreX() const { return m_authoredCentreX; }
    float GetAuthoredCentreY() const { return m_authoredCentreY; }
    // Stores the authored size and its halves as the authored centre.
    void SetAuthoredResolution(float width, float height);
    float GetVisibleWidth() const { return m_visibleWidth; }
    float GetVisibleHeight() const { return m_visibleHeight; }
    void SetVisibleSize(float width, float height) {
        m_visibleWidth = width;
        m_visibleHeight = height;
    }
    float GetViewportAspect() const { return m_viewportAspect; }
    void SetViewportAspect(float aspect) { m_viewportAspect = aspect; }
    std::int32_t GetPpi() const { return m_ppi; }
    void SetPpi(std::int32_t ppi) { m_ppi = ppi; }
    std::uint32_t GetPpiThreshold() const { return m_ppiThreshold; }
    void SetPpiThreshold(std::uint32_t threshold) { m_ppiThreshold = threshold; }
    // "ppi_high" when the ppi reaches the threshold (compared unsigned), else "ppi_low".
    const char* GetDensityClass() const;
    const char* GetTooltipText() const { return m_tooltipText; }
    void SetTooltipText(const char* text) { m_tooltipText = text; }
    bool GetDebugHighlight() const { return m_debugHighlight; }
    void SetDebugHighlight(bool on) { m_debugHighlight = on; }
    bool GetSearchThrough() const { return m_searchThrough; }
    void SetSearchThrough(bool on) { m_searchThrough = on; }
    bool GetNestedHitTest() const { return m_nestedHitTest; }
    void SetNestedHitTest(bool on) { m_nestedHitTest = on; }
    bool GetEditMode() const { return m_editMode; }
    void SetEditMode(bool on) { m_editMode = on; }

    // "unknown" (0 and any code not listed), "controller", "keyboard", "mouse", "touch".
    static const char* GetInputSourceName(std::int32_t source);

private:
    std::atomic<std::int32_t> m_inputSource{0};
    bool m_autoscale = true;
    float m_authoredWidth = 0.0f;
    float m_authoredHeight = 0.0f;
    float m_visibleWidth = 0.0f;
    float m_visibleHeight = 0.0f;
    float m_viewportAspect = 0.0f;
    float m_authoredCentreX = 0.0f;
    float m_authoredCentreY = 0.0f;
    std::int32_t m_ppi = kDefaultPpi;
    std::uint32_t m_ppiThreshold = kDefaultPpiThreshold;
    const char* m_tooltipText = nullptr;  // not owned: the item that set it keeps it
    bool m_debugHighlight = false;
    bool m_searchThrough = false;
    bool m_nestedHitTest = false;
    bool m_editMode = false;
};

using CZorvDisplayInfoService = QV::CountedService<CZorvDisplayInfo>;

// The platform the menus assume, process-wide: "PC" (code 0) until the game names another. Setting it
// keeps a copy of the name and answers its code: "X360" 1, "PS3" 2, "PC" 0, "IPAD" 3, "ANDROID" 4,
// "XBOX_ONE" 5, "PS4" 6, "IPHONE" 7 (compared without regard to case), -1 for any other name, which is
// stored all the same. A null name is taken as "".
std::int32_t qv_Zorv_SetPlatformName(const char* name);
// The stored name; valid until the next qv_Zorv_SetPlatformName.
const char* qv_Zorv_GetPlatformName();
std::int32_t qv_Zorv_GetPlatformCode();
// Back to "PC" and 0 (tests).
void qv_Zorv_ResetPlatform();
