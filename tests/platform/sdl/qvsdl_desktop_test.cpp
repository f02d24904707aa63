// The desktop back end: keys and pads as the layers' hardware, the headless decision, and a whole desktop
// on SDL's off-screen video and audio drivers, whose windows and events are real SDL ones without a
// display: events pushed into SDL come out of the window layer's pump as messages, frames land in the
// window's surface.
#include "platform/sdl/qvSDL_Desktop.h"
#include "platform/sdl/qvSDL_Keys.h"
#include "platform/sdl/qvSDL_Pads.h"

#include "platform/dinput/qvDI_Input.h"
#include "platform/fmod/qvFmod.h"
#include "platform/imm/qvImm_Ime.h"
#include "platform/win32/qvWin_Keyboard.h"
#include "platform/win32/qvWin_Messages.h"
#include "platform/win32/qvWin_WindowSystem.h"
#include "platform/xinput/qvXI_Input.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace qvsdl_desktop_test {

// These are the upper flag bits of a key message's lParam: 29 says Alt was held, 30 that the key
// was already down, 31 that it is being released. The shift is made in qvWinLPARAM and not in int,
// where bit 31 would be the sign bit.
constexpr qvWinLPARAM kAltBit = qvWinLPARAM{1} << 29;
constexpr qvWinLPARAM kPreviousBit = qvWinLPARAM{1} << 30;
constexpr qvWinLPARAM kTransitionBit = qvWinLPARAM{1} << 31;

TEST(QvSdlKeys, KeysBecomeTheMessagesTheDesktopSystemWouldPost) {
    struct Case {
        SDL_Scancode key;
        bool down, repeat, alt;
        std::uint32_t message;
        qvWinWPARAM vk;
        qvWinLPARAM lparam;
    };
    // Repeat adds only the previous-state bit, while a release carries both the previous-state and
    // the transition bit. Left and keypad 4 share scan code 0x4B, so the extended flag and the
    // virtual key (0x25 against 0x64) must tell them apart. The Alt rows pass alt as false and
    // still expect kAltBit, which shows that the bit comes from the key itself. F10 is a system
    // key without it.
    const Case cases[] = {
        {SDL_SCANCODE_A, true, false, false, QVWIN_WM_KEYDOWN, 0x41, qvWin_KeyData(0x1E, false)},
        {SDL_SCANCODE_A, true, true, false, QVWIN_WM_KEYDOWN, 0x41, qvWin_KeyData(0x1E, false) | kPreviousBit},
        {SDL_SCANCODE_A, false, false, false, QVWIN_WM_KEYUP, 0x41, qvWin_KeyData(0x1E, false) | kPreviousBit | kTransitionBit},
        {SDL_SCANCODE_LEFT, true, false, false, QVWIN_WM_KEYDOWN, 0x25, qvWin_KeyData(0x4B, true)},
        {SDL_SCANCODE_KP_4, true, false, false, QVWIN_WM_KEYDOWN, 0x64, qvWin_KeyData(0x4B, false)},
        {SDL_SCANCODE_KP_ENTER, true, false, false, QVWIN_WM_KEYDOWN, 0x0D, qvWin_KeyData(0x1C, true)},
        // Sided modifiers are posted as the generic keys, told apart by scan code and extended flag.
        {SDL_SCANCODE_RCTRL, true, false, false, QVWIN_WM_KEYDOWN, QVWIN_VK_CONTROL, qvWin_KeyData(0x1D, true)},
        {SDL_SCANCODE_RSHIFT, true, false, false, QVWIN_WM_KEYDOWN, QVWIN_VK_SHIFT, qvWin_KeyData(0x36, false)},
        // Alt, keys while it is held, and F10 are system keys; Alt's release keeps its Alt bit.
        {SDL_SCANCODE_LALT, true, false, false, QVWIN_WM_SYSKEYDOWN, 0x12, qvWin_KeyData(0x38, false) | kAltBit},
        {SDL_SCANCODE_LALT, false, false, false, QVWIN_WM_SYSKEYUP, 0x12,
         qvWin_KeyData(0x38, false) | kAltBit | kPreviousBit | kTransitionBit},
        {SDL_SCANCODE_F4, true, false, true, QVWIN_WM_SYSKEYDOWN, 0x73, qvWin_KeyData(0x3E, false) | kAltBit},
        {SDL_SCANCODE_F10, true, false, false, QVWIN_WM_SYSKEYDOWN, 0x79, qvWin_KeyData(0x44, false)},
    };
    for (const Case& c : cases) {
        qvSDLKeyMessage got{};
        // The ASSERT ends the whole test at the first row that has no translation, since the
        // fields compared below would then mean nothing. The EXPECTs let the remaining rows run
        // and name the key that failed.
        ASSERT_TRUE(qvSDL_KeyMessage(c.key, c.down, c.repeat, c.alt, &got)) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(got.message, c.message) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(got.wparam, c.vk) << SDL_GetScancodeName(c.key);
        EXPECT_EQ(got.lparam, c.lparam) << SDL_GetScancodeName(c.key);
    }
    qvSDLKeyMessage unknown{};
    // A key without a translation is reported through the return value alone; what the output
    // struct then holds is not checked.
    EXPECT_FALSE(qvSDL_KeyMessage(SDL_SCANCODE_PAUSE, true, false, false, &unknown));
    EXPECT_FALSE(qvSDL_KeyMessage(SDL_SCANCODE_NONUSBACKSLASH, true, false, false, &unknown));  // not on the layout
}

TEST(QvSdlPads, AControllersReadingBecomesTheXInputPadState) {
    qvSDLPadReading reading{};
    reading.leftX = -32768;
    reading.leftY = -32768;  // fully up: XInput's y grows upwards, and -32768 has no positive mirror
    reading.rightX = 1200;
    reading.rightY = 32767;
    reading.leftTrigger = 32767;
    reading.rightTrigger = -5;  // a driver's small negative rest value reads as released
    // SDL numbers its buttons, so each one becomes a bit by shifting. XInput has its own bit
    // values, which is why the buttons have to be mapped and cannot be copied across.
    reading.buttons = (1u << SDL_CONTROLLER_BUTTON_A) | (1u << SDL_CONTROLLER_BUTTON_DPAD_UP) |
                      (1u << SDL_CONTROLLER_BUTTON_START) | (1u << SDL_CONTROLLER_BUTTON_GUIDE);
    const qvXInputGamepad pad = qvSDL_PadState(reading);
    EXPECT_EQ(pad.thumbLX, -32768);
    // Both vertical axes are negated. Negating -32768 would give 32768, which a 16-bit field
    // cannot hold, so it becomes 32767. The right stick's 32767 has an exact mirror and becomes
    // -32767.
    EXPECT_EQ(pad.thumbLY, 32767);
    EXPECT_EQ(pad.thumbRX, 1200);
    EXPECT_EQ(pad.thumbRY, -32767);
    EXPECT_EQ(pad.leftTrigger, 255);
    EXPECT_EQ(pad.rightTrigger, 0);
    // The guide button has no XInput bit.
    EXPECT_EQ(pad.buttons, QVXI_GAMEPAD_A | QVXI_GAMEPAD_DPAD_UP | QVXI_GAMEPAD_START);
    reading.leftTrigger = 16384;
    // Half travel pins down the scaling from 0..32767 to 0..255. 16384 * 255 / 32767 is about
    // 127.5, so a scale that truncates there would give 127 and fail, while dividing by 128 gives
    // exactly 128.
    EXPECT_EQ(qvSDL_PadState(reading).leftTrigger, 128);
}

TEST(QvSdlDesktop, TheRunIsHeadlessWhenAskedOrWithoutADisplay) {
    struct Case {
        bool option;
        const char* qvHeadless;
        const char* display;
        const char* wayland;
        bool headless;
    };
    // The option and a QV_HEADLESS of "1" win even when a display is named, and a value of "0"
    // does not ask for a headless run. Either an X display or a Wayland one is enough to stay on
    // the desktop.
    const Case cases[] = {
        {false, nullptr, ":0", nullptr, false},       {false, "0", ":0", nullptr, false},
        {false, "", nullptr, "wayland-0", false},     {true, nullptr, ":0", nullptr, true},
        {false, "1", ":0", "wayland-0", true},        {false, nullptr, nullptr, nullptr, true},
        {false, nullptr, "", "", true},
    };
    for (const Case& c : cases) {
        std::string why;
        EXPECT_EQ(qvDesktop_ChooseHeadless(c.option, c.qvHeadless, c.display, c.wayland, &why), c.headless)
            << c.option << " " << (c.qvHeadless ? c.qvHeadless : "-") << " " << (c.display ? c.display : "-");
        // The reason must be filled in exactly when the run is headless. The string is new for
        // each row, so no text from an earlier row can satisfy this.
        EXPECT_EQ(why.empty(), !c.headless) << why;
    }
}

// ---- A whole desktop on SDL's off-screen drivers ------------------------------------------------------

std::vector<std::string>& Lines() {
    // The log callback receives only the text and no context pointer, so the lines go to storage
    // that the whole process shares. Tests that start the desktop clear it first, or they would
    // count lines of an earlier run.
    static std::vector<std::string> lines;
    return lines;
}
// The text is copied into a std::string, so the caller's buffer need not outlive the call.
void Collect(const char* line) { Lines().push_back(line); }

// Drain takes posted messages off the queue without dispatching them, so the tests examine them
// there and not in this procedure. It exists because a window class needs one, and it leaves
// everything to the default handling.
qvWinLRESULT Proc(qvWinHWND window, std::uint32_t message, qvWinWPARAM wparam, qvWinLPARAM lparam) {
    return qvWin_DefWindowProc(window, message, wparam, lparam);
}

// Each test gets its own started desktop with one real window. Events are pushed into SDL, Drain
// runs the pump, and the test then looks at the messages or at the state of the layers. That state
// belongs to the process and not to the fixture, which is why SetUp resets it and TearDown empties
// the queue.
class QvSdlOffscreenDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        // The fixture is set up again for each test, but the static initializer runs once per
        // process, so the class name is registered a single time. The stored result lets every
        // later SetUp still assert that it worked.
        static const bool registered = [] {
            qvWinWndClass wc = {"QvTestSdlWindow", Proc, nullptr, QVWIN_BLACK_BRUSH, nullptr, nullptr};
            return qvWin_RegisterClass(&wc);
        }();
        ASSERT_TRUE(registered);
        // The environment has to be complete before qvDesktop_Start, because SDL picks its drivers
        // when it initializes. DISPLAY only gives the headless decision a display to find; the
        // dummy video driver does not connect to one. QV_HEADLESS is removed because it would
        // override that.
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        setenv("DISPLAY", ":qv-offscreen", 1);
        unsetenv("QV_HEADLESS");
        Lines().clear();
        // Held keys and pad slots outlive a test. The key test below, for example, pushes a press
        // of Up and never its release.
        qvWin_ClearKeyState();
        qvXI_Reset();
        qvDesktop_Start(qvDesktopOptions{}, Collect);
        // If the start ended up headless, the first log line is printed, since it is the likeliest
        // place for the reason.
        ASSERT_TRUE(qvDesktop_IsDesktop()) << (Lines().empty() ? "" : Lines().front());
        // A window without a frame: its client area is the whole 64 x 32, as the real window's.
        m_window = qvWin_CreateWindow(0, "QvTestSdlWindow", "Offscreen", 0, 0, 0, 64, 32, nullptr);
        ASSERT_TRUE(m_window);
        ASSERT_TRUE(qvWin_IsRealWindow(m_window));
        // The window layer hands out its own handle, so the SDL window behind it is looked up by
        // its SDL id. A fatal failure in SetUp skips the test body, so the tests may use both
        // members without checking them.
        m_sdl = SDL_GetWindowFromID(WindowId());
        ASSERT_TRUE(m_sdl);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when m_window may still be null, hence the
        // check. The window goes before the desktop that backs it. The audio test has already
        // stopped the desktop by now, so qvDesktop_Stop has to accept a second call.
        if (qvWin_IsWindow(m_window)) qvWin_DestroyWindow(m_window);
        qvDesktop_Stop();
        qvWinMSG drain;
        // The peek itself does the work: it removes whatever this test or the shutdown left
        // queued, so that the next test does not find it.
        while (qvWin_PeekMessage(&drain, nullptr, QVWIN_PM_REMOVE)) {
        }
    }
    // The one SDL window the test made.
    static Uint32 WindowId() {
        // SDL assigns the ids, so the search tries 1 to 63 and does not rely on one value. With a
        // single window alive, the first hit is the right one. Zero is not a valid window id, so a
        // failed search makes the lookup in SetUp return null.
        for (Uint32 id = 1; id < 64; ++id)
            if (SDL_GetWindowFromID(id)) return id;
        return 0;
    }
    // Peeking also pumps SDL, so this call is what turns pushed events into messages.
    // QVWIN_PM_REMOVE is needed for the loop to end. The null window lets messages for other
    // windows through as well, so callers filter by hwnd.
    std::vector<qvWinMSG> Drain() {
        std::vector<qvWinMSG> messages;
        qvWinMSG msg{};
        while (qvWin_PeekMessage(&msg, nullptr, QVWIN_PM_REMOVE)) messages.push_back(msg);
        return messages;
    }
    qvWinHWND m_window = nullptr;
    // Borrowed from the window layer: the fixture does not destroy it, and it must not be used
    // once m_window is gone.
    SDL_Window* m_sdl = nullptr;
};

TEST_F(QvSdlOffscreenDesktop, AnInputMethodCompositionArrivesAsInputMethodMessagesAndItsCommitAsTheResult) {
    // Creating the window may have queued messages; they are dropped here so that the exact lists
    // below hold only what the test causes.
    Drain();
    qvImm_Reset();
    const Uint32 id = SDL_GetWindowID(m_sdl);
    // SDL copies the event into its queue, so a local one is enough. The text is cut to the size
    // of the event's fixed array. A failed ASSERT leaves only this lambda and not the test, though
    // it still marks the test as failed.
    const auto push_editing = [&](const char* text, Sint32 start) {
        SDL_Event edit{};
        edit.type = SDL_TEXTEDITING;
        edit.edit.windowID = id;
        SDL_strlcpy(edit.edit.text, text, sizeof edit.edit.text);
        edit.edit.start = start;
        ASSERT_EQ(SDL_PushEvent(&edit), 1);
    };
    // A commit and ordinary typing arrive as the same SDL event. Whether it becomes a composition
    // result or plain characters depends on whether a composition is open at that moment.
    const auto push_text = [&](const char* text) {
        SDL_Event typed{};
        typed.type = SDL_TEXTINPUT;
        typed.text.windowID = id;
        SDL_strlcpy(typed.text.text, text, sizeof typed.text.text);
        ASSERT_EQ(SDL_PushEvent(&typed), 1);
    };
    // Each call consumes the queue, so an expectation covers only what was pushed since the
    // previous call. It must also come before read, because the composition strings change when
    // the events are pumped.
    const auto kinds = [&] {
        std::vector<std::uint32_t> out;
        for (const qvWinMSG& msg : Drain())
            if (msg.hwnd == m_window) out.push_back(msg.message);
        return out;
    };
    const auto read = [](std::uint32_t index) {
        char16_t buffer[64] = {};
        const std::int32_t bytes = qvImm_GetCompositionStringW(QVIMM_DEFAULT_CONTEXT, index, buffer, sizeof buffer);
        // The length comes back in bytes, so it is halved to get UTF-16 units: 4 bytes make 2
        // units. Zero or a negative result gives an empty string here and is not turned into a
        // huge size.
        return bytes > 0 ? std::u16string(buffer, static_cast<std::size_t>(bytes) / 2) : std::u16string();
    };

    // "ni" with the cursor after the first character, then the committed word: no plain characters.
    push_editing("n\xC3\xAF", 1);
    EXPECT_EQ(kinds(), (std::vector<std::uint32_t>{QVWIN_WM_IME_STARTCOMPOSITION, QVWIN_WM_IME_COMPOSITION}));
    // The UTF-8 pair C3 AF becomes the single unit 00EF, so the three input bytes give two units.
    EXPECT_EQ(read(QVIMM_GCS_COMPSTR), u"n\u00EF");
    // The cursor position is the return value itself, so no buffer is passed.
    EXPECT_EQ(qvImm_GetCompositionStringW(QVIMM_DEFAULT_CONTEXT, QVIMM_GCS_CURSORPOS, nullptr, 0), 1);
    push_text("\xE4\xBD\xA0");
    EXPECT_EQ(kinds(), (std::vector<std::uint32_t>{QVWIN_WM_IME_COMPOSITION, QVWIN_WM_IME_ENDCOMPOSITION}));
    // The result is still readable after the end message has been taken from the queue. Three
    // UTF-8 bytes make one UTF-16 unit here.
    EXPECT_EQ(read(QVIMM_GCS_RESULTSTR), u"\u4F60");

    // An editor that empties its text before the commit still commits as the result.
    push_editing("ab", 2);
    push_editing("", 0);
    push_text("AB");
    // Start and the first composition come from "ab", the second composition from the emptied
    // text, the third from the commit, and then the end. Emptying the text must not close the
    // composition, or "AB" would arrive as plain characters.
    EXPECT_EQ(kinds(), (std::vector<std::uint32_t>{QVWIN_WM_IME_STARTCOMPOSITION, QVWIN_WM_IME_COMPOSITION,
                                                   QVWIN_WM_IME_COMPOSITION, QVWIN_WM_IME_COMPOSITION,
                                                   QVWIN_WM_IME_ENDCOMPOSITION}));
    // A cancelled composition ends at the next key; text typed then is plain characters again.
    push_editing("x", 1);
    push_editing("", 0);
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = id;
    key.key.state = SDL_PRESSED;
    key.key.keysym.scancode = SDL_SCANCODE_ESCAPE;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    push_text("q");
    const std::vector<std::uint32_t> cancelled = kinds();
    // Entries 0 to 2 are the start and the two compositions, so the end must sit at 3, ahead of
    // the key at 4. The size is asserted first because the vector is indexed. It is a minimum,
    // which leaves room for other messages between the key and the typed character.
    ASSERT_GE(cancelled.size(), 5u);
    EXPECT_EQ(cancelled[3], QVWIN_WM_IME_ENDCOMPOSITION);
    EXPECT_EQ(cancelled[4], QVWIN_WM_KEYDOWN);
    EXPECT_EQ(cancelled.back(), QVWIN_WM_CHAR);
    // An empty editing event outside a composition posts nothing.
    push_editing("", 0);
    EXPECT_TRUE(kinds().empty());
    // The input method state is shared by the process, so it is cleared for the tests that follow.
    qvImm_Reset();
}

TEST_F(QvSdlOffscreenDesktop, KeysMouseAndCloseFromSdlArriveAsWindowMessagesAndHardwareState) {
    Drain();
    SDL_Event key{};
    key.type = SDL_KEYDOWN;
    key.key.windowID = SDL_GetWindowID(m_sdl);
    key.key.state = SDL_PRESSED;
    key.key.keysym.scancode = SDL_SCANCODE_UP;
    ASSERT_EQ(SDL_PushEvent(&key), 1);
    SDL_Event text{};
    text.type = SDL_TEXTINPUT;
    text.text.windowID = key.key.windowID;
    SDL_strlcpy(text.text.text, "\xC3\xA9", sizeof text.text.text);  // one two-byte character
    ASSERT_EQ(SDL_PushEvent(&text), 1);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    motion.motion.windowID = key.key.windowID;
    motion.motion.x = 10;
    motion.motion.y = 5;
    ASSERT_EQ(SDL_PushEvent(&motion), 1);
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = key.key.windowID;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    // The close request is only queued. Since Drain does not dispatch it, nothing acts on it and
    // m_window still serves for the coordinate conversion at the end.
    ASSERT_EQ(SDL_PushEvent(&close), 1);

    std::vector<std::uint32_t> kinds;
    qvWinMSG keydown{};
    qvWinMSG typed{};
    for (const qvWinMSG& msg : Drain()) {
        if (msg.hwnd != m_window) continue;
        kinds.push_back(msg.message);
        if (msg.message == QVWIN_WM_KEYDOWN) keydown = msg;
        if (msg.message == QVWIN_WM_CHAR) typed = msg;
    }
    // The list fixes both the order, which is the order of the pushes, and that there is nothing
    // extra: one event gives one message.
    EXPECT_EQ(kinds, (std::vector<std::uint32_t>{QVWIN_WM_KEYDOWN, QVWIN_WM_CHAR, QVWIN_WM_MOUSEMOVE, QVWIN_WM_CLOSE}));
    EXPECT_EQ(keydown.wParam, 0x26u);
    // The extended flag marks this as the arrow key; keypad 8 has the same scan code 0x48 without
    // it.
    EXPECT_EQ(keydown.lParam, qvWin_KeyData(0x48, true));
    EXPECT_EQ(typed.wParam, 0xE9u);
    // The key state followed the posted key; the cursor is where the pointer is in the window.
    EXPECT_NE(qvWin_GetAsyncKeyState(0x26), 0);
    qvWinPoint cursor{};
    ASSERT_TRUE(qvWin_GetCursorPos(&cursor));
    // The cursor is reported in screen coordinates. Converting it back takes out the window's
    // position, so the pushed 10, 5 must reappear wherever the window stands.
    ASSERT_TRUE(qvWin_ScreenToClient(m_window, &cursor));
    EXPECT_EQ(cursor.x, 10);
    EXPECT_EQ(cursor.y, 5);
}

TEST_F(QvSdlOffscreenDesktop, APresentedFrameLandsInTheWindowsSurface) {
    // 64 x 32 pixels, B G R A bytes: blue on the left half, red on the right.
    std::vector<std::uint8_t> pixels(64 * 32 * 4);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            // Pixels lie row by row, four bytes each. The vector starts zeroed, so the green byte,
            // p[1], needs no write.
            std::uint8_t* p = &pixels[(y * 64 + x) * 4];
            p[0] = x < 32 ? 255 : 0;
            p[2] = x < 32 ? 0 : 255;
            p[3] = 255;
        }
    ASSERT_TRUE(qvWin_PresentToWindow(m_window, pixels.data(), 64, 32, 64 * 4, true, 0));
    // The surface belongs to the SDL window, so it is not freed here.
    SDL_Surface* surface = SDL_GetWindowSurface(m_sdl);
    ASSERT_TRUE(surface);
    ASSERT_EQ(surface->w, 64);
    ASSERT_EQ(surface->h, 32);
    // Rows are stepped by the surface's pitch, which may exceed 64 * 4. The colour is decoded
    // through the surface's own format, so the check does not depend on its channel order; it does
    // assume four bytes per pixel.
    auto at = [surface](int x, int y) {
        Uint32 value = 0;
        SDL_memcpy(&value, static_cast<const std::uint8_t*>(surface->pixels) + y * surface->pitch + x * 4, 4);
        Uint8 r = 0, g = 0, b = 0;
        SDL_GetRGB(value, surface->format, &r, &g, &b);
        return std::vector<int>{r, g, b};
    };
    // Both samples lie well away from the seam at x = 32, one in each half and in different rows.
    EXPECT_EQ(at(5, 5), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(at(60, 30), (std::vector<int>{255, 0, 0}));
}

TEST_F(QvSdlOffscreenDesktop, TheAudioDeviceMakesTheDetectOutputWorkUntilTheDesktopStops) {
    qvFMOD::System* system = nullptr;
    ASSERT_EQ(qvFMOD::System_Create(&system), qvFMOD::kResultOk);
    system->setOutput(qvFMOD::kOutputAutoDetect);
    EXPECT_EQ(system->init(8, 0, nullptr), qvFMOD::kResultOk);
    system->release();
    // The first system is released before the desktop stops. Afterwards a new system can still be
    // created, and only its init fails, because detection finds no output any more.
    qvDesktop_Stop();
    ASSERT_EQ(qvFMOD::System_Create(&system), qvFMOD::kResultOk);
    system->setOutput(qvFMOD::kOutputAutoDetect);
    EXPECT_EQ(system->init(8, 0, nullptr), qvFMOD::kResultOutputInit);
    system->release();
}

TEST_F(QvSdlOffscreenDesktop, AGamePadPluggedInMidRunBecomesAnXInputPadAndLeavesCleanly) {
    Drain();
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                                SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    // The instance id stays with the device while it is attached, whereas a device index may shift
    // as devices come and go. It is fetched now, while the index is known to be right.
    const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
    auto device_changes = [this] {
        int changes = 0;
        for (const qvWinMSG& msg : Drain())
            changes += msg.hwnd == m_window && msg.message == QVWIN_WM_DEVICECHANGE && msg.wParam == QVWIN_DBT_DEVNODES_CHANGED;
        return changes;
    };
    // This also runs the pump that notices the new pad, so it has to come before the slot is
    // checked.
    EXPECT_EQ(device_changes(), 1);
    ASSERT_TRUE(qvXI_IsConnected(0));
    auto said = [](const char* what) {
        int times = 0;
        // Counts lines that contain the text, out of all lines since SetUp, so a message logged
        // twice would show up as 2.
        for (const std::string& line : Lines()) times += line.find(what) != std::string::npos;
        return times;
    };
    EXPECT_EQ(said("game pad 0 connected"), 1);

    // Its buttons and sticks reach the slot the input layer polls, y upwards.
    SDL_Joystick* joystick = SDL_JoystickFromInstanceID(instance);
    ASSERT_TRUE(joystick);
    SDL_JoystickSetVirtualButton(joystick, SDL_CONTROLLER_BUTTON_A, 1);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_LEFTY, -32768);
    SDL_JoystickSetVirtualAxis(joystick, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767);
    // SDL takes up the virtual values at its next joystick update, so the pump must run before the
    // slot is polled.
    Drain();
    qvXInputState state{};
    ASSERT_EQ(qvXInputGetState(0, &state), QVXI_ERROR_SUCCESS);
    EXPECT_EQ(state.gamepad.buttons, QVXI_GAMEPAD_A);
    EXPECT_EQ(state.gamepad.thumbLY, 32767);
    EXPECT_EQ(state.gamepad.rightTrigger, 255);
    // A pad without motors takes the rumble call without harm.
    const qvXInputVibration motors = {40000, 20000};
    EXPECT_EQ(qvXInputSetState(0, &motors), QVXI_ERROR_SUCCESS);
    Drain();

    // Pulled out mid-run: the slot empties, the window hears of it, the log says so once.
    ASSERT_EQ(SDL_JoystickDetachVirtual(index), 0);
    // The removal is noticed by the pump inside device_changes, so the slot is only examined
    // afterwards.
    EXPECT_EQ(device_changes(), 1);
    EXPECT_FALSE(qvXI_IsConnected(0));
    EXPECT_EQ(qvXInputGetState(0, &state), QVXI_ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(said("game pad 0 disconnected"), 1);
}

// This is a plain test because the fixture would select the dummy audio driver and start the
// desktop itself. The set-up is repeated here with a driver name that SDL does not know, so audio
// fails while video still works.
TEST(QvSdlNoAudioDevice, WithoutAnAudioDeviceTheDesktopRunsAndTheSoundFallsBackToTheNullOutput) {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "qv-no-such-driver", 1);
    setenv("DISPLAY", ":qv-offscreen", 1);
    unsetenv("QV_HEADLESS");
    Lines().clear();
    qvDesktop_Start(qvDesktopOptions{}, Collect);
    EXPECT_TRUE(qvDesktop_IsDesktop());
    int said = 0;
    for (const std::string& line : Lines()) said += line.find("no audio device") != std::string::npos;
    EXPECT_EQ(said, 1);
    qvFMOD::System* system = nullptr;
    ASSERT_EQ(qvFMOD::System_Create(&system), qvFMOD::kResultOk);
    system->setOutput(qvFMOD::kOutputAutoDetect);
    // Creation succeeds and init reports the same code as after a stopped desktop, so a caller
    // sees one error for both situations.
    EXPECT_EQ(system->init(8, 0, nullptr), qvFMOD::kResultOutputInit);
    system->release();
    qvDesktop_Stop();
    // The environment is shared by the process, so a working audio driver is put back for tests
    // that run later.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST(QvSdlHeadless, AHeadlessStartLeavesEveryLayerAsItWas) {
    // Earlier tests may have left DISPLAY set. The variable has to win over it, as in the "1" row
    // of the decision table.
    setenv("QV_HEADLESS", "1", 1);
    Lines().clear();
    qvDesktop_Start(qvDesktopOptions{}, Collect);
    EXPECT_FALSE(qvDesktop_IsDesktop());
    EXPECT_FALSE(qvWin_HasWindowSystem());
    // Exactly one line is expected, the reason. The ASSERT also guards the index used next.
    ASSERT_EQ(Lines().size(), 1u);
    EXPECT_NE(Lines()[0].find("headless: QV_HEADLESS is set"), std::string::npos) << Lines()[0];
    // Stopping is called here after a start that brought up no desktop, so it has to cope with
    // that as well.
    qvDesktop_Stop();
    unsetenv("QV_HEADLESS");
}

}  // namespace qvsdl_desktop_test
