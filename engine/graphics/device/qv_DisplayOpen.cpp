// Display open: request to description, window, graphics system, published metrics.
#include "engine/graphics/device/qv_DisplayOpen.h"

#include <algorithm>
#include <atomic>

#include "engine/graphics/device/qv_DisplayState.h"
#include "engine/graphics/device/qv_DynamicVertices.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/device/qv_LuaEffectContext.h"
#include "engine/system/locale/qv_TextInput.h"
#include "platform/d3d11/qvDXGI_SwapChain.h"

namespace {

void Call(const std::atomic<void (*)()>& slot) {
    if (void (*function)() = slot.load(std::memory_order_acquire)) function();
}

// Every message waiting now; never blocks (the window's own pump sleeps in the background).
void PumpWaitingMessages() {
    qvWinMSG msg;
    while (qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE)) {
        qvWin_TranslateMessage(&msg);
        qvWin_DispatchMessage(&msg);
    }
}

}  // namespace

void qv_DisplayOpen_SetHooks(const qvDisplayOpenHooks& hooks) {
    qvGraphicsDeviceState& state = qv_GraphicsDevice_State();
    state.displayOpenResetTouchPoints.store(hooks.resetTouchPoints, std::memory_order_release);
    state.displayOpenScreenChanged.store(hooks.screenChanged, std::memory_order_release);
    state.displayOpenStartInput.store(hooks.startInput, std::memory_order_release);
}

int qv_Display_Open(qvDisplayRequest request) {
    qvGraphicsLockScope lock;
    // 1. Sizes and the metrics known before opening.
    const std::uint32_t modeWidth = std::max(1u, request.modeWidth);
    const std::uint32_t modeHeight = std::max(1u, request.modeHeight);
    const std::uint32_t windowWidth = request.windowWidth ? request.windowWidth : modeWidth;
    const std::uint32_t windowHeight = request.windowHeight ? request.windowHeight : modeHeight;
    const bool windowed = (request.flags & kQvDisplayFullScreen) == 0;
    QV::Graphics::DisplayDesc local;
    QV::Graphics::DisplayDesc& desc = request.desc ? *request.desc : local;
    qv_Display_SetOpen(false);
    qv_Display_SetBackBufferSize(modeWidth, modeHeight);
    qv_Display_SetWindowSize(windowWidth, windowHeight);
    qv_Display_SetModeFlags(windowed, request.flags, desc.multisample);

    // 2. The window, unless one is given (or a previous open made it: a second window is never made).
    if (!(request.flags & kQvDisplayNoWindow) && !qv_Window_GetHandle()) {
        qv_Window_SetWindowed(windowed);
        if (const int made = qv_Window_Create(static_cast<int>(windowWidth), static_cast<int>(windowHeight)); made != 0)
            return made;
    }

    // 3. The description.
    desc.windowWidth = windowWidth;
    desc.windowHeight = windowHeight;
    desc.modeWidth = modeWidth;
    desc.modeHeight = modeHeight;
    desc.refreshNumerator = request.refreshNumerator;
    desc.refreshDenominator = request.refreshDenominator;
    desc.adapterIndex = 0;
    desc.outputIndex = 0;
    desc.window = qv_Window_GetHandle();
    desc.referenceDevice = (request.flags & kQvDisplayReferenceDevice) ? 1 : 0;
    desc.windowed = windowed;

    // 4. The graphics system's half.
    {
        qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Get());
        if (!use || use->OpenDisplay(desc) != 0) return QV::Graphics::kQvDisplayCannotOpen;
    }
    // The input devices are found with the display (the keyboard and mouse belong to its window).
    Call(qv_GraphicsDevice_State().displayOpenStartInput);

    // 5. The mode actually set (in full screen the output's closest); Alt+Enter stays the game's.
    const std::uint32_t backWidth = std::max(1u, desc.modeWidth);
    const std::uint32_t backHeight = std::max(1u, desc.modeHeight);
    qv_Display_SetModeSize(desc.modeWidth, desc.modeHeight);
    qv_Display_SetBackBufferSize(backWidth, backHeight);
    qv_Display_SetRefreshRate(desc.refreshNumerator, desc.refreshDenominator);
    if (!windowed) qvDXGI_MakeWindowAssociation(reinterpret_cast<std::uintptr_t>(desc.window), QVDXGI_MWA_NO_ALT_ENTER);

    // 6. The renderer's targets for the new size (unless kQvDisplayNoRendererTargets).
    //    The renderer's lighting flag follows the request (off with kQvDisplayLightingOff).
    {
        qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
        if (use && use->GetRenderer()) use->GetRenderer()->SetLightingEnabled(!(request.flags & kQvDisplayLightingOff));
    }
    if (!(request.flags & kQvDisplayNoRendererTargets)) {
        qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
        if (use && use->GetRenderer()) {
            qvGraphicsLockScope lock;
            use->GetRenderer()->ResizeScreen(backWidth, backHeight);
        }
    }

    // 7. The aspect ratio, then everyone who adapts to the new screen.
    qv_Display_SetAspectRatio(static_cast<float>(backWidth) / static_cast<float>(backHeight));
    Call(qv_GraphicsDevice_State().displayOpenResetTouchPoints);
    Call(qv_GraphicsDevice_State().displayOpenScreenChanged);

    // 8. Windowed, the window is shown at its size unless the request keeps it as it is.
    if (windowed && !(request.flags & kQvDisplayKeepWindow) && qv_Window_GetHandle()) {
        qv_Window_ApplyWindowedMode(static_cast<int>(windowWidth), static_cast<int>(windowHeight));
        qvWin_ShowWindow(qv_Window_GetHandle(), QVWIN_SW_SHOW);
    }

    // 9. The messages all of this caused, then ready.
    PumpWaitingMessages();
    qv_Display_SetOpen(true);
    // An open display may render (until the window is closed or deactivated).
    qv_Window_SetGraphicsEnabled(true);
    return 0;
}

int qv_Graphics_Open(const qvDisplayRequest& request) {
    qvGraphicsLockScope lock;
    const int opened = qv_Display_Open(request);
    if (opened != 0) return opened;
    if (!qv_GraphicsDevice_State().graphicsInitialised.exchange(true, std::memory_order_acq_rel)) {
        qv_Graphics_LoadEffectScripts();
    } else {
        // The window's text input is set up again for the re-opened display (its work strings made anew).
        qv_TextInput_Stop();
        qv_TextInput_Start();
        // The dynamic vertex buffers made again (from their 3 MB minimum) at the next frame's end.
        qv_DynamicVertices_DestroyAll();
    }
    return 0;
}

bool qv_Graphics_IsOpen() {
    return qv_GraphicsDevice_State().graphicsInitialised.load(std::memory_order_acquire);
}
void qv_Graphics_ClearOpen() {
    qv_GraphicsDevice_State().graphicsInitialised.store(false, std::memory_order_release);
}
