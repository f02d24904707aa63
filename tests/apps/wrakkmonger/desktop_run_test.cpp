// The game on a desktop: under a virtual X server (Xvfb) it opens a real window with its icon, draws its
// frames into it, takes keys sent through the window system, and ends cleanly when the window is closed the way a
// window manager closes one. Skipped where Xvfb or xdotool is missing; every wait is bounded, and the
// game and the server are killed if they outstay them.
#include "main_job_support.h"

#include "platform/win32/qvWin_Icon.h"
#include "support/temp_folder.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <signal.h>
#include <sys/prctl.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace qv_desktop_run_test {

using namespace qv_main_job_test;
using Clock = std::chrono::steady_clock;

bool Executable(const char* path) { return access(path, X_OK) == 0; }

// A child process killed (and reaped) when the test lets go of it.
class Child {
public:
    Child() = default;
    explicit Child(pid_t pid) : m_pid(pid > 0 ? pid : -1) {}
    ~Child() { Kill(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    Child& operator=(Child&& other) noexcept {
        Kill();
        m_pid = other.m_pid;
        other.m_pid = -1;
        return *this;
    }
    pid_t Pid() const { return m_pid; }
    // Waits up to the time for the child to end; its wait status (kept once it ended), or -1 while it runs.
    int Wait(std::chrono::milliseconds within) {
        const auto until = Clock::now() + within;
        while (m_pid > 0) {
            int status = 0;
            const pid_t got = waitpid(m_pid, &status, WNOHANG);
            if (got == m_pid) {
                m_pid = -1;
                m_status = status;
                break;
            }
            if (Clock::now() > until) return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return m_status;
    }
    void Kill() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    int m_status = -1;
};

// In a child: it dies with the test, however the test ends.
void DieWithParent() { prctl(PR_SET_PDEATHSIG, SIGKILL); }

// X errors (a window gone between two requests) are noted, never the end of the test process.
int g_x_errors = 0;
int NoteXError(Display*, XErrorEvent*) {
    ++g_x_errors;
    return 0;
}

// Starts Xvfb on a free display, which it reports through a pipe; the display's name, or empty.
std::string StartServer(Child& server) {
    int pipefd[2];
    if (pipe(pipefd) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        DieWithParent();
        const int null = open("/dev/null", O_WRONLY);
        if (null >= 0) {
            dup2(null, 1);
            dup2(null, 2);
        }
        const std::string fd = std::to_string(pipefd[1]);
        execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x800x24", "-nolisten", "tcp",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(pipefd[1]);
    server = Child(pid);
    std::string number;
    const auto until = Clock::now() + std::chrono::seconds(20);
    char c = 0;
    fcntl(pipefd[0], F_SETFL, O_NONBLOCK);
    while (Clock::now() < until) {
        const ssize_t got = read(pipefd[0], &c, 1);
        if (got == 1) {
            if (c == '\n') break;
            number += c;
        } else if (got == 0) {
            break;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    close(pipefd[0]);
    return number.empty() ? std::string() : ":" + number;
}

// The first mapped top-level window with a name, or 0.
Window FindGameWindow(Display* display) {
    Window root = DefaultRootWindow(display);
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    Window found = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count)) return 0;
    for (unsigned i = 0; i < count && !found; ++i) {
        XWindowAttributes attributes{};
        char* name = nullptr;
        if (XGetWindowAttributes(display, children[i], &attributes) && attributes.map_state == IsViewable &&
            XFetchName(display, children[i], &name) && name) {
            found = children[i];
        }
        if (name) XFree(name);
    }
    if (children) XFree(children);
    return found;
}

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    int At(int x, int y, int c) const { return rgb[(static_cast<std::size_t>(y) * width + x) * 3 + c]; }
};

Picture Grab(Display* display, Window window) {
    Picture picture;
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(display, window, &attributes)) return picture;
    XImage* image = XGetImage(display, window, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    if (!image) return picture;
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            std::uint8_t* out = &picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3];
            out[0] = static_cast<std::uint8_t>((pixel & image->red_mask) >> 16);
            out[1] = static_cast<std::uint8_t>((pixel & image->green_mask) >> 8);
            out[2] = static_cast<std::uint8_t>(pixel & image->blue_mask);
        }
    XDestroyImage(image);
    return picture;
}

Picture ReadPng(const std::string& path) {
    Picture picture;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return picture;
    image.format = PNG_FORMAT_RGB;
    picture.rgb.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, picture.rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return {};
    }
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    return picture;
}

// The mean difference of two pictures per channel (0..255), sampled on a grid over the smaller size.
double MeanDifference(const Picture& a, const Picture& b) {
    double sum = 0;
    int samples = 0;
    for (int gy = 0; gy < 32; ++gy)
        for (int gx = 0; gx < 32; ++gx) {
            const int ax = gx * a.width / 32, ay = gy * a.height / 32;
            const int bx = gx * b.width / 32, by = gy * b.height / 32;
            for (int c = 0; c < 3; ++c) sum += std::abs(a.At(ax, ay, c) - b.At(bx, by, c));
            samples += 3;
        }
    return samples ? sum / samples : 255.0;
}

int RunTool(const std::string& display, const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        DieWithParent();
        setenv("DISPLAY", display.c_str(), 1);
        std::vector<char*> argv;
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        _exit(127);
    }
    Child tool(pid);
    const int status = tool.Wait(std::chrono::seconds(20));
    return status >= 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The window's icon as the window manager reads it (_NET_WM_ICON: width, height, then the rows of
// 0xAARRGGBB values, each in a long); empty when the window has none.
std::vector<unsigned long> WindowIconProperty(Display* display, Window window) {
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom icon = XInternAtom(display, "_NET_WM_ICON", False);
    std::vector<unsigned long> values;
    if (XGetWindowProperty(display, window, icon, 0, 1L << 20, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32) {
        const auto* longs = reinterpret_cast<const unsigned long*>(data);
        values.assign(longs, longs + count);
    }
    if (data) XFree(data);
    return values;
}

// Asks the window to close as a window manager does: the WM_DELETE_WINDOW protocol message.
void AskToClose(Display* display, Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
}

// Starts the game in the work folder on the X server, with the session log in RUNLOGS and the options.
pid_t StartGame(const std::string& folder, const std::string& display, const std::vector<std::string>& options) {
    const pid_t pid = fork();
    if (pid == 0) {
        DieWithParent();
        const std::string runtime = folder + "/.runtime";
        mkdir(runtime.c_str(), 0700);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        setenv("XDG_DOCUMENTS_DIR", (folder + "/Documents").c_str(), 1);
        setenv("QV_GALAXY_HOME", (folder + "/galaxy").c_str(), 1);
        setenv("DISPLAY", display.c_str(), 1);
        unsetenv("WAYLAND_DISPLAY");
        unsetenv("QV_HEADLESS");
        unsetenv("QV_CLOSE_AFTER_FRAMES");
        // No sound server in the test: SDL's silent driver stands in for the device.
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        const int out = open((folder + "/stdout.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open((folder + "/stderr.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(folder.c_str()) != 0) _exit(120);
        std::vector<std::string> args = {QV_WRAKKMONGER_PATH, "-dumplogs", "RUNLOGS"};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(QV_WRAKKMONGER_PATH, argv.data());
        _exit(122);
    }
    return pid;
}

TEST(DesktopRun, TheGameOpensAWindowDrawsIntoItTakesKeysAndEndsWhenItIsClosed) {
    if (!Executable("/usr/bin/Xvfb") || !Executable("/usr/bin/xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/install-deps.sh installs them)";
    Child server;
    const std::string name = StartServer(server);
    ASSERT_FALSE(name.empty()) << "Xvfb did not start";
    XSetErrorHandler(NoteXError);
    Display* display = XOpenDisplay(name.c_str());
    ASSERT_TRUE(display) << name;

    WorkFolder folder;
    const std::string shot = folder.Path() + "/shot.png";
    // The 40th frame is written as it is presented: the front end's, which the window still shows a moment
    // later.
    Child game(StartGame(folder.Path(), name, {"-screenshot", shot, "-screenshot_frame", "40", "-audio_capture", "run.wav"}));

    // The window appears and frames are drawn into it.
    Window window = 0;
    Picture seen;
    const auto until = Clock::now() + std::chrono::seconds(120);
    while (Clock::now() < until && game.Wait(std::chrono::milliseconds(0)) < 0) {
        if (!window) window = FindGameWindow(display);
        if (window) {
            seen = Grab(display, window);
            if (seen.width > 0 && access(shot.c_str(), R_OK) == 0) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    const std::string log = ReadAll(folder.Path() + "/RUNLOGS/SCRIPT_LOG.TXT") + ReadAll(folder.Path() + "/stderr.txt");
    ASSERT_TRUE(window) << "no window appeared\n" << log;
    ASSERT_LT(game.Wait(std::chrono::milliseconds(0)), 0) << "the game ended on its own\n" << log;
    ASSERT_GT(seen.width, 0);

    // What the window shows is what the game drew (the frame it wrote), give or take a few frames.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    seen = Grab(display, window);
    // The picture is renamed into place whole; a read that comes as it appears is tried again.
    Picture drawn;
    for (int attempt = 0; attempt < 40 && drawn.width == 0; ++attempt) {
        drawn = ReadPng(shot);
        if (drawn.width == 0) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    ASSERT_GT(drawn.width, 0) << shot;
    EXPECT_LT(MeanDifference(seen, drawn), 24.0);
    EXPECT_EQ(seen.width, drawn.width);
    EXPECT_EQ(seen.height, drawn.height);

    // The window carries the game's icon, the sample's picture at 32 x 32.
    const std::vector<std::uint8_t> file = qv_test::ReadBytes(std::string(QV_SAMPLE_DATA) + "/Data_Misc/resources/icon_101.ico");
    qvWinIconImage expected;
    ASSERT_TRUE(qvWin_ReadIconFile(file.data(), file.size(), 32, 32, &expected, nullptr));
    const std::vector<unsigned long> icon = WindowIconProperty(display, window);
    ASSERT_EQ(icon.size(), 2u + 32u * 32u) << "the window has no icon of 32 x 32";
    EXPECT_EQ(icon[0], 32u);
    EXPECT_EQ(icon[1], 32u);
    int differing = 0;
    for (std::size_t i = 0; i < expected.pixels.size(); ++i) differing += (icon[2 + i] & 0xFFFFFFFFu) != expected.pixels[i];
    EXPECT_EQ(differing, 0);

    // Keys through the window system: the window takes the focus, the keys go to it.
    const std::string id = std::to_string(window);
    EXPECT_EQ(RunTool(name, {"/usr/bin/xdotool", "windowfocus", "--sync", id}), 0);
    for (const char* key : {"Down", "Up", "Return"})
        EXPECT_EQ(RunTool(name, {"/usr/bin/xdotool", "key", "--delay", "120", key}), 0) << key;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));

    // Closing the window ends the game cleanly, with what a normal quit writes.
    AskToClose(display, window);
    const int status = game.Wait(std::chrono::seconds(60));
    XCloseDisplay(display);
    const std::string after = ReadAll(folder.Path() + "/RUNLOGS/SESSION_LOG.TXT") + ReadAll(folder.Path() + "/stderr.txt");
    ASSERT_GE(status, 0) << "the game did not end when its window was closed\n" << after;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << after;
    EXPECT_TRUE(std::filesystem::exists(folder.Path() + "/config.lua")) << "the configuration was not written";
    const std::string diagnostics = ReadAll(folder.Path() + "/RUNLOGS/SCRIPT_LOG.TXT");
    EXPECT_NE(diagnostics.find("desktop: windows open through SDL (x11)"), std::string::npos) << diagnostics;
    EXPECT_NE(diagnostics.find("desktop: first key from the window system"), std::string::npos) << diagnostics;
    // The sound went to the (silent) device and, as asked, to the capture file, which the quit finished.
    EXPECT_NE(diagnostics.find("desktop: sound plays on the audio device (dummy)"), std::string::npos) << diagnostics;
    const std::string wav = ReadAll(folder.Path() + "/run.wav");
    ASSERT_GT(wav.size(), 44u);
    EXPECT_EQ(wav.substr(0, 4), "RIFF");
    EXPECT_NE(diagnostics.find("frames of sound written"), std::string::npos) << diagnostics;
}

// The zero crossings of the left channel of a 16-bit PCM capture file in each quarter second of its
// data, from the first audible quarter on (empty for a file without sound).
std::vector<int> QuarterSecondCrossings(const std::string& path) {
    const std::string wav = ReadAll(path);
    std::vector<int> counts;
    if (wav.size() <= 44 || wav.compare(0, 4, "RIFF") != 0) return counts;
    const auto u16 = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(wav[at])) | (static_cast<unsigned>(static_cast<unsigned char>(wav[at + 1])) << 8); };
    const unsigned channels = u16(22), rate = u16(24) | (u16(26) << 16);
    if (channels == 0 || rate == 0) return counts;
    const std::size_t frames = (wav.size() - 44) / (2 * channels), quarter = rate / 4;
    const auto sample = [&](std::size_t frame) { return static_cast<std::int16_t>(u16(44 + frame * 2 * channels)); };
    for (std::size_t from = 0; from + quarter <= frames; from += quarter) {
        int crossings = 0;
        for (std::size_t f = from; f < from + quarter; ++f) {
            if (f > from && (sample(f) < 0) != (sample(f - 1) < 0)) ++crossings;
        }
        counts.push_back(crossings);
    }
    return counts;
}

// Waits, within the time, for the session log to hold the text; false when it does not come or the
// game ends first.
bool WaitForLogLine(const std::string& folder, const char* text, Child& game, std::chrono::seconds within) {
    const auto until = Clock::now() + within;
    while (Clock::now() < until && game.Wait(std::chrono::milliseconds(0)) < 0) {
        if (ReadAll(folder + "/RUNLOGS/SESSION_LOG.TXT").find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A player at the keyboard of the game's window: the select key takes the front end through its menus
// into the sample race, and holding the accelerator there revs the car's engine up, as the capture of
// the run's sound shows (the engine's pitch, and so how often its wave crosses zero, follows the revs).
TEST(DesktopRun, KeysFromTheWindowSystemTakeTheGameIntoTheRaceAndDriveTheCar) {
    if (!Executable("/usr/bin/Xvfb") || !Executable("/usr/bin/xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool is not installed (scripts/install-deps.sh installs them)";
    Child server;
    const std::string name = StartServer(server);
    ASSERT_FALSE(name.empty()) << "Xvfb did not start";
    XSetErrorHandler(NoteXError);
    Display* display = XOpenDisplay(name.c_str());
    ASSERT_TRUE(display) << name;
    WorkFolder folder;
    // The capture runs on the wall clock from the game's start: these times place the race in it.
    const auto started = Clock::now();
    Child game(StartGame(folder.Path(), name, {"-audio_capture", "run.wav"}));
    Window window = 0;
    const auto until = Clock::now() + std::chrono::seconds(120);
    while (!window && Clock::now() < until && game.Wait(std::chrono::milliseconds(0)) < 0) {
        window = FindGameWindow(display);
        if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(window) << ReadAll(folder.Path() + "/stderr.txt");
    const std::string id = std::to_string(window);
    EXPECT_EQ(RunTool(name, {"/usr/bin/xdotool", "windowfocus", "--sync", id}), 0);
    const auto log = [&] { return ReadAll(folder.Path() + "/RUNLOGS/SESSION_LOG.TXT"); };
    // One select press per menu, once the menu is there: the legal notice, the start screen, the race set-up.
    for (const char* menu : {"Menu entered: frontend.legal", "Menu entered: frontend.start_screen",
                             "Menu entered: frontend.race_setup"}) {
        ASSERT_TRUE(WaitForLogLine(folder.Path(), menu, game, std::chrono::seconds(60))) << menu << "\n" << log();
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_EQ(RunTool(name, {"/usr/bin/xdotool", "key", "Return"}), 0) << menu;
    }
    ASSERT_TRUE(WaitForLogLine(folder.Path(), "Exiting SetupETMainThread", game, std::chrono::seconds(120)))
        << "the race did not load\n" << log();
    // The engine idles a while, then the accelerator is held down and let go again. The car's controls are
    // held through the four-second count-down, so the hold outlasts it even on a slow (sanitised) build.
    const auto raceLoaded = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const auto held = Clock::now();
    EXPECT_EQ(RunTool(name, {"/usr/bin/xdotool", "keydown", "Up"}), 0);
    std::this_thread::sleep_for(std::chrono::seconds(9));
    EXPECT_EQ(RunTool(name, {"/usr/bin/xdotool", "keyup", "Up"}), 0);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    AskToClose(display, window);
    const int status = game.Wait(std::chrono::seconds(60));
    XCloseDisplay(display);
    ASSERT_GE(status, 0) << "the game did not end when its window was closed\n" << log();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << ReadAll(folder.Path() + "/stderr.txt");

    // The idle engine sounds between the race's load and the accelerator's press (the menus before it have
    // their music and clicks); the held accelerator, later, raises its pitch by well over half (full revs are
    // about three times the idle's pitch). The count-down's calls can fall into the idle's seconds, far more
    // crossings than any engine note, so the idle is their lower quartile. The capture starts a little after
    // the process, so the idle's window keeps a second clear of the load and a quarter of the press.
    const std::vector<int> crossings = QuarterSecondCrossings(folder.Path() + "/run.wav");
    const auto quarters = [&](Clock::time_point at) {
        return static_cast<std::size_t>(std::chrono::duration_cast<std::chrono::milliseconds>(at - started).count() / 250);
    };
    const std::size_t idleFrom = quarters(raceLoaded) + 4, idleTo = quarters(held) - 1, revvedFrom = quarters(held) + 4;
    ASSERT_GT(crossings.size(), revvedFrom + 4) << "the race's sound was not captured\n" << ReadAll(folder.Path() + "/RUNLOGS/SCRIPT_LOG.TXT");
    ASSERT_GT(idleTo, idleFrom + 3);
    std::vector<int> first(crossings.begin() + static_cast<std::ptrdiff_t>(idleFrom),
                           crossings.begin() + static_cast<std::ptrdiff_t>(idleTo));
    std::nth_element(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(first.size() / 4), first.end());
    const int idle = first[first.size() / 4];
    const int revved = *std::max_element(crossings.begin() + static_cast<std::ptrdiff_t>(revvedFrom), crossings.end());
    std::string seen;
    for (int c : crossings) seen += std::to_string(c) + " ";
    EXPECT_GT(idle, 0) << seen;
    EXPECT_GE(2 * revved, 3 * idle) << "zero crossings per quarter second: " << seen;
}

// Closing the window while the game still loads (as soon as it appears) ends it as a normal quit does.
TEST(DesktopRun, AWindowClosedWhileTheGameLoadsEndsItCleanly) {
    if (!Executable("/usr/bin/Xvfb")) GTEST_SKIP() << "Xvfb is not installed (scripts/install-deps.sh installs it)";
    Child server;
    const std::string name = StartServer(server);
    ASSERT_FALSE(name.empty()) << "Xvfb did not start";
    XSetErrorHandler(NoteXError);
    Display* display = XOpenDisplay(name.c_str());
    ASSERT_TRUE(display) << name;
    WorkFolder folder;
    Child game(StartGame(folder.Path(), name, {}));
    Window window = 0;
    const auto until = Clock::now() + std::chrono::seconds(120);
    while (!window && Clock::now() < until && game.Wait(std::chrono::milliseconds(0)) < 0) {
        window = FindGameWindow(display);
        if (!window) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(window) << ReadAll(folder.Path() + "/stderr.txt");
    AskToClose(display, window);
    const int status = game.Wait(std::chrono::seconds(60));
    XCloseDisplay(display);
    const std::string log = ReadAll(folder.Path() + "/RUNLOGS/SESSION_LOG.TXT") + ReadAll(folder.Path() + "/stderr.txt");
    ASSERT_GE(status, 0) << "the game did not end when its window was closed\n" << log;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << log;
    EXPECT_TRUE(std::filesystem::exists(folder.Path() + "/config.lua")) << "the configuration was not written";
}

}  // namespace qv_desktop_run_test
