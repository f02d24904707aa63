// SplashWindow: the borderless, per-pixel transparent splash picture shown while the engine starts and
// the display opens, in a window of its own run by a thread of its own, so that it stays responsive
// however long the main thread blocks.
//
// The application makes it in start-up step 4 (loading the picture) and starts it; step 10, once the
// display is open, stops and deletes it. The splash thread registers the window class, centres the window
// on the work area with the picture's size (a picture larger than the work area overhangs it evenly),
// gives the layered window its pre-multiplied picture, makes its message queue, signals the ready event
// and dispatches messages until a quit message (or the stop flag) ends it. Without a picture (missing or
// unreadable: logged) the thread ends at once and no window is made; start-up goes on either way.
//
// Stopping. The main thread raises the stop flag and posts the thread a quit message (a thread that has
// not made its queue yet sees the flag before it waits), then waits up to 9000 ms for it to end. A thread
// that does not end in that time is not killed (that would leave locks held and memory half-written): it
// is logged and detached. It owns nothing the rest of the game touches, its state being shared with it
// (the record below lives until the last of the two lets go), so detaching is safe.
//
// Threads: Start, Stop and destruction on the main thread; the window and its procedure on the splash
// thread. The two share only the stop flag, the thread's id and the ready and end signals, under one lock.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

struct qvThread;
struct qvGdipBitmap;

class SplashWindow {
public:
    static constexpr const char* kImagePath = "Data_Misc\\splashscreen\\splash.png";
    // The window's title and its class's name.
    static constexpr const char* kTitle = "Wrakkmonger Splash";
    // How long Stop waits for the thread.
    static constexpr std::chrono::milliseconds kStopWait{9000};

    // Loads the picture (through the engine's file layer); draggable. No thread yet.
    explicit SplashWindow(const char* imagePath = kImagePath);
    SplashWindow(const SplashWindow&) = delete;
    SplashWindow& operator=(const SplashWindow&) = delete;
    // Stops the thread.
    ~SplashWindow();

    // Starts the splash thread (nothing while it runs).
    void Start();
    // Ends the thread and forgets it (nothing when none runs).
    void Stop();

    bool HasImage() const;
    bool IsRunning() const { return m_thread != nullptr; }
    // Waits until the thread has shown its window and signalled the ready event, which it clears again
    // (an auto-reset event): false when the thread ended without a window, or the time ran out first.
    bool WaitUntilReady(std::chrono::milliseconds timeout);

    struct Shared;

private:
    std::shared_ptr<Shared> m_shared;  // the picture, flags and signals the splash thread shares
    qvThread* m_thread = nullptr;
};
