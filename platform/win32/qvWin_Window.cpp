/*
 * Keeps windows, window classes, message queues and a virtual display as records in one
 * process-wide layer behind one mutex. Posted messages wait in the queue of the window's owning
 * thread until it peeks or gets them; messages sent from another thread run on the owner while the
 * sender blocks. Window procedures and the functions of an installed window system are called with
 * the mutex released, so code copies what it needs under the lock, calls out, and then looks the
 * record up again. With a window system installed, new windows may gain real counterparts, and
 * their threads pump its events.
 */
#include "platform/win32/qvWin_Window.h"

#include "platform/win32/qvWin_Keyboard.h"
#include "platform/win32/qvWin_WindowSystem.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// The state of one window, guarded by the layer's mutex. A pointer to a record is good only while
// the lock is held: once it is released, the window can be destroyed and the record freed.
struct WindowRecord {
    std::string class_name;
    std::string title;
    qvWinWndProc proc = nullptr;
    // Set at creation and not changed later. It decides whose queue receives the window's messages
    // and which thread may destroy it.
    std::thread::id owner;
    std::uint32_t style = 0;
    std::uint32_t ex_style = 0;
    // The outer rectangle in screen coordinates, frame included. The client size is not stored but
    // worked out from this and the style.
    qvWinRect rect = {};
    bool visible = false;
    bool minimized = false;
    // Stays -1 until the first qvWin_ShowWindow, which tells "not shown by command yet" from the
    // commands themselves.
    int last_show = -1;
    std::uint32_t default_calls = 0;
    // Painting requests are only counted; no dirty area is kept and no paint message results from
    // them.
    std::uint32_t invalidations = 0;
    std::uint32_t updates = 0;
    // A layered window's surface.
    std::vector<std::uint32_t> surface;
    // Width and height in pixels of the surface above, whose rows follow each other without
    // padding.
    std::int32_t surface_width = 0;
    std::int32_t surface_height = 0;
    std::uint8_t constant_alpha = 0;
    bool per_pixel_alpha = false;
    bool real = false;  // a real window of the window system stands behind the record
    qvWinHICON icon = nullptr;  // the big icon; the caller owns it
};

// A message sent from another thread, waiting for the owner to handle it.
struct SentMessage {
    // The item lives on the sender's stack. The queue holds a bare pointer to it, which stays good
    // because the sender does not return before done is set.
    qvWinMSG msg = {};
    qvWinLRESULT result = 0;
    bool done = false;
};

// One thread's incoming messages. Other threads append under the layer's mutex; the owning thread
// takes them out in its peek or get.
struct ThreadQueue {
    std::deque<qvWinMSG> posted;
    // Not owned: each pointer leads to a local variable of a blocked sender.
    std::deque<SentMessage*> sent;
    // Signalled for posted and sent messages alike, so that a thread waiting in qvWin_GetMessage
    // wakes for either.
    std::condition_variable arrived;
};

// All state shared between threads. Helpers whose names end in Locked expect the mutex to be held
// by their caller; the exported functions take it themselves, so they must not be called with it
// held.
struct Layer {
    std::mutex mutex;
    // Shared by all blocked senders. Each handled message wakes them all, and each checks its own
    // item.
    std::condition_variable sent_done;  // a sent message was handled
    std::unordered_map<std::uintptr_t, std::unique_ptr<WindowRecord>> windows;
    // Starts at 1 so that no window gets the null handle. Values are not reused, so a stale handle
    // is not found rather than naming a newer window.
    std::uintptr_t next_handle = 1;
    // Runs parallel to class_names: entries are only ever appended, one to each, so an index found
    // there is good here.
    std::vector<qvWinWndClass> classes;
    std::vector<std::string> class_names;  // owned copies of the registered names
    // The queues are held by pointer and not removed, so a ThreadQueue reference stays good while
    // the lock is released and another thread makes the map grow.
    std::unordered_map<std::thread::id, std::unique_ptr<ThreadQueue>> queues;
    // The threads that have made their queue, by system id.
    std::unordered_map<std::uint32_t, std::thread::id> thread_ids;
    // Threads waiting inside qvWin_GetMessage at this moment; changed only under the mutex.
    int blocked_waiters = 0;
    bool create_fails = false;
    qvWinHWND capture = nullptr;
    qvWinHWND focus = nullptr;
    qvWinHWND foreground = nullptr;
    qvWinPoint cursor = {0, 0};
    qvWinDisplay display = qvWin_DefaultDisplay();
    // Not owned. Calls go through this pointer after the lock is released, so the table has to
    // outlive any call in progress, even when another one is installed meanwhile.
    const qvWinWindowSystem* system = nullptr;
    // Real windows per owning thread: those threads pump the window system.
    std::unordered_map<std::thread::id, int> real_owners;
};

// How long a thread blocked in qvWin_GetMessage waits between two pumps of the window system.
constexpr auto kRealPumpInterval = std::chrono::milliseconds(5);

Layer& TheLayer() {
    static Layer* layer = new Layer();  // lives to process exit: windows may be touched from static destructors
    return *layer;
}

// One code per thread. Calls that succeed leave the old code standing, so it means something only
// right after a failure that sets it.
thread_local std::uint32_t t_last_error = 0;

std::uintptr_t HandleValue(qvWinHWND window) { return reinterpret_cast<std::uintptr_t>(window); }
qvWinHWND HandleOf(std::uintptr_t value) { return reinterpret_cast<qvWinHWND>(value); }

// Caller holds the lock.
WindowRecord* FindLocked(Layer& layer, qvWinHWND window) {
    auto it = layer.windows.find(HandleValue(window));
    return it == layer.windows.end() ? nullptr : it->second.get();
}

ThreadQueue& QueueLocked(Layer& layer, std::thread::id thread) {
    // The lookup inserts an empty pointer for a thread not seen before, and the next line fills
    // it. A message can therefore be queued for a thread that has not yet asked for any.
    std::unique_ptr<ThreadQueue>& queue = layer.queues[thread];
    if (!queue) queue = std::make_unique<ThreadQueue>();
    return *queue;
}

std::uint32_t SystemThreadId() { return static_cast<std::uint32_t>(syscall(SYS_gettid)); }

// The calling thread's queue, made on its first use (a peek or a get), from when on its id may be posted to.
ThreadQueue& OwnQueueLocked(Layer& layer) {
    // Assigned on every use and not just inserted once: the system may give an ended thread's id
    // to a new thread, which then replaces the old entry.
    layer.thread_ids[SystemThreadId()] = std::this_thread::get_id();
    return QueueLocked(layer, std::this_thread::get_id());
}

// Compares without regard to case. A null b matches nothing, so creating a window with a null
// class name fails as an unknown class.
bool SameNoCase(const std::string& a, const char* b) {
    if (!b) return false;
    const std::size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        // The casts matter because tolower is undefined for negative values, which a plain char
        // above 127 may have.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// Milliseconds of a clock that setting the time of day does not move. Cut to 32 bits it wraps
// after about 49.7 days, so compare two times by unsigned subtraction.
std::uint32_t NowMs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint32_t>(static_cast<std::uint64_t>(ts.tv_sec) * 1000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u);
}

// The frame around the client area for a style (see the table in the header).
qvWinRect FrameOf(std::uint32_t style) {
    // In the Win32 style set the caption mask covers more than one bit, so the whole mask must be
    // present; a border bit alone goes on to the one-pixel case below.
    if ((style & QVWIN_WS_CAPTION) == QVWIN_WS_CAPTION) {
        // The order is left, top, right, bottom. A sizable caption window gets {8, 31, 8, 8}, a
        // fixed one {3, 26, 3, 3}; the 23 is the title bar's height.
        const std::int32_t edge = (style & QVWIN_WS_THICKFRAME) ? 8 : 3;
        return {edge, edge + 23, edge, edge};
    }
    if (style & QVWIN_WS_THICKFRAME) return {8, 8, 8, 8};
    if (style & (QVWIN_WS_BORDER | QVWIN_WS_DLGFRAME)) return {1, 1, 1, 1};
    return {0, 0, 0, 0};
}

// Takes the frame off the outer size and puts the origin at 0, 0. A sizable caption window of 816
// x 639 gives 816 - 8 - 8 = 800 by 639 - 31 - 8 = 600. A window smaller than its frame gives 0,
// not a negative size.
qvWinRect ClientRectOf(const WindowRecord& record) {
    const qvWinRect frame = FrameOf(record.style);
    const std::int32_t w = record.rect.right - record.rect.left - frame.left - frame.right;
    const std::int32_t h = record.rect.bottom - record.rect.top - frame.top - frame.bottom;
    return {0, 0, std::max(w, 0), std::max(h, 0)};
}

qvWinLPARAM PackSize(const qvWinRect& client) {
    // The width goes into the low 16 bits and the height into the next 16: 800 x 600 becomes
    // 0x02580320. Higher bits of either are dropped.
    return static_cast<qvWinLPARAM>((static_cast<std::uint32_t>(client.right) & 0xFFFFu) |
                                    ((static_cast<std::uint32_t>(client.bottom) & 0xFFFFu) << 16));
}

// Handles every message sent to this thread from elsewhere. Called with the lock held (released around
// each procedure call).
void HandleSentLocked(Layer& layer, std::unique_lock<std::mutex>& lock, ThreadQueue& queue) {
    while (!queue.sent.empty()) {
        SentMessage* item = queue.sent.front();
        // Taken off the queue before the procedure runs: the procedure may itself peek for
        // messages, and that nested call must not handle the same item again.
        queue.sent.pop_front();
        // The window may have been destroyed since the message was sent. The sender then gets 0
        // but is still released below.
        WindowRecord* record = FindLocked(layer, item->msg.hwnd);
        qvWinWndProc proc = record ? record->proc : nullptr;
        qvWinLRESULT result = 0;
        if (proc) {
            // The mutex is not recursive, and the procedure is free to call this layer, so holding
            // the lock here would deadlock.
            lock.unlock();
            result = proc(item->msg.hwnd, item->msg.message, item->msg.wParam, item->msg.lParam);
            lock.lock();
        }
        item->result = result;
        // Result first, then done, both under the lock. Once the lock is next released the sender
        // may return and its item is gone, so nothing may touch item after this.
        item->done = true;
        layer.sent_done.notify_all();
    }
}

// The window system this thread pumps, or null (caller holds the lock).
const qvWinWindowSystem* PumpedSystemLocked(const Layer& layer) {
    if (!layer.system) return nullptr;
    const auto owner = layer.real_owners.find(std::this_thread::get_id());
    // The count is tested as well as the entry, because destroying a thread's last real window
    // leaves its entry behind at 0.
    return owner != layer.real_owners.end() && owner->second > 0 ? layer.system : nullptr;
}

// A popup counts as frameless unless it has the full caption: popup with a mere border is one,
// popup with a caption is not.
bool IsPopupFrame(std::uint32_t style) { return (style & QVWIN_WS_POPUP) && (style & QVWIN_WS_CAPTION) != QVWIN_WS_CAPTION; }

// After a change of the record's rectangle or style: the real window follows (no lock held).
void FollowInRealWindow(qvWinHWND window) {
    Layer& layer = TheLayer();
    const qvWinWindowSystem* system = nullptr;
    qvWinRect client = {};
    bool popup = false;
    {
        std::lock_guard<std::mutex> lock(layer.mutex);
        const WindowRecord* record = FindLocked(layer, window);
        if (!record || !record->real || !layer.system) return;
        system = layer.system;
        // The window system is given the client size, not the outer rectangle, so the virtual
        // frame plays no part in the real window's size.
        client = ClientRectOf(*record);
        popup = IsPopupFrame(record->style);
    }
    if (system->resize) system->resize(window, client.right, client.bottom, popup);
}

// Takes the oldest message that passes the filter. Thread messages have a null window, so a window
// filter skips them, and they keep their place in the queue. A null msg with remove set simply
// drops the message.
bool TakePostedLocked(ThreadQueue& queue, qvWinMSG* msg, qvWinHWND window, bool remove) {
    for (auto it = queue.posted.begin(); it != queue.posted.end(); ++it) {
        // WM_QUIT is for the thread, whatever window filter is given.
        if (window && it->hwnd != window && it->message != QVWIN_WM_QUIT) continue;
        if (msg) *msg = *it;
        if (remove) queue.posted.erase(it);
        return true;
    }
    return false;
}

}  // namespace

// ---- Last error ---------------------------------------------------------------------------------------

std::uint32_t qvWin_GetLastError() { return t_last_error; }
void qvWin_SetLastError(std::uint32_t code) { t_last_error = code; }

// ---- Classes and windows --------------------------------------------------------------------------------

bool qvWin_RegisterClass(const qvWinWndClass* wc) {
    if (!wc || !wc->className || !wc->proc) {
        t_last_error = QVWIN_ERROR_INVALID_PARAMETER;
        return false;
    }
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    for (const std::string& name : layer.class_names) {
        // Names that differ only in case clash, matching the lookup in qvWin_CreateWindow.
        if (SameNoCase(name, wc->className)) {
            t_last_error = QVWIN_ERROR_CLASS_ALREADY_EXISTS;
            return false;
        }
    }
    layer.class_names.emplace_back(wc->className);
    // The name was copied into class_names just before, so the caller's string may go away after
    // registration.
    qvWinWndClass copy = *wc;
    copy.className = nullptr;  // the name lives in class_names at the same index
    layer.classes.push_back(copy);
    return true;
}

void qvWin_SetCreateWindowFails(bool fail) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    layer.create_fails = fail;
}

qvWinHWND qvWin_CreateWindow(std::uint32_t ex_style, const char* class_name, const char* title, std::uint32_t style,
                             std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height, void* /*instance*/) {
    // Works in three stages: the record is made under the lock, the procedure gets WM_CREATE and
    // WM_SIZE without it, and then the real window is opened from the record as the procedure left
    // it.
    Layer& layer = TheLayer();
    qvWinHWND handle = nullptr;
    qvWinWndProc proc = nullptr;
    qvWinRect client = {};
    {
        std::lock_guard<std::mutex> lock(layer.mutex);
        if (layer.create_fails) {
            t_last_error = QVWIN_ERROR_NOT_ENOUGH_MEMORY;
            return nullptr;
        }
        // The size of the list stands for "not found", since no valid index reaches it.
        std::size_t index = layer.class_names.size();
        for (std::size_t i = 0; i < layer.class_names.size(); ++i) {
            if (SameNoCase(layer.class_names[i], class_name)) index = i;
        }
        if (index == layer.class_names.size()) {
            t_last_error = QVWIN_ERROR_CANNOT_FIND_WND_CLASS;
            return nullptr;
        }
        auto record = std::make_unique<WindowRecord>();
        record->class_name = layer.class_names[index];
        record->title = title ? title : "";
        record->proc = layer.classes[index].proc;
        record->owner = std::this_thread::get_id();
        record->style = style;
        record->ex_style = ex_style;
        // Negative sizes count as 0: x = 100 with width = -5 gives left and right both 100.
        record->rect = {x, y, x + std::max(width, 0), y + std::max(height, 0)};
        record->visible = (style & QVWIN_WS_VISIBLE) != 0;
        record->minimized = (style & QVWIN_WS_MINIMIZE) != 0;
        client = ClientRectOf(*record);
        proc = record->proc;
        handle = HandleOf(layer.next_handle++);
        // The record has to be in the map before WM_CREATE is sent, because the procedure may use
        // the handle at once.
        layer.windows.emplace(HandleValue(handle), std::move(record));
    }
    // An answer of -1 refuses the window. It is taken down by the normal route, so the procedure
    // also sees WM_DESTROY.
    if (proc(handle, QVWIN_WM_CREATE, 0, 0) == -1) {
        qvWin_DestroyWindow(handle);
        // Set after the destruction, so that a code left by it or by the procedure does not hide
        // this one.
        t_last_error = QVWIN_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    proc(handle, QVWIN_WM_SIZE, QVWIN_SIZE_RESTORED, PackSize(client));
    // The real window, for every top-level window but a layered one (the splash picture stays a record).
    const qvWinWindowSystem* system = nullptr;
    bool popup = false;
    bool visible = false;
    std::string window_title;
    {
        std::lock_guard<std::mutex> lock(layer.mutex);
        const WindowRecord* record = FindLocked(layer, handle);
        // Looked up anew because the procedure may have destroyed the window in the meantime; in
        // that case no real one is opened.
        if (record && layer.system && layer.system->open && !(record->ex_style & QVWIN_WS_EX_LAYERED)) {
            system = layer.system;
            popup = IsPopupFrame(record->style);
            visible = record->visible;
            window_title = record->title;
            // Read again, since the procedure may have moved or restyled the window since the
            // first measurement.
            client = ClientRectOf(*record);
        }
    }
    // The lock is not held while the real window opens. The window counts as real only after open
    // reports success; if it fails, the window lives on as a plain record.
    if (system && system->open(handle, window_title.c_str(), client.right, client.bottom, popup, visible)) {
        std::lock_guard<std::mutex> lock(layer.mutex);
        if (WindowRecord* record = FindLocked(layer, handle)) {
            record->real = true;
            // From here on the owner's peeks and gets also pump the window system.
            ++layer.real_owners[record->owner];
        }
    }
    return handle;
}

// Destruction goes in a fixed order: WM_DESTROY, the real window, then the record. Another
// thread's window is refused with QVWIN_ERROR_ACCESS_DENIED.
bool qvWin_DestroyWindow(qvWinHWND window) {
    Layer& layer = TheLayer();
    qvWinWndProc proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(layer.mutex);
        WindowRecord* record = FindLocked(layer, window);
        if (!record) {
            t_last_error = QVWIN_ERROR_INVALID_WINDOW_HANDLE;
            return false;
        }
        if (record->owner != std::this_thread::get_id()) {
            t_last_error = QVWIN_ERROR_ACCESS_DENIED;
            return false;
        }
        proc = record->proc;
    }
    // Sent while the record and the real window still exist, so the procedure can query its window
    // one last time.
    proc(window, QVWIN_WM_DESTROY, 0, 0);
    const qvWinWindowSystem* system = nullptr;
    {
        std::lock_guard<std::mutex> lock(layer.mutex);
        WindowRecord* record = FindLocked(layer, window);
        // The flag is cleared together with the count, so the owner's count falls once per real
        // window. The record is looked up again because the procedure ran in between.
        if (record && record->real) {
            record->real = false;
            --layer.real_owners[record->owner];
            system = layer.system;
        }
    }
    if (system && system->close) system->close(window);
    std::lock_guard<std::mutex> lock(layer.mutex);
    // Erasing a handle that is already gone does nothing, so this holds even if the record
    // vanished during the calls above.
    layer.windows.erase(HandleValue(window));
    // Capture, focus and foreground let go of the window, so later queries do not return a dead
    // handle.
    if (layer.capture == window) layer.capture = nullptr;
    if (layer.focus == window) layer.focus = nullptr;
    if (layer.foreground == window) layer.foreground = nullptr;
    return true;
}

bool qvWin_IsWindow(qvWinHWND window) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    return FindLocked(layer, window) != nullptr;
}

qvWinHWND qvWin_FindWindow(const char* class_name, const char* title) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    qvWinHWND found = nullptr;
    // The map has no order, so the lowest handle is searched for. As handles only grow, that is
    // the oldest match, and the answer does not depend on the hashing.
    std::uintptr_t lowest = ~std::uintptr_t{0};
    for (const auto& [value, record] : layer.windows) {
        // A null class or title matches every window. Classes compare without regard to case,
        // titles exactly.
        if (class_name && !SameNoCase(record->class_name, class_name)) continue;
        if (title && record->title != title) continue;
        if (value < lowest) {
            lowest = value;
            found = HandleOf(value);
        }
    }
    return found;
}

bool qvWin_GetWindowInfo(qvWinHWND window, qvWinWindowInfo* info) {
    if (!info) return false;
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const WindowRecord* record = FindLocked(layer, window);
    if (!record) return false;
    *info = {};
    info->style = record->style;
    info->exStyle = record->ex_style;
    info->rect = record->rect;
    info->visible = record->visible;
    info->minimized = record->minimized;
    info->lastShowCommand = record->last_show;
    info->defaultProcCalls = record->default_calls;
    info->invalidations = record->invalidations;
    info->updates = record->updates;
    // A title longer than the buffer is cut, and snprintf still ends it with a zero.
    std::snprintf(info->title, sizeof info->title, "%s", record->title.c_str());
    return true;
}

qvWinHICON qvWin_SetWindowIcon(qvWinHWND window, qvWinHICON icon) {
    Layer& layer = TheLayer();
    qvWinHICON previous = nullptr;
    const qvWinWindowSystem* system = nullptr;
    {
        std::lock_guard<std::mutex> lock(layer.mutex);
        WindowRecord* record = FindLocked(layer, window);
        if (!record) {
            t_last_error = QVWIN_ERROR_INVALID_WINDOW_HANDLE;
            return nullptr;
        }
        // The old icon is handed back rather than freed, since it belongs to the caller.
        previous = record->icon;
        record->icon = icon;
        if (record->real && layer.system && layer.system->set_icon) system = layer.system;
    }
    // The real window shows the image; with no icon (or a handle that is gone) it keeps what it showed.
    qvWinIconImage image;
    if (system && qvWin_GetIconImage(icon, &image)) system->set_icon(window, image.pixels.data(), image.width, image.height);
    return previous;
}

qvWinHICON qvWin_GetWindowIcon(qvWinHWND window) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const WindowRecord* record = FindLocked(layer, window);
    return record ? record->icon : nullptr;
}

// Returns whether the window was visible before the call, so false does not by itself mean
// failure.
bool qvWin_ShowWindow(qvWinHWND window, int command) {
    Layer& layer = TheLayer();
    std::unique_lock<std::mutex> lock(layer.mutex);
    WindowRecord* record = FindLocked(layer, window);
    if (!record) return false;
    if (record->real && layer.system && layer.system->show) {
        const qvWinWindowSystem* system = layer.system;
        // The window system is called without the lock, which makes the record pointer worthless;
        // it is looked up again afterwards.
        lock.unlock();
        system->show(window, command);
        lock.lock();
        record = FindLocked(layer, window);
        if (!record) return false;
    }
    const bool was_visible = record->visible;
    switch (command) {
        case QVWIN_SW_HIDE:
            record->visible = false;
            break;
        case QVWIN_SW_SHOWMINIMIZED:
        case QVWIN_SW_MINIMIZE:
        case QVWIN_SW_SHOWMINNOACTIVE:
            record->visible = true;
            record->minimized = true;
            break;
        case QVWIN_SW_SHOWNORMAL:
        // Maximizing is recorded as visible and not minimized; the rectangle stays as it is.
        case QVWIN_SW_SHOWMAXIMIZED:
        case QVWIN_SW_RESTORE:
            record->visible = true;
            record->minimized = false;
            break;
        // Any other command shows the window but leaves the minimized state as it was.
        default:
            record->visible = true;
            break;
    }
    // The style bits repeat the two flags, so qvWin_GetWindowLong tells the same story as
    // qvWin_IsIconic.
    record->style = record->minimized ? (record->style | QVWIN_WS_MINIMIZE) : (record->style & ~QVWIN_WS_MINIMIZE);
    record->style = record->visible ? (record->style | QVWIN_WS_VISIBLE) : (record->style & ~QVWIN_WS_VISIBLE);
    record->last_show = command;
    return was_visible;
}

// With no dirty area to clear, this only confirms that the window exists.
bool qvWin_ValidateRect(qvWinHWND window, const qvWinRect* /*rect*/) { return qvWin_IsWindow(window); }

bool qvWin_UpdateLayeredWindow(qvWinHWND window, const qvWinPoint* position, std::int32_t width, std::int32_t height,
                               const std::uint32_t* pixels, std::uint8_t constant_alpha, bool per_pixel_alpha) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    WindowRecord* record = FindLocked(layer, window);
    if (!record || !(record->ex_style & QVWIN_WS_EX_LAYERED) || !pixels || width <= 0 || height <= 0) {
        t_last_error = QVWIN_ERROR_INVALID_PARAMETER;
        return false;
    }
    // Without a position the window keeps its top left corner, while its size follows the picture.
    const qvWinPoint at = position ? *position : qvWinPoint{record->rect.left, record->rect.top};
    record->rect = {at.x, at.y, at.x + width, at.y + height};
    // Copies width x height pixels, so the caller's buffer is free afterwards. The factors are
    // widened first so that the product is not formed in 32 bits.
    record->surface.assign(pixels, pixels + static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
    record->surface_width = width;
    record->surface_height = height;
    record->constant_alpha = constant_alpha;
    record->per_pixel_alpha = per_pixel_alpha;
    return true;
}

// The surface handed out points into the record and is not a copy: it stops being valid at the
// window's next layered update or its destruction. A window that has had no update yet answers
// false.
bool qvWin_GetLayeredSurface(qvWinHWND window, qvWinLayeredSurface* surface) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const WindowRecord* record = FindLocked(layer, window);
    if (!record || !surface || record->surface.empty()) return false;
    *surface = {record->surface_width, record->surface_height, record->constant_alpha, record->per_pixel_alpha,
                record->surface.data()};
    return true;
}

bool qvWin_IsIconic(qvWinHWND window) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const WindowRecord* record = FindLocked(layer, window);
    return record && record->minimized;
}

bool qvWin_UpdateWindow(qvWinHWND window) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    WindowRecord* record = FindLocked(layer, window);
    if (!record) return false;
    ++record->updates;
    return true;
}

bool qvWin_InvalidateRect(qvWinHWND window, const qvWinRect* /*rect*/, bool /*erase*/) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    WindowRecord* record = FindLocked(layer, window);
    if (!record) return false;
    ++record->invalidations;
    return true;
}

std::uint32_t qvWin_GetWindowLong(qvWinHWND window, int index) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const WindowRecord* record = FindLocked(layer, window);
    // 0 can also be a true style value, so the result alone does not tell a missing window from an
    // empty style.
    if (!record) return 0;
    if (index == QVWIN_GWL_STYLE) return record->style;
    if (index == QVWIN_GWL_EXSTYLE) return record->ex_style;
    return 0;
}

std::uint32_t qvWin_SetWindowLong(qvWinHWND window, int index, std::uint32_t value) {
    if (index != QVWIN_GWL_STYLE && index != QVWIN_GWL_EXSTYLE) {
        t_last_error = QVWIN_ERROR_INVALID_PARAMETER;
        return 0;
    }
    Layer& layer = TheLayer();
    qvWinStyleStruct styles = {};
    qvWinWndProc proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(layer.mutex);
        const WindowRecord* record = FindLocked(layer, window);
        if (!record) {
            t_last_error = QVWIN_ERROR_INVALID_WINDOW_HANDLE;
            return 0;
        }
        styles.styleOld = index == QVWIN_GWL_STYLE ? record->style : record->ex_style;
        styles.styleNew = value;
        proc = record->proc;
    }
    // Widened with its sign, so that a procedure casting wParam back gets a negative index
    // unchanged.
    const qvWinWPARAM which = static_cast<qvWinWPARAM>(static_cast<std::intptr_t>(index));
    // The procedure receives a pointer to styles and may alter styleNew. What it leaves there is
    // what gets stored, so value must not be used past this point.
    proc(window, QVWIN_WM_STYLECHANGING, which, reinterpret_cast<qvWinLPARAM>(&styles));
    {
        std::lock_guard<std::mutex> lock(layer.mutex);
        WindowRecord* record = FindLocked(layer, window);
        // The procedure may have destroyed the window; then nothing is stored and WM_STYLECHANGED
        // is not sent.
        if (!record) return 0;
        (index == QVWIN_GWL_STYLE ? record->style : record->ex_style) = styles.styleNew;
    }
    proc(window, QVWIN_WM_STYLECHANGED, which, reinterpret_cast<qvWinLPARAM>(&styles));
    // The real window is told at once only when the style switches between popup and framed. Other
    // changes reach it with the next qvWin_SetWindowPos.
    if (index == QVWIN_GWL_STYLE && IsPopupFrame(styles.styleOld) != IsPopupFrame(styles.styleNew))
        FollowInRealWindow(window);
    return styles.styleOld;
}

bool qvWin_SetWindowPos(qvWinHWND window, qvWinHWND insert_after, std::int32_t x, std::int32_t y, std::int32_t cx,
                        std::int32_t cy, std::uint32_t flags) {
    Layer& layer = TheLayer();
    qvWinWindowPos pos = {window, x, y, cx, cy, flags};
    qvWinWndProc proc = nullptr;
    qvWinRect old_client = {};
    {
        std::lock_guard<std::mutex> lock(layer.mutex);
        const WindowRecord* record = FindLocked(layer, window);
        if (!record) {
            t_last_error = QVWIN_ERROR_INVALID_WINDOW_HANDLE;
            return false;
        }
        // The present position and size replace the ignored arguments, so the procedure sees the
        // rectangle that will really result.
        if (flags & QVWIN_SWP_NOMOVE) {
            pos.x = record->rect.left;
            pos.y = record->rect.top;
        }
        if (flags & QVWIN_SWP_NOSIZE) {
            pos.cx = record->rect.right - record->rect.left;
            pos.cy = record->rect.bottom - record->rect.top;
        }
        // Measured before the procedure can change anything, for the comparison that decides about
        // WM_SIZE.
        old_client = ClientRectOf(*record);
        proc = record->proc;
    }
    // The procedure may edit pos, for example to enforce a smallest size; the rectangle below is
    // built from the edited values.
    proc(window, QVWIN_WM_WINDOWPOSCHANGING, 0, reinterpret_cast<qvWinLPARAM>(&pos));
    qvWinRect new_client = {};
    {
        std::lock_guard<std::mutex> lock(layer.mutex);
        WindowRecord* record = FindLocked(layer, window);
        if (!record) return false;
        record->rect = {pos.x, pos.y, pos.x + std::max(pos.cx, 0), pos.y + std::max(pos.cy, 0)};
        // There is no stacking order to maintain. Only the topmost bit is kept, and an
        // insert_after naming another window has no effect.
        if (!(flags & QVWIN_SWP_NOZORDER)) {
            if (insert_after == QVWIN_HWND_TOPMOST) record->ex_style |= QVWIN_WS_EX_TOPMOST;
            if (insert_after == QVWIN_HWND_NOTOPMOST) record->ex_style &= ~QVWIN_WS_EX_TOPMOST;
        }
        if (flags & QVWIN_SWP_SHOWWINDOW) {
            record->visible = true;
            record->style |= QVWIN_WS_VISIBLE;
        }
        new_client = ClientRectOf(*record);
    }
    proc(window, QVWIN_WM_WINDOWPOSCHANGED, 0, reinterpret_cast<qvWinLPARAM>(&pos));
    // A mere move sends no WM_SIZE. The message goes out after WM_WINDOWPOSCHANGED, with the
    // record already holding the new rectangle.
    if (new_client.right != old_client.right || new_client.bottom != old_client.bottom) {
        proc(window, QVWIN_WM_SIZE, QVWIN_SIZE_RESTORED, PackSize(new_client));
    }
    // The frame may have changed with an earlier style change (SWP_FRAMECHANGED), so the real window
    // follows every placement, and shows when the placement showed the record.
    FollowInRealWindow(window);
    if (flags & QVWIN_SWP_SHOWWINDOW) {
        const qvWinWindowSystem* system = nullptr;
        {
            std::lock_guard<std::mutex> lock(layer.mutex);
            const WindowRecord* record = FindLocked(layer, window);
            // Fetched again under the lock, since the two messages and the resize ran without it.
            if (record && record->real) system = layer.system;
        }
        if (system && system->show) system->show(window, QVWIN_SW_SHOW);
    }
    return true;
}

bool qvWin_GetWindowRect(qvWinHWND window, qvWinRect* rect) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const WindowRecord* record = FindLocked(layer, window);
    if (!record || !rect) return false;
    *rect = record->rect;
    return true;
}

bool qvWin_GetClientRect(qvWinHWND window, qvWinRect* rect) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const WindowRecord* record = FindLocked(layer, window);
    if (!record || !rect) return false;
    *rect = ClientRectOf(*record);
    return true;
}

bool qvWin_ScreenToClient(qvWinHWND window, qvWinPoint* point) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const WindowRecord* record = FindLocked(layer, window);
    if (!record || !point) return false;
    // The client area starts inside the frame. For a sizable caption window at 100, 50 it starts
    // at 108, 81, so screen point 208, 181 becomes 100, 100.
    const qvWinRect frame = FrameOf(record->style);
    point->x -= record->rect.left + frame.left;
    point->y -= record->rect.top + frame.top;
    return true;
}

bool qvWin_ClientToScreen(qvWinHWND window, qvWinPoint* point) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const WindowRecord* record = FindLocked(layer, window);
    if (!record || !point) return false;
    const qvWinRect frame = FrameOf(record->style);
    // The exact reverse of qvWin_ScreenToClient; both must go on using the same frame.
    point->x += record->rect.left + frame.left;
    point->y += record->rect.top + frame.top;
    return true;
}

// Grows a client rectangle to the outer one, the reverse of ClientRectOf: {0, 0, 800, 600} with a
// sizable caption becomes {-8, -31, 808, 608}, which is 816 x 639.
bool qvWin_AdjustWindowRect(qvWinRect* rect, std::uint32_t style, bool /*menu*/) {
    if (!rect) return false;
    const qvWinRect frame = FrameOf(style);
    rect->left -= frame.left;
    rect->top -= frame.top;
    rect->right += frame.right;
    rect->bottom += frame.bottom;
    return true;
}

qvWinHWND qvWin_SetCapture(qvWinHWND window) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    qvWinHWND previous = layer.capture;
    // An unknown or null handle leaves the capture where it is; qvWin_ReleaseCapture is the way to
    // clear it.
    if (FindLocked(layer, window)) layer.capture = window;
    return previous;
}

bool qvWin_ReleaseCapture() {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    layer.capture = nullptr;
    return true;
}

qvWinHWND qvWin_GetCapture() {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    return layer.capture;
}

qvWinHWND qvWin_SetFocus(qvWinHWND window) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    qvWinHWND previous = layer.focus;
    // Unlike the capture, the focus can be cleared by passing null. An unknown handle changes
    // nothing.
    if (!window || FindLocked(layer, window)) layer.focus = window;
    return previous;
}

qvWinHWND qvWin_GetFocus() {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    return layer.focus;
}

bool qvWin_SetForegroundWindow(qvWinHWND window) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    if (!FindLocked(layer, window)) return false;
    layer.foreground = window;
    return true;
}

qvWinHWND qvWin_GetForegroundWindow() {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    return layer.foreground;
}

bool qvWin_GetCursorPos(qvWinPoint* point) {
    if (!point) return false;
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    *point = layer.cursor;
    return true;
}

bool qvWin_SetCursorPos(std::int32_t x, std::int32_t y) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    // Moves the stored position and posts no mouse message. Messages posted later carry the new
    // position.
    layer.cursor = {x, y};
    return true;
}

// ---- Messages ---------------------------------------------------------------------------------------------

bool qvWin_PostMessage(qvWinHWND window, std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    // A null window means the calling thread's own queue; otherwise the window's owner receives
    // the message, whichever thread posts it.
    std::thread::id target = std::this_thread::get_id();
    if (window) {
        const WindowRecord* record = FindLocked(layer, window);
        if (!record) {
            t_last_error = QVWIN_ERROR_INVALID_WINDOW_HANDLE;
            return false;
        }
        target = record->owner;
    }
    // A posted key message is a key press or release: the key state follows it before the message can be
    // seen. (Lock order: this layer, then the key state, then the key observer's own; none of those calls
    // back into this layer.)
    qvWin_NoteKeyMessage(message, wparam, lparam);
    ThreadQueue& queue = QueueLocked(layer, target);
    // Time and cursor position are those of the posting, not of the moment the message is read.
    queue.posted.push_back({window, message, wparam, lparam, NowMs(), layer.cursor});
    queue.arrived.notify_all();
    return true;
}

void qvWin_PostQuitMessage(int exit_code) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    ThreadQueue& queue = QueueLocked(layer, std::this_thread::get_id());
    // Quit takes its turn behind messages posted earlier. The exit code is widened with its sign,
    // so a negative one survives the trip through wParam.
    queue.posted.push_back({nullptr, QVWIN_WM_QUIT, static_cast<qvWinWPARAM>(static_cast<std::intptr_t>(exit_code)), 0,
                            NowMs(), layer.cursor});
    queue.arrived.notify_all();
}

std::uint32_t qvWin_GetCurrentThreadId() { return SystemThreadId(); }

bool qvWin_PostThreadMessage(std::uint32_t thread_id, std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const auto known = layer.thread_ids.find(thread_id);
    // An id is known only once its thread has peeked or got a message. Until then posting fails,
    // even if a window message has already made a queue for that thread.
    if (known == layer.thread_ids.end()) {
        t_last_error = QVWIN_ERROR_INVALID_THREAD_ID;
        return false;
    }
    ThreadQueue& queue = QueueLocked(layer, known->second);
    queue.posted.push_back({nullptr, message, wparam, lparam, NowMs(), layer.cursor});
    queue.arrived.notify_all();
    return true;
}

qvWinLRESULT qvWin_SendMessage(qvWinHWND window, std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam) {
    Layer& layer = TheLayer();
    std::unique_lock<std::mutex> lock(layer.mutex);
    const WindowRecord* record = FindLocked(layer, window);
    if (!record) {
        t_last_error = QVWIN_ERROR_INVALID_WINDOW_HANDLE;
        return 0;
    }
    // Within the owning thread this is a plain call that bypasses the queue, so it overtakes
    // messages already posted.
    if (record->owner == std::this_thread::get_id()) {
        // Copied before the unlock, because the record may be freed as soon as the lock is gone.
        qvWinWndProc proc = record->proc;
        lock.unlock();
        return proc(window, message, wparam, lparam);
    }
    SentMessage item;
    item.msg = {window, message, wparam, lparam, NowMs(), layer.cursor};
    ThreadQueue& queue = QueueLocked(layer, record->owner);
    // The address of a local variable goes into the queue, so this function must not return until
    // the owner is done with it.
    queue.sent.push_back(&item);
    queue.arrived.notify_all();
    // The owner runs the message only inside its peek or get, so the wait lasts until then, and
    // this thread handles no messages of its own meanwhile. The test of done sorts out wake-ups
    // meant for other senders.
    layer.sent_done.wait(lock, [&] { return item.done; });
    return item.result;
}

bool qvWin_PeekMessage(qvWinMSG* msg, qvWinHWND window, std::uint32_t remove) {
    Layer& layer = TheLayer();
    std::unique_lock<std::mutex> lock(layer.mutex);
    ThreadQueue& queue = OwnQueueLocked(layer);
    // Messages sent by other threads run first, even when the peek then finds nothing posted, so a
    // thread that only peeks still releases its senders.
    HandleSentLocked(layer, lock, queue);
    if (TakePostedLocked(queue, msg, window, (remove & QVWIN_PM_REMOVE) != 0)) return true;
    // Nothing waiting: the window system's events become messages now.
    const qvWinWindowSystem* system = PumpedSystemLocked(layer);
    if (!system || !system->pump) return false;
    // Released because the pump feeds events back through this layer; qvWin_NoteClientResized, for
    // one, takes the same lock.
    lock.unlock();
    system->pump();
    lock.lock();
    // Other threads may have sent something while the lock was released, so the sent queue is
    // emptied again before the posted one is tried.
    HandleSentLocked(layer, lock, queue);
    return TakePostedLocked(queue, msg, window, (remove & QVWIN_PM_REMOVE) != 0);
}

int qvWin_GetMessage(qvWinMSG* msg, qvWinHWND window) {
    Layer& layer = TheLayer();
    std::unique_lock<std::mutex> lock(layer.mutex);
    ThreadQueue& queue = OwnQueueLocked(layer);
    // Taken into a local variable because the return value depends on the message even when the
    // caller passes no msg.
    qvWinMSG taken = {};
    for (;;) {
        HandleSentLocked(layer, lock, queue);
        if (TakePostedLocked(queue, &taken, window, true)) break;
        const qvWinWindowSystem* system = PumpedSystemLocked(layer);
        if (system && system->pump) {
            lock.unlock();
            system->pump();
            lock.lock();
            HandleSentLocked(layer, lock, queue);
            if (TakePostedLocked(queue, &taken, window, true)) break;
        }
        // Counted under the lock, and the wait releases it in one step with going to sleep, so a
        // post cannot slip in unnoticed between the check and the wait. A wake-up without a
        // message just goes round the loop again.
        ++layer.blocked_waiters;
        // A thread with real windows wakes now and then to pump the window system; posts wake it at once.
        if (system) queue.arrived.wait_for(lock, kRealPumpInterval);
        else queue.arrived.wait(lock);
        --layer.blocked_waiters;
    }
    if (msg) *msg = taken;
    // WM_QUIT gives 0, which ends the usual loop; *msg is filled all the same, so the exit code
    // can be read from its wParam.
    return taken.message == QVWIN_WM_QUIT ? 0 : 1;
}

bool qvWin_TranslateMessage(const qvWinMSG* /*msg*/) { return false; }

qvWinLRESULT qvWin_DispatchMessage(const qvWinMSG* msg) {
    // Thread messages have no window and thus no procedure; the message loop itself has to act on
    // them.
    if (!msg || !msg->hwnd) return 0;
    Layer& layer = TheLayer();
    qvWinWndProc proc = nullptr;
    {
        std::lock_guard<std::mutex> lock(layer.mutex);
        const WindowRecord* record = FindLocked(layer, msg->hwnd);
        // A message may outlive its window, as destruction does not empty the queue. Such a
        // message is dropped here.
        if (!record) return 0;
        proc = record->proc;
    }
    return proc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

qvWinLRESULT qvWin_DefWindowProc(qvWinHWND window, std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM /*lparam*/) {
    Layer& layer = TheLayer();
    {
        std::lock_guard<std::mutex> lock(layer.mutex);
        WindowRecord* record = FindLocked(layer, window);
        if (!record) return 0;
        // The lock ends with this block because the calls below take it themselves.
        ++record->default_calls;
    }
    if (message == QVWIN_WM_CLOSE) {
        // Closing destroys the window by default, so a procedure that wants to keep it open
        // handles WM_CLOSE without passing it on.
        qvWin_DestroyWindow(window);
    } else if (message == QVWIN_WM_SYSCOMMAND) {
        // Win32 keeps the low four bits of the command for its own use, so they are masked off:
        // 0xF022 is treated as 0xF020.
        switch (static_cast<std::uint32_t>(wparam) & 0xFFF0u) {
            case QVWIN_SC_MINIMIZE:
                qvWin_ShowWindow(window, QVWIN_SW_MINIMIZE);
                break;
            case QVWIN_SC_MAXIMIZE:
                qvWin_ShowWindow(window, QVWIN_SW_SHOWMAXIMIZED);
                break;
            case QVWIN_SC_RESTORE:
                qvWin_ShowWindow(window, QVWIN_SW_RESTORE);
                break;
            case QVWIN_SC_CLOSE:
                // Goes back through the procedure as WM_CLOSE instead of destroying directly, so
                // the program can still refuse.
                qvWin_SendMessage(window, QVWIN_WM_CLOSE, 0, 0);
                break;
            default:
                break;  // the menu, the screen saver and the monitor's power have nothing to act on here
        }
    }
    return 0;
}

int qvWin_GetBlockedWaiters() {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    // For a thread with real windows the count drops for a moment at each pump, so one reading may
    // miss it.
    return layer.blocked_waiters;
}

// ---- Virtual display ----------------------------------------------------------------------------------------

qvWinDisplay qvWin_DefaultDisplay() {
    // The layer's own initializer calls this function, so it must not use TheLayer, which is still
    // being built then.
    qvWinDisplay display = {};
    display.width = 1920;
    display.height = 1080;
    // The work area leaves the lowest 40 rows of the 1080 out.
    display.work = {0, 0, 1920, 1040};
    display.hasMonitorInfo = true;
    std::snprintf(display.adapterName, sizeof display.adapterName, "%s", "Headless Display Adapter");
    return display;
}

void qvWin_SetDisplay(const qvWinDisplay& display) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    // Only the stored description changes: windows keep their rectangles, and no message tells
    // them.
    layer.display = display;
}

qvWinDisplay qvWin_GetDisplay() {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    return layer.display;
}

bool qvWin_GetPrimaryMonitorInfo(qvWinRect* monitor, qvWinRect* work) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    // A display can be set up without monitor information. Callers then get false here, while
    // qvWin_GetSystemWorkArea still answers.
    if (!layer.display.hasMonitorInfo) return false;
    if (monitor) *monitor = {0, 0, layer.display.width, layer.display.height};
    if (work) *work = layer.display.work;
    return true;
}

bool qvWin_GetSystemWorkArea(qvWinRect* work) {
    if (!work) return false;
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    *work = layer.display.work;
    return true;
}

// ---- The real window system ------------------------------------------------------------------------------

void qvWin_SetWindowSystem(const qvWinWindowSystem* system) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    // Windows that already exist do not gain a real counterpart; the table is consulted when a
    // window is created. Null stops the pumping, even for threads that still count real windows.
    layer.system = system;
}

bool qvWin_HasWindowSystem() {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    return layer.system != nullptr;
}

bool qvWin_IsRealWindow(qvWinHWND window) {
    Layer& layer = TheLayer();
    std::lock_guard<std::mutex> lock(layer.mutex);
    const WindowRecord* record = FindLocked(layer, window);
    return record && record->real;
}

bool qvWin_PresentToWindow(qvWinHWND window, const std::uint8_t* pixels, std::int32_t width, std::int32_t height,
                           std::int32_t pitch, bool bgra, std::uint32_t sync_interval) {
    // Pixels take 4 bytes and the pitch is in bytes, so a picture 800 wide needs a pitch of at
    // least 3200.
    if (!pixels || width <= 0 || height <= 0 || pitch < width * 4) return false;
    Layer& layer = TheLayer();
    const qvWinWindowSystem* system = nullptr;
    {
        std::lock_guard<std::mutex> lock(layer.mutex);
        const WindowRecord* record = FindLocked(layer, window);
        // A window without a real counterpart answers false, and nothing is recorded about the
        // picture.
        if (!record || !record->real || !layer.system || !layer.system->present) return false;
        system = layer.system;
    }
    // Runs without the lock, so other threads can go on using the layer while the picture is
    // shown.
    return system->present(window, pixels, width, height, pitch, bgra, sync_interval);
}

void qvWin_NoteClientResized(qvWinHWND window, std::int32_t client_width, std::int32_t client_height) {
    Layer& layer = TheLayer();
    qvWinRect client = {};
    {
        std::lock_guard<std::mutex> lock(layer.mutex);
        WindowRecord* record = FindLocked(layer, window);
        if (!record) return;
        const qvWinRect old_client = ClientRectOf(*record);
        const std::int32_t w = std::max(client_width, 0);
        const std::int32_t h = std::max(client_height, 0);
        // An unchanged size ends here, so a resize this layer asked for itself brings no second
        // WM_SIZE when the window system reports it back.
        if (old_client.right == w && old_client.bottom == h) return;
        const qvWinRect frame = FrameOf(record->style);
        // The top left corner stays and the outer rectangle grows around the client size. With a
        // sizable caption at 100, 50, a client of 800 x 600 gives right = 100 + 8 + 800 + 8 = 916
        // and bottom = 50 + 31 + 600 + 8 = 689.
        record->rect.right = record->rect.left + frame.left + w + frame.right;
        record->rect.bottom = record->rect.top + frame.top + h + frame.bottom;
        client = ClientRectOf(*record);
    }
    // Posted and not called, so the procedure runs on the owner's thread in its message loop,
    // whichever thread reports the size. The block above ends first because posting takes the same
    // lock.
    qvWin_PostMessage(window, QVWIN_WM_SIZE, QVWIN_SIZE_RESTORED, PackSize(client));
}
