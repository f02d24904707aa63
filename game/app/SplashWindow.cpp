#include "game/app/SplashWindow.h"

#include "engine/files/io/qv_FileIO.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/jobs/qv_Thread.h"
#include "engine/system/memory/qv_Memory.h"
#include "platform/gdiplus/qvGdip_Bitmap.h"
#include "platform/win32/qvWin_Window.h"

#include <condition_variable>
#include <mutex>
#include <vector>

// What the main thread and the splash thread share.
struct SplashWindow::Shared {
    std::string title;
    bool draggable = true;
    std::unique_ptr<qvGdipBitmap> image;

    std::mutex mutex;
    std::condition_variable changed;
    bool stop = false;           // guarded by mutex
    std::uint32_t threadId = 0;  // guarded by mutex: the thread's id once it has its queue
    bool ready = false;          // guarded by mutex: the ready event (auto-reset)
    bool ended = false;          // guarded by mutex
};

namespace {

// The picture over a transparent background, fully opaque as a whole: each pixel's own alpha applies.
constexpr std::uint32_t kQvSplashBackground = 0;
constexpr std::uint8_t kQvSplashConstantAlpha = 255;

// The splash window's record, for its procedure (which runs on the splash thread only).
thread_local SplashWindow::Shared* t_splash = nullptr;

qvWinLRESULT SplashProc(qvWinHWND window, std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam) {
    switch (message) {
        case QVWIN_WM_ACTIVATE: {
            const std::uint32_t state = static_cast<std::uint32_t>(wparam) & 0xFFFF;
            if (state > QVWIN_WA_CLICKACTIVE) break;
            // Active: above every other window; inactive: back among them.
            qvWin_SetWindowPos(window, state != QVWIN_WA_INACTIVE ? QVWIN_HWND_TOPMOST : QVWIN_HWND_NOTOPMOST, 0, 0, 0, 0,
                               QVWIN_SWP_NOMOVE | QVWIN_SWP_NOSIZE | QVWIN_SWP_SHOWWINDOW);
            return 0;
        }
        case QVWIN_WM_PAINT:
            qvWin_ValidateRect(window, nullptr);
            return 0;
        case QVWIN_WM_MOUSEMOVE:
            if (!t_splash || !t_splash->draggable) break;
            // A press on the caption: the system drags the window along.
            qvWin_SendMessage(window, QVWIN_WM_NCLBUTTONDOWN, QVWIN_HTCAPTION, 0);
            return 0;
        case QVWIN_WM_CREATE:
            return 0;
        default:
            break;
    }
    return qvWin_DefWindowProc(window, message, wparam, lparam);
}

void MarkEnded(SplashWindow::Shared& shared) {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.ended = true;
    shared.changed.notify_all();
}

// The window, placed centred on the work area with the picture's size and given its picture; null when
// it could not be made.
qvWinHWND CreateSplashWindow(const SplashWindow::Shared& shared) {
    const qvWinWndClass wc = {shared.title.c_str(), SplashProc, nullptr, 0, nullptr, nullptr};
    qvWin_RegisterClass(&wc);  // a second splash of the process finds the class registered
    const std::int32_t width = static_cast<std::int32_t>(shared.image->width);
    const std::int32_t height = static_cast<std::int32_t>(shared.image->height);
    qvWinRect work = {};
    qvWin_GetSystemWorkArea(&work);
    const qvWinPoint at = {(work.left + work.right - width) / 2, (work.top + work.bottom - height) / 2};
    const qvWinHWND window =
        qvWin_CreateWindow(QVWIN_WS_EX_LAYERED, shared.title.c_str(), shared.title.c_str(),
                           QVWIN_WS_POPUP | QVWIN_WS_VISIBLE | QVWIN_WS_CLIPCHILDREN, at.x, at.y, width, height, nullptr);
    if (!window) return nullptr;
    qvWin_ShowWindow(window, QVWIN_SW_SHOWNOACTIVATE);
    const std::vector<std::uint32_t> pixels = qvGdip_GetHBITMAP(*shared.image, kQvSplashBackground);
    qvWin_UpdateLayeredWindow(window, &at, width, height, pixels.data(), kQvSplashConstantAlpha, true);
    return window;
}

std::uint32_t SplashThread(void* argument) {
    const std::unique_ptr<std::shared_ptr<SplashWindow::Shared>> held(static_cast<std::shared_ptr<SplashWindow::Shared>*>(argument));
    SplashWindow::Shared& shared = **held;
    const qvWinHWND window = shared.image ? CreateSplashWindow(shared) : nullptr;
    if (!window) {
        MarkEnded(shared);
        return 0;
    }
    t_splash = &shared;
    // The queue first (a peek makes it), so that the quit message can reach the thread from now on.
    qvWinMSG msg;
    qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_NOREMOVE);
    bool stopping = false;
    {
        std::lock_guard<std::mutex> lock(shared.mutex);
        shared.threadId = qvWin_GetCurrentThreadId();
        stopping = shared.stop;
        shared.ready = true;
        shared.changed.notify_all();
    }
    while (!stopping && qvWin_GetMessage(&msg, nullptr) != 0) {
        qvWin_DispatchMessage(&msg);
        std::lock_guard<std::mutex> lock(shared.mutex);
        stopping = shared.stop;
    }
    qvWin_DestroyWindow(window);
    t_splash = nullptr;
    MarkEnded(shared);
    return 0;
}

// The picture, or null (logged) when it is missing or cannot be decoded.
std::unique_ptr<qvGdipBitmap> LoadSplashPicture(const char* path) {
    std::size_t size = 0;
    void* data = path ? qv_LoadFile(path, &size, false) : nullptr;
    if (!data) return nullptr;
    std::unique_ptr<qvGdipBitmap> image;
    std::string why;
    const qvGdipStatus status = qvGdip_CreateBitmapFromStream(static_cast<const std::uint8_t*>(data), size, &image, &why);
    qv_Mem_Free(data);
    if (status != qvGdipStatus::Ok) {
        qv_Log("Splash picture %s not shown: %s", path, why.c_str());
        return nullptr;
    }
    return image;
}

}  // namespace

SplashWindow::SplashWindow(const char* imagePath) : m_shared(std::make_shared<Shared>()) {
    m_shared->title = kTitle;
    m_shared->draggable = true;
    m_shared->image = LoadSplashPicture(imagePath);
}

SplashWindow::~SplashWindow() { Stop(); }

bool SplashWindow::HasImage() const { return m_shared->image != nullptr; }

void SplashWindow::Start() {
    if (m_thread) return;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stop = false;
        m_shared->threadId = 0;
        m_shared->ready = false;
        m_shared->ended = false;
    }
    // The thread holds its own reference to the shared record, which it lets go of when it ends.
    auto argument = std::make_unique<std::shared_ptr<Shared>>(m_shared);
    m_thread = qv_Thread_CreatePlain(SplashThread, argument.get(), 0);
    if (m_thread)
        argument.release();
    else
        qv_Log("Splash thread not started");
}

void SplashWindow::Stop() {
    if (!m_thread) return;
    // A thread without its queue yet sees the flag before it waits for messages.
    std::uint32_t threadId = 0;
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->stop = true;
        threadId = m_shared->threadId;
    }
    if (threadId) qvWin_PostThreadMessage(threadId, QVWIN_WM_QUIT, 0, 0);
    bool ended = false;
    {
        std::unique_lock<std::mutex> lock(m_shared->mutex);
        ended = m_shared->changed.wait_for(lock, kStopWait, [this] { return m_shared->ended; });
    }
    if (ended) {
        qv_Thread_Wait(m_thread);
    } else {
        qv_Log("splash thread did not stop; detaching");
        qv_Thread_Close(m_thread);
    }
    m_thread = nullptr;
}

bool SplashWindow::WaitUntilReady(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(m_shared->mutex);
    m_shared->changed.wait_for(lock, timeout, [this] { return m_shared->ready || m_shared->ended; });
    const bool ready = m_shared->ready;
    m_shared->ready = false;
    return ready;
}
