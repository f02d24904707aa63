// Start-up: dynamics, input, the script archive, the window and application life, the wide string pool.
#include "engine/audio/deferred/qv_AudioThread.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/content/model/qv_MaterialLibrary.h"
#include "engine/content/model/qv_Model.h"
#include "engine/debugging/qv_CrashDump.h"
#include "engine/debugging/qv_LogManager.h"
#include "engine/dynamics/qv_DynamicsStartup.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/files/crypto/qv_Ciphers.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_DiskFile.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/files/paths/qv_ShortNames.h"
#include "engine/files/sheets/qv_XmlSheetLayout.h"
#include "engine/files/zip_test_writer.h"
#include "engine/graphics/data/debug/qv_MemoryStats.h"
#include "engine/graphics/data/material/qv_MaterialDefaults.h"
#include "engine/graphics/device/qv_GraphicsLock.h"
#include "engine/graphics/effects/qv_ParticleCurves.h"
#include "engine/content/lump/qv_LumpHooks.h"
#include "engine/graphics/effects/qv_VFXManagerServer.h"
#include "engine/graphics/effects/qv_VFXModules.h"
#include "engine/graphics/effects/qv_VFXValueTypes.h"
#include "engine/graphics/effects/qv_VfxRecording.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/input/qv_InputTable.h"
#include "engine/input/qv_KeyboardQueries.h"
#include "engine/input/textinput/qv_TextInputLayer.h"
#include "engine/input/qv_MouseTouch.h"
#include "engine/maths/random/qv_RandomDraw.h"
#include "engine/navigation/qv_NavState.h"
#include "engine/navigation/qv_NavObstacles.h"
#include "engine/physics/callbacks/qv_DynCallbackRegistry.h"
#include "engine/physics/core/qv_DynamicsServices.h"
#include "engine/physics/core/qv_PhysicsBody.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/scripting/binding/qv_LuaTypeRegistry.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/startup/qv_Startup.h"
#include "engine/startup/qv_StartupScripting.h"
#include "engine/system/console/qv_Console.h"
#include "engine/system/console/qv_ConsoleEditor.h"
#include "engine/system/console/qv_ConsolePrint.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/diag/qv_ServicesLog.h"
#include "engine/system/diag/qv_ThreadDiagContext.h"
#include "engine/system/locks/qv_Mutex.h"
#include "engine/system/locale/qv_LoadingProgress.h"
#include "engine/system/locale/qv_Locale.h"
#include "engine/system/locale/qv_TextInput.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_AppLife.h"
#include "engine/system/platform/qv_DiagnosticDisplay.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/services/qv_ServiceActiveData.h"
#include "engine/system/text/qv_WStringPool.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_TimeFrameStats.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "platform/win32/qvWin_Cursor.h"
#include "platform/win32/qvWin_Keyboard.h"
#include "platform/win32/qvWin_Language.h"
#include "platform/win32/qvWin_Messages.h"
#include "platform/win32/qvWin_Window.h"
#include "platform/xinput/qvXI_Input.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include "engine/content/lump/qv_LumpAnimation.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <exception>
#include <thread>
#include <unistd.h>
#include <vector>

#include "tests/support/source_location.h"

// Engine start-up brings the physics and dynamics up, unless the application leaves them out, and
// shut-down takes them down again: the replay's "DENT" type, the registered callbacks that the tick
// runs, and the rig passes and replayed steps that the physics reaches through its hooks. Start-up
// happens once per process: every scenario runs in a child process.
namespace {

// Each scenario runs in a fresh working folder of its own: start-up makes its log folder there.
void InFreshFolder(const std::function<void()>& scenario) {
    // mkdtemp writes the generated name over the six X characters in place, so the template has to
    // be a writable array and not a pointer to a literal. After the call the same array holds the
    // real folder path, which chdir and remove_all then use.
    char folder[] = "/tmp/qv_startup_dyn_XXXXXX";
    QV_CHILD_CHECK(mkdtemp(folder) != nullptr && chdir(folder) == 0) << "fresh working folder";
    scenario();
    // The error_code overload reports trouble through its argument and does not throw, so a folder
    // that cannot be fully removed does not turn a passed scenario into a failed one.
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// Walks the linked list of registered session types from its head and compares names by content.
// An empty list and an unknown name both give nullptr, so callers can also use it to show that a
// type was not registered.
qvARSessionType* TypeNamed(const char* name) {
    for (qvARSessionType* type = qv_AR_FirstSessionType(); type; type = type->next) {
        if (std::strcmp(type->name, name) == 0) return type;
    }
    return nullptr;
}

// True when all five rig hooks are set. One missing hook is enough to make it false, which is what
// the check after start-up needs: rigs that tick but take no replayed steps would not pass as
// installed.
bool RigHooksInstalled() {
    const qvDynamicsServices& s = qv_Physics_GetDynamicsServices();
    return s.rigsBeginFrame && s.rigsTick && s.rigsAfterStep && s.rigsFinalPass && s.rigsReplayStep;
}

// The counterpart for the time after shut-down: true as soon as one of the five hooks is left.
// Negating RigHooksInstalled would not do there, because four stale hooks out of five would still
// look like none.
bool AnyRigHookInstalled() {
    const qvDynamicsServices& s = qv_Physics_GetDynamicsServices();
    return s.rigsBeginFrame || s.rigsTick || s.rigsAfterStep || s.rigsFinalPass || s.rigsReplayStep;
}

// The table crosses two switches of the start-up block. Dynamics follow no_dynamics alone, while
// the "DENT" type needs both dynamics and a recorder: with no_dynamics 0 and replay_frames 0, the
// world and the callbacks exist but dent stays null.
TEST(EngineStartupDynamics, StartsAndStopsWithTheEngineUnlessLeftOut) {
    struct Case {
        const char* name;
        std::uint8_t no_dynamics;
        std::int32_t replay_frames;
        bool started;
        bool dent;
    };
    const Case cases[] = {
        {"dynamics with a recorder", 0, 1024, true, true},
        {"dynamics without a recorder: no replay types", 0, 0, true, false},
        {"no dynamics", 1, 1024, false, false},
    };
    for (const Case& k : cases) {
        // Names the table row in a failure's output, since the three rows share the same check
        // lines.
        SCOPED_TRACE(k.name);
        QV_RUN_IN_CHILD({
            InFreshFolder([&] {
                qvEngineInput input{};
                input.no_dynamics = k.no_dynamics;
                input.replay_frames = k.replay_frames;
                QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0) << "start-up result";
                EXPECT_EQ(qv_Dynamics_IsStarted(), k.started);
                EXPECT_EQ(qv_Physics_GetDefaultWorld() != nullptr, k.started) << "default world";
                EXPECT_EQ(qv_DynCallbackRegistry_Exists(), k.started) << "callback registry";
                // The binding count is asked for only when the registry is expected to exist; in
                // the "no dynamics" row there is nothing to count.
                if (k.started) {
                    EXPECT_EQ(qv_DynCallbackRegistry_BindingCount(), 98);
                }
                EXPECT_EQ(RigHooksInstalled(), k.started) << "rig passes and replay step";
                EXPECT_EQ(qv_System_GetFrameHooks().dynCallbacksFlush != nullptr, k.started)
                    << "the clocks step flushes the pending dynamics call-backs";

                qvARSessionType* dent = qv_AR_GetDentType();
                EXPECT_EQ(dent != nullptr, k.dent) << "DENT registered";
                // Compares the two ways to reach the type, and holds in all three rows: with a
                // recorder and dynamics both give the same object, otherwise both must be null. A
                // type that is listed but not returned by its accessor, or the reverse, fails
                // here.
                EXPECT_EQ(TypeNamed("DENT") == dent, true);
                if (dent) {
                    // The fixed item size of 0 goes together with the size callback checked below,
                    // so a change to one of the two has to be looked at along with the other.
                    EXPECT_EQ(dent->item_size, 0u);
                    EXPECT_EQ(dent->flags, kQvARNoObject);
                    EXPECT_EQ(dent->reverse_mode, 1);
                    EXPECT_EQ(dent->search_window_ms, 500000);
                    EXPECT_NE(dent->size_callback, nullptr) << "the dents' size callback";
                    EXPECT_NE(dent->apply, nullptr) << "the dents' playback";
                }
                // The rig type is examined just when it is registered. If it exists in the "no
                // dynamics" row, its callbacks must be null there, because they come from the
                // dynamics start-up and not from the recorder's.
                if (qvARSessionType* rig_type = qv_AR_GetRigGeneralType()) {
                    EXPECT_EQ(rig_type->size_callback != nullptr, k.started) << "rig record callbacks";
                    EXPECT_EQ(rig_type->apply != nullptr, k.started);
                }

                // The checks after shut-down run in all three rows, so they also show that
                // shutting down an engine that had no dynamics leaves the same empty state.
                qv_Engine_Shutdown();
                EXPECT_FALSE(qv_Dynamics_IsStarted());
                EXPECT_EQ(qv_Physics_GetDefaultWorld(), nullptr);
                EXPECT_FALSE(qv_DynCallbackRegistry_Exists());
                EXPECT_FALSE(AnyRigHookInstalled());
            });
        });
    }
}

// Logs the passes a rig hears, with the thread's activity text while it processes its dynamics.
class RigLog : public qvIDynRigDelegate {
public:
    void UpdateControls(qvDynRig*) override {}
    // Reads the diagnostic text at the moment of the call. The text is cleared again once the
    // rig's task ends, so it has to be copied into the log here and cannot be looked up
    // afterwards.
    void PreProcessDynamics(qvDynRig*) override {
        log.push_back(std::string("process [") + qv_ThreadDiag_GetText() + "]");
    }
    void PostProcessDynamics(qvDynRig*) override {}
    void EndStep(qvDynRig*) override { log.push_back("end"); }
    // Puts the mechanics clock into the entry, so that the log shows both that the step arrived
    // and that the clock had already been moved to the recorded time when it did.
    void ReplayStep(qvDynRig*) override { log.push_back("replay " + std::to_string(qv_Time_GetMechanicsMs())); }
    void PostDynamics(qvDynRig*) override { log.push_back("post"); }
    void Prerender(qvDynRig*) override {}
    void PrerenderNonPeer(qvDynRig*) override {}
    void PostPrerender(qvDynRig*) override {}
    int GetPrerenderPriority() override { return 0; }
    std::vector<std::string> log;
};

// Counts the runs of CountDeferredCall. The callback gets no pointer to the test's own objects
// that it could count in, so the count is a global; the scenario's child process starts with it at
// 0.
int g_deferred_calls = 0;
// Its address is queued as a plain const void*, so the compiler cannot check the signature against
// the one the list's stage calls. Changing the parameters or the return type here means checking
// the stage class used at the queuing call too.
bool CountDeferredCall(void*, qvDynPendingList*) {
    ++g_deferred_calls;
    return true;  // done: released after its run
}

// Drives one rig and one deferred call through a real tick, then feeds the recorder's frame item
// by hand. The order of the logged passes is part of what is checked, so a reordering of the
// tick's stages shows up here even if each pass still runs once.
TEST(EngineStartupDynamics, TheTickRunsTheRegisteredCallbacksAndTheRigsAndReplayedStepsReachTheRigs) {
    QV_RUN_IN_CHILD({
        InFreshFolder([&] {
            qvEngineInput input{};
            // The recorder is needed for the second half: the "Dynamics Frame" type that is looked
            // up after the tick belongs to the replay.
            input.replay_frames = 1024;
            QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0) << "start-up result";

            auto* lump = new QV::Lump("rig");
            // This number comes back in the expected log entry "process [7> ]": the activity text
            // names the lump whose rig is being processed.
            lump->lumpNumber = 7;
            QV::Model* model = qv_Model_CreateBox("box", {{-1, -0.5f, -2}, {1, 0.5f, 2}}, 0, nullptr);
            lump->SetObject(model);
            // Gives up the reference that came with the creation. From here on the box is reached
            // through the lump, and the test does not touch the model pointer again.
            model->Release();
            auto* rig = new qvDynRig();
            rig->SetUp(lump, nullptr);
            // The rig gets a bare pointer to this local object. It stays valid because the rig is
            // deleted at the end of the scenario while the delegate is still in scope.
            RigLog delegate;
            rig->SetDelegate(&delegate);

            // A deferred call queued on the list the tick runs after the world steps.
            const std::uint32_t run_always = 1;
            // The list number and the stage class have to belong together, as the stage decides
            // how the untyped function pointer is called. The queue returns null when nothing was
            // queued, and without this check the later count of 0 would look like a fault of the
            // tick.
            QV_CHILD_CHECK(qv_DynCallback_Queue(qv_Physics_HolderOf(lump), qv_DynCallbackRegistry_List(2),
                                                qv_DynCallbackRegistry_StageClass(4), true, &run_always,
                                                reinterpret_cast<const void*>(&CountDeferredCall)) != nullptr)
                << "deferred call queued";

            // One tick of 40 ms must give one deferred call and one entry from each of the three
            // passes, in the order process, post, end. A second physics step or a second pass over
            // the rigs would add entries and fail the comparison of the whole list.
            qv_Physics_Tick(40, 40);
            EXPECT_EQ(g_deferred_calls, 1);
            EXPECT_EQ(delegate.log, (std::vector<std::string>{"process [7> ]", "post", "end"}));
            EXPECT_STREQ(qv_ThreadDiag_GetText(), "   ") << "the marker is cleared after the rig's task";

            // The recorder plays a "Dynamics Frame" item forwards: the rigs take a replayed step at its time.
            delegate.log.clear();
            // Found by name and not through an accessor, so the test also depends on the exact
            // registered text. Both the type and its apply function are checked before the direct
            // call below.
            qvARSessionType* frame = TypeNamed("Dynamics Frame");
            QV_CHILD_CHECK(frame != nullptr && frame->apply != nullptr) << "\"Dynamics Frame\" registered";
            const std::int32_t recorded_ms = 1200;
            // Plays the item without a recording: the payload is just the recorded time, 1200. The
            // apply function has to set the mechanics clock before it calls the rigs, because the
            // delegate reads that clock, and "replay 1200" appears only if it was set first.
            frame->apply(frame, &recorded_ms, nullptr, nullptr, 1.0f);
            EXPECT_EQ(delegate.log, std::vector<std::string>{"replay 1200"});

            // The rig goes before the lump it was set up on, and both go before the engine that
            // holds the physics they use.
            delete rig;
            delete lump;
            qv_Engine_Shutdown();
        });
    });
}

// The engine's jobs, device and windows belong to the thread that started it: a shut-down from another
// thread stops a checking build before anything is stopped.
TEST(EngineShutdown, AThreadOtherThanTheStarterStopsACheckingBuild) {
    // The expected error comes from an assert. In a build with asserts off the shut-down would not
    // stop there, so there would be no message to look for.
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    QV_EXPECT_FATAL_ERROR(
        {
            std::exception_ptr raised;
            InFreshFolder([&] {
                qvEngineInput input{};
                QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0) << "start-up result";
                // Start-up runs on the scenario's thread, which makes that thread the starter; the
                // new thread is then by definition the wrong one to shut the engine down.
                std::thread other([&] {
                    try {
                        qv_Engine_Shutdown();
                    } catch (...) {
                        // An exception that leaves a thread's function ends the process through
                        // std::terminate. It is therefore carried over in an exception_ptr and
                        // thrown again on the scenario's own thread, where the surrounding macro
                        // can see it.
                        raised = std::current_exception();
                    }
                });
                // The join makes the write to raised visible to this thread and finishes before
                // raised goes out of scope. Rethrowing is left until InFreshFolder has returned,
                // so the temporary folder is removed first.
                other.join();
            });
            if (raised) std::rethrow_exception(raised);
        },
        "the engine is shut down by the thread that started it");
}

}  // namespace

// Input through engine start-up and shut-down: the keyboard tables, the start-up block's input switches,
// the frame and window hooks, and the release of every device at shut-down. Each scenario runs in a child.
namespace qv_startup_input_test {

// Start-up makes its log folder in the working folder: each child works in a fresh one, removed when the
// child's scenario ends.
class FreshFolder {
public:
    // Makes the folder and enters it in one check; if mkdtemp fails, the && keeps chdir from being
    // tried with an unusable name.
    FreshFolder() {
        QV_CHILD_CHECK(mkdtemp(m_folder) != nullptr && chdir(m_folder) == 0);
    }
    // The stored path is absolute, so the removal does not depend on what the working folder is by
    // then. As the first local of its scenario the object is destroyed last, after the shut-down
    // has finished with the log folder.
    ~FreshFolder() { std::filesystem::remove_all(m_folder); }

private:
    // The template has 28 characters and a terminator, so it fits the 32 bytes. It must stay a
    // member array that can be written to: mkdtemp puts the real name in it, and the destructor
    // reads it from there.
    char m_folder[32] = "/tmp/qv_startup_input_XXXXXX";
};

// Checks the two switches in opposite positions, in two children because they are taken at
// start-up. With pointer_input 1 the touch emulation is on and input is processed while inactive;
// the hooks are compared with the very functions they should hold, and must be gone after
// shut-down.
TEST(StartupInput, StartUpFillsTheKeyTablesAndTakesTheInputSwitches) {
    QV_RUN_IN_CHILD({
        FreshFolder folder;
        qvEngineInput input{};
        input.pointer_input = 1;
        QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0);
        QV_CHILD_CHECK(qv_Input_GetKeyChar(30) == 'a');
        QV_CHILD_CHECK(qv_Input_State().shiftedChars[4] == 0xA3);
        QV_CHILD_CHECK(qv_Input_GetMouseTouchEmulation());
        QV_CHILD_CHECK(qv_Input_GetProcessWhileInactive());
        QV_CHILD_CHECK(qv_Input_IsAutoUpdate());
        QV_CHILD_CHECK(qv_System_GetFrameHooks().inputUpdate == qv_Input_Update);
        QV_CHILD_CHECK(qv_Window_GetHooks().resetInputState == qv_Input_ClearAll);
        qv_Engine_Shutdown();
        QV_CHILD_CHECK(qv_System_GetFrameHooks().inputUpdate == nullptr);
        QV_CHILD_CHECK(qv_Window_GetHooks().keyEvent == nullptr);
        QV_CHILD_CHECK(!qv_Input_GetMouseTouchEmulation());
    });
    // Here input_needs_focus is 1 and pointer_input is left at 0, so both answers turn round: no
    // processing while inactive and no touch emulation.
    QV_RUN_IN_CHILD({
        FreshFolder folder;
        qvEngineInput input{};
        input.input_needs_focus = 1;
        QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0);
        QV_CHILD_CHECK(!qv_Input_GetProcessWhileInactive());
        QV_CHILD_CHECK(!qv_Input_GetMouseTouchEmulation());
        qv_Engine_Shutdown();
    });
}

// Follows one key through the whole chain: the posted message carries scan code 0x39, the frame
// service pumps it, and the device update turns it into the down and pressed states and into bit
// 25 of the record. After the automatic update is switched off, the key still reads as pressed
// since no device update has run in between, while the activity flag is cleared all the same.
TEST(StartupInput, TheWindowsKeysReachTheKeyboardAndTheFrameServiceUpdatesIt) {
    QV_RUN_IN_CHILD({
        FreshFolder folder;
        qvEngineInput input{};
        QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0);
        // What the display's set-up does when it opens.
        qv_Input_Init();
        QV::InputDeviceRecord* keyboard = qv_Input_GetKeyboardRecord();
        QV_CHILD_CHECK(keyboard != nullptr);
        // Space goes down on the keyboard, whose message the window gets too; the keyboard reads it as a
        // buffered device.
        qvWin_PostMessage(nullptr, QVWIN_WM_KEYDOWN, 0x20, qvWin_KeyData(0x39, false));
        // The end of the frame clears last frame's activity, pumps the window, then updates the devices.
        keyboard->flags |= kQvInputFlagActivity;
        qv_System_ServiceFrame(false);
        QV_CHILD_CHECK(qv_Input_IsKeyDown(0x39));
        QV_CHILD_CHECK(qv_Input_IsKeyPressed(0x39));
        QV_CHILD_CHECK(qv_Input_TestBit(keyboard->downBits, 25));  // the pad's button B
        // With the automatic update off (the game runs its own), the service only clears the activity.
        qv_Input_DisableAutoUpdate();
        qv_System_ServiceFrame(false);
        QV_CHILD_CHECK((keyboard->flags & kQvInputFlagActivity) == 0);
        QV_CHILD_CHECK(qv_Input_IsKeyPressed(0x39));

        qv_GetControlWrapper();
        qv_Engine_Shutdown();
        QV_CHILD_CHECK(qv_Input_GetKeyboardRecord() == nullptr);
        QV_CHILD_CHECK(qv_Control_State().wrapper == nullptr);
    });
}

// A pad plugged in or pulled out changes the table at the end of the frame in which the window heard of the
// device change, through the end-of-frame service's re-enumeration.
TEST(StartupInput, PadsJoinAndLeaveAtTheEndOfTheFrameOfTheDeviceChange) {
    // Connecting a pad alone must not change the table. The count runs 2, still 2 after the
    // connection, 3 after the device change, still 3 after the pad is pulled out, and 2 after the
    // next device change. The new record sits at index 2, the old count. The pad pointer is read
    // once more after the record has left the table, so the record's storage has to outlast its
    // place in the count.
    QV_RUN_IN_CHILD({
        FreshFolder folder;
        qvEngineInput input{};
        QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0);
        QV_CHILD_CHECK(qv_Window_Create(320, 200) == 0);
        qv_Input_Init();
        qv_System_ServiceFrame(false);  // the first pump activates the window
        const std::uint32_t before = qv_Input_State().recordCount;
        QV_CHILD_CHECK(before == 2u);

        qvXI_Connect(1, true);
        qv_System_ServiceFrame(false);
        QV_CHILD_CHECK(qv_Input_State().recordCount == before);
        qvWin_PostMessage(qv_Window_GetHandle(), QVWIN_WM_DEVICECHANGE, QVWIN_DBT_DEVNODES_CHANGED, 0);
        qv_System_ServiceFrame(false);
        QV_CHILD_CHECK(qv_Input_State().recordCount == before + 1);
        const QV::InputDeviceRecord* pad = qv_Input_GetRecord(static_cast<int>(before));
        QV_CHILD_CHECK(pad->kind == IDT_XINPUT && pad->xinputUser == 1);
        QV_CHILD_CHECK((pad->flags & kQvInputFlagActive) != 0);

        qvXI_Connect(1, false);
        qv_System_ServiceFrame(false);
        QV_CHILD_CHECK((pad->flags & kQvInputFlagActive) == 0);
        QV_CHILD_CHECK(qv_Input_State().recordCount == before + 1) << "kept until the device change";
        qvWin_PostMessage(qv_Window_GetHandle(), QVWIN_WM_DEVICECHANGE, QVWIN_DBT_DEVNODES_CHANGED, 0);
        qv_System_ServiceFrame(false);
        QV_CHILD_CHECK(qv_Input_State().recordCount == before);
        QV_CHILD_CHECK(pad->kind == IDT_NOT_CONNECTED);
        qv_Engine_Shutdown();
    });
}

}  // namespace qv_startup_input_test

// A Lua module loads from a ZIP-format archive through the content system, with the hooks start-up
// installs: the archive and its scripts are made by the test.
namespace startup_script_archive_test {

using qv_files_test::TempFolder;
using qv_files_test::WriteBytes;

// Uses the content system and the script hooks directly, without the engine's start-up, so it can
// run in the test process itself and has to take down what it set up.
TEST(StartupScripts, AModuleLoadsFromAnArchiveThroughTheContentSystem) {
    qv_File_Init();
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    // Without these hooks a require would have no way to reach the content system. They are
    // installed once the content system runs, and removed before it is shut down.
    qv_Startup_InstallScriptHooks();

    TempFolder folder;
    qv_zip_test::TestArchive archive;
    // The entry names use the casing of real files, while the requires below are written in lower
    // case with dots: "game.rules" has to find "Lua/Game/Rules.lua".
    archive.entries = {
        qv_zip_test::Entry("Lua/Game/Rules.lua", "rules = {laps = 3} return rules"),
        qv_zip_test::Entry("Lua/Game/Helper.lua", "helper_loaded = true"),
    };
    const std::string path = folder / "scripts.zad";
    WriteBytes(path, qv_zip_test::WriteZip(archive));
    // A fatal check, because with no archive the requires below would all fail and hide the real
    // reason.
    ASSERT_EQ(qv_Content_AddArchiveSimple(path.c_str(), 1), 0);
    // The scripts' own section entry (an application's content paths name it); results found through
    // the default entries alone are skipped by folder loads.
    qv_Content_AddSectionEntry("#LUASCRIPT", "Lua", "Scripts");

    {
        // The Lua state lives in a block of its own so that it is destroyed before the hooks are
        // removed and the content system goes. The stack object below refers to this state and,
        // being declared later, is destroyed before it.
        QV::CLua lua;
        EXPECT_EQ(lua.require("game.rules"), 0);
        EXPECT_TRUE(lua.isModuleLoaded("game.rules"));
        QV::CStack stack(lua);
        qvS32 laps = 0;
        // The dotted name goes through the global table "rules" to its field "laps", which the
        // script set to 3. It shows that the script's text was really run, not merely found.
        EXPECT_TRUE(stack.tryGetGlobal_qvS32("rules.laps", &laps));
        EXPECT_EQ(laps, 3);
        // Every script of a folder; a missing module; a name that would leave the content tree.
        EXPECT_EQ(lua.requireOptional("game*"), 0);
        bool helper = false;
        // Helper.lua is not required by name anywhere in the test, so this global can exist only
        // if the "game*" load ran it.
        EXPECT_TRUE(stack.tryGetGlobal_qvBool("helper_loaded", &helper));
        // A missing module and a name that climbs out of the tree give the same result, 20. The
        // second one names the archive that does exist on disk, but going up with ".." must not
        // lead to it.
        EXPECT_EQ(lua.require("game.absent"), 20);
        EXPECT_EQ(lua.require("..\\scripts.zad"), 20);
    }

    // Taken down in the reverse of the order above: hooks, then the content switch, then the
    // system itself.
    qv_Startup_RemoveScriptHooks();
    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
}

// The shared script state that start-up makes (after the content system) publishes "content": a script run
// in it reaches the content system's path tokens.
TEST(StartupScripts, TheSharedScriptStateSeesTheContentInterface) {
    qv_File_Init();
    qv_Content_Init(0);
    qv_Content_SetEnabled(true);
    qv_Startup_InstallScriptHooks();
    // Has to come after the content system and the hooks, because the shared state is filled when
    // the service is created.
    QV::ActiveDataService* data = qv_Service_CreateActiveData();
    ASSERT_NE(data, nullptr);
    // The service hands the state out as a general pointer, so the caller has to know that it is a
    // CLua. The null check comes after the cast, which leaves a null pointer null.
    auto* lua = static_cast<QV::CLua*>(data->GetScriptState());
    ASSERT_NE(lua, nullptr);

    // The script writes the token and native code reads it back, so both sides must be using one
    // table: '$TRACK$' set to 'Dunes' in Lua has to come out of qv_Content_GetMacro as "Dunes".
    EXPECT_EQ(lua->parseStream("content:set_token_replacement('$TRACK$', 'Dunes')"), 0);
    EXPECT_EQ(qv_Content_GetMacro("$TRACK$"), "Dunes");
    // A child context of that state sees it too (it lives on the shared globals).
    {
        // The child is destroyed at the end of this block, before the token is read again.
        // "Quarry" must still be there afterwards, which shows that the value belongs to the
        // content system and not to the child context.
        QV::CLua child(lua);
        EXPECT_EQ(child.parseStream("content:set_token_replacement('$TRACK$', 'Quarry')"), 0);
    }
    EXPECT_EQ(qv_Content_GetMacro("$TRACK$"), "Quarry");

    // The service and its script state go first, while the hooks and the content system that the
    // state refers to are still in place.
    qv_Service_DeleteActiveData();
    qv_Startup_RemoveScriptHooks();
    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
}

}  // namespace startup_script_archive_test

// Engine start-up and shut-down happen once per process: every scenario runs in a child process, which
// reports each failed check.
namespace {

// The checks of a child scenario: each failed one is reported at its own line, with what it checked.
class Checks {
public:
    // Takes any two types that can be compared and printed. Two char pointers would be compared by
    // address, which is why the scenarios wrap C strings in std::string first. The location is a
    // default argument, so it is evaluated at the call and names the scenario's line.
    template <typename A, typename B>
    void Equal(const A& actual, const B& expected, const char* what,
               qv_test::SourceLocation where = qv_test::SourceLocation::current()) {
        // Written with == and a negation so that the types need no != of their own. The failure is
        // not fatal: the scenario goes on and can report further failed checks.
        if (!(actual == expected)) {
            ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line()))
                << what << ": got " << actual << ", expected " << expected;
        }
    }
    void True(bool value, const char* what, qv_test::SourceLocation where = qv_test::SourceLocation::current()) {
        if (!value) ADD_FAILURE_AT(where.file_name(), static_cast<int>(where.line())) << what << ": not true";
    }
};

// Each scenario runs in a fresh working folder of its own: start-up makes its log folder there.
void RunScenario(const std::function<void(Checks&)>& scenario,
                 qv_test::SourceLocation where = qv_test::SourceLocation::current()) {
    qv_test::RunInChild(
        [&] {
            // Made inside the child, like the folder below, so that nothing of a scenario is set
            // up in the parent process.
            Checks checks;
            char folder[] = "/tmp/qv_startup_XXXXXX";
            checks.True(mkdtemp(folder) != nullptr && chdir(folder) == 0, "fresh working folder");
            scenario(checks);
            // The path is absolute, so the folder is found even when the scenario has moved to
            // another working folder, as some of them do.
            std::filesystem::remove_all(folder);
        },
        where);
}

// What a call writes to standard error.
std::string StderrOf(const std::function<void()>& call) {
    // The process id in the name keeps children that run at the same time from writing to one
    // another's capture file.
    const std::string path = ::testing::TempDir() + "qv_startup_err_" + std::to_string(getpid()) + ".txt";
    // Text still waiting in the buffer belongs to the time before the call. Flushed now, it goes
    // to the real standard error and does not end up in the captured text.
    std::fflush(stderr);
    const int saved = dup(2);
    std::FILE* file = std::fopen(path.c_str(), "w+");
    // The redirection is made on descriptor 2 itself, so it catches stdio output as well as direct
    // writes to the descriptor.
    dup2(fileno(file), 2);
    call();
    // The second flush has to come before descriptor 2 is put back. Otherwise the last buffered
    // output of the call would go to the real standard error and be missing from the result.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text;
    // Descriptor 2 shared its file position with this stream, so after the call the position is at
    // the end of the text; reading has to start again at the beginning.
    std::rewind(file);
    // The character is kept in an int because EOF lies outside the range of byte values; in a
    // char, a byte of 0xFF could be taken for the end.
    for (int ch; (ch = std::fgetc(file)) != EOF;) text.push_back(static_cast<char>(ch));
    std::fclose(file);
    std::remove(path.c_str());
    return text;
}

// With no log manager it gives a marker text, so a comparison fails with a readable message and no
// null pointer is followed.
std::string LogFolder() {
    LogManager* manager = LogManager::GetInstance();
    return manager ? manager->GetLogFolder() : std::string("<no log manager>");
}

// A null block is refused before anything is started, so the checks go over what start-up would
// have changed first: the running flag, the logs, the names, the thread id, the graphics lock and
// the cursor.
TEST(EngineStartup, NullBlockReturns30AndStartsNothing) {
    RunScenario([](Checks& c) {
        c.Equal(qv_Engine_Startup(nullptr), 30, "result");
        c.True(!qv_Engine_IsRunning(), "running flag clear");
        c.True(LogManager::GetInstance() == nullptr, "no log manager");
        c.Equal(std::string(qv_Engine_GetDataRoot()), std::string(), "data root");
        c.Equal(std::string(qv_Engine_GetWindowName()), std::string(), "window name");
        c.True(qv_Engine_GetMainThreadId() == std::thread::id(), "no main thread recorded");
        // Asks merely that the manager is not in the engine's state. An allocation can start it on
        // demand in a different state, so requiring it to be off would depend on what the process
        // had allocated before.
        c.True(qv_Mem_GetState() != QV_MEM_STATE_ENGINE, "memory manager not started by start-up");
        c.True(!qv_Graphics_LockIsOwned(), "graphics lock free");
        c.Equal(qvWin_GetCursorCount(), 0, "cursor count");
    });
}

TEST(EngineStartup, AllZeroBlockTakesTheDefaults) {
    RunScenario([](Checks& c) {
        // The empty braces set the members to zero or null, which is how an application asks for
        // the defaults. The other scenarios start from the same block and change just the members
        // they are about.
        qvEngineInput input{};
        // Set beforehand so that start-up has something to clear; with the flag already false the
        // check after start-up would prove nothing.
        qv_SetContinueAfterError(true);
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.True(!qv_GetContinueAfterError(), "continue-after-error flag cleared");
        c.True(qv_Time_AreClocksRunning(), "clocks running");
        c.Equal(qv_Time_GetFrameSyncMode(), 1, "frame-sync mode 0 taken as 1");
        c.Equal(std::string(qv_Engine_GetDataRoot()), std::string("DATA"), "data root");
        c.Equal(LogFolder(), std::string("LOGS"), "log folder");
        c.Equal(std::string(qv_Engine_GetWindowName()), std::string("Ferrowood Games Application"), "window name");
        c.Equal(qv_MemStack_GetTempSize(), std::size_t{0x40000}, "temporary stack size");
        c.Equal(qv_Mem_GetHeapLimit(), std::uint64_t{0}, "heap limit");
        c.Equal(qv_Mem_GetState(), static_cast<int>(QV_MEM_STATE_ENGINE), "memory manager state");
        c.True(qv_Engine_IsRunning(), "running flag set");
        c.True(qv_Engine_IsMainThread(), "main thread recorded");
        c.True(!qv_Graphics_LockIsOwned(), "graphics lock released at the end");
        // With show_cursor 0 the count goes from 0 down to -1. The scenario that sets show_cursor
        // to 1 expects +1, so start-up moves the count by one in either direction and does not
        // leave it at 0.
        c.Equal(qvWin_GetCursorCount(), -1, "cursor lowered once");
        c.True(qv_Engine_GetShutdownCallback() == nullptr, "no shut-down callback");
        c.True(qv_Audio_IsActive(), "audio started (on the no-sound output without a device)");
        c.Equal(qv_Audio_Get()->system->GetChannelCount(), 64, "0 audio channels taken as 64");
        c.True(qv_Window_GetHooks().pauseMasterGroup == qv_Audio_PauseMasterGroup, "window pauses the audio");
        {
            // The guard keeps the graphic system in use for as long as the reference into it is
            // read, and lets go at the end of the block, before the console commands run.
            qvServiceUseGuard<QV::GraphicSystem> use(QV::GraphicSystem::Instance());
            const QV::Graphics::PresentationDefaults& defaults = use->GetDisplayTarget().GetPresentationDefaults();
            c.True(defaults.flag == 1 && defaults.counts[0] == 5 && defaults.counts[1] == 5 && defaults.counts[2] == 5,
                   "the display's presentation defaults");
            c.True(defaults.swapChainFlag == 1 && defaults.swapChainCount == 5, "and its swap-chain settings");
        }
        // Goes through the console's text command and then looks at the graphics side, so it also
        // shows that the command and its handler were connected during start-up.
        qv_Console_ExecuteLine("qv_GPUMon 1");
        c.True(QV::Graphics::GetMemoryStats() != nullptr, "the console's GPU monitor turns the memory overlay on");
        qv_Console_ExecuteLine("qv_GPUMon 0");
        c.True(QV::Graphics::GetMemoryStats() == nullptr, "and off");
        // The shared script state was made after the dynamics objects' methods were filled in.
        auto* lua = static_cast<QV::CLua*>(qv_Service_CreateActiveData()->GetScriptState());
        // The test inside the script reaches C++ through the return value: a failing Lua assert,
        // or a missing GetMass method, raises an error and makes parseStream return something
        // other than 0.
        c.True(lua && lua->parseStream("assert(qvDynObject():GetMass() == 0)") == 0, "dynamics object methods installed");
        // The clocks step advances the playing lump animations by the frame step (30 ms after the reset).
        qvLumpAnimationPlayer player;
        // A length far above one frame step keeps the player from reaching its end, so the time
        // can be read as a plain sum.
        player.length = 10.0f;
        qv_LumpAnimation_Add(&player);
        qv_System_ClocksStep();
        // The list refers to a local object, so the player is taken out before it goes out of
        // scope.
        qv_LumpAnimation_Remove(&player);
        // 30 ms is 0.030 in the player's seconds; the limits of 0.029 and 0.031 leave room for
        // float rounding, but not for a missed step or a second one.
        c.True(player.time > 0.029f && player.time < 0.031f, "the clocks step advances the lump animations");
    });
}

// Looks at both sides of the switch: no audio system exists, and the window holds no hook that
// would call into one.
TEST(EngineStartup, TheNoAudioSwitchLeavesTheAudioOut) {
    RunScenario([](Checks& c) {
        qvEngineInput input{};
        input.no_audio = 1;
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.True(qv_Audio_IsShutDown() && !qv_Audio_IsActive(), "no audio system");
        c.True(qv_Window_GetHooks().muteMasterGroup == nullptr, "no audio hook in the window");
        // Calls the single start-up step with the same block. The step has to look at the switch
        // itself and cannot rely on its caller having done so.
        qv_Startup_CreateAudio(&input);
        c.True(!qv_Audio_IsActive(), "the audio step alone leaves it out too");
        qv_Engine_Shutdown();
    });
}

// Each row changes title, root folder, stack size and frame timing together and gives the values
// that must be read back.
TEST(EngineStartup, TitleAndRootFolderFillTheEngineState) {
    struct Case {
        const char* title;
        const char* root;
        std::uint32_t temp_stack;
        const char* window;
        const char* data_root;
        const char* log_folder;
        std::size_t temp_size;
        int sync_mode;
        std::uint64_t interval;
    };
    // The first title has 40 characters, of which 31 are kept. The empty title in the last row
    // counts as no title and gives the default name. A given root folder serves for both data and
    // logs, while a null one gives the separate "DATA" and "LOGS"; a stack size of 0 becomes
    // 0x40000.
    const Case cases[] = {
        {"0123456789012345678901234567890123456789", nullptr, 0, "0123456789012345678901234567890", "DATA", "LOGS",
         0x40000, 0, 0},
        {"Wrakkmonger: Deep Havoc", nullptr, 0x180000, "Wrakkmonger: Deep Havoc", "DATA", "LOGS", 0x180000, 4, 0},
        {"", "GameRoot", 0, "Ferrowood Games Application", "GameRoot", "GameRoot", 0x40000, 2, 16667},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.window);
        RunScenario([&](Checks& c) {
            qvEngineInput input{};
            input.title = k.title;
            input.root_folder = k.root;
            input.temp_stack_size = k.temp_stack;
            input.frame_sync_mode = k.sync_mode;
            input.frame_interval = k.interval;
            c.Equal(qv_Engine_Startup(&input), 0, "result");
            c.Equal(std::string(qv_Engine_GetWindowName()), std::string(k.window), "window name");
            c.Equal(std::string(qv_Engine_GetDataRoot()), std::string(k.data_root), "data root");
            c.Equal(LogFolder(), std::string(k.log_folder), "log folder");
            c.Equal(qv_MemStack_GetTempSize(), k.temp_size, "temporary stack size");
            // Mode 0 is the one value that is not read back as given: it becomes 1, while the 4
            // and the 2 of the other rows stay as they are.
            c.Equal(qv_Time_GetFrameSyncMode(), k.sync_mode == 0 ? 1 : k.sync_mode, "frame-sync mode");
            c.Equal(qv_Time_GetFrameInterval(), k.interval, "frame interval");
        });
    }
}

// The second root has two levels, neither of which exists in the fresh folder. Start-up has to
// make "first" as well as "first/run", or the log could not be opened.
TEST(EngineStartup, MakesTheLogFolderSoThatTheSystemLogIsWritten) {
    struct Case {
        const char* root;
        const char* log_file;
    } cases[] = {{nullptr, "LOGS/SystemLog.txt"}, {"first/run", "first/run/SystemLog.txt"}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.log_file);
        RunScenario([&](Checks& c) {
            qvEngineInput input{};
            input.root_folder = k.root;
            c.Equal(qv_Engine_Startup(&input), 0, "result");
            // The engine is stopped before the file is read, so the log manager is gone and its
            // text is on disk.
            qv_Engine_Shutdown();
            std::ifstream log(k.log_file);
            // The extra parentheses around the first iterator keep the line from being read as a
            // function declaration. A missing log file gives an empty text, so the search below
            // fails and no separate check for the file is needed.
            std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
            c.True(text.find("Logging system initialised") != std::string::npos, "system log written");
        });
    }
}

TEST(EngineStartup, CopiesCallbacksInstanceAndShowsTheCursor) {
    RunScenario([](Checks& c) {
        // Serves as a unique address; its value is not used. Getting the same pointer back shows
        // that the instance was passed through unchanged.
        static int instance_marker;
        qvEngineInput input{};
        input.show_cursor = 1;
        input.instance = &instance_marker;
        // Lambdas without captures turn into plain function pointers, which is what the block
        // stores, and it lets the checks below compare the callbacks by address.
        input.shutdown_callback = [] {};
        input.window_prehook = [](void*, std::uint32_t, std::uintptr_t, std::intptr_t) -> std::intptr_t { return 0; };
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.Equal(qvWin_GetCursorCount(), 1, "cursor raised once");
        c.True(qv_Engine_GetInstance() == &instance_marker, "instance recorded");
        c.True(qv_Engine_GetShutdownCallback() == input.shutdown_callback, "shut-down callback copied");
        c.True(qv_Engine_GetWindowPrehook() == input.window_prehook, "window pre-hook copied");
    });
}

TEST(EngineStartup, TakesTheLocaleFromTheUserLanguage) {
    RunScenario([](Checks& c) {
        // Has to be set before start-up, which reads the user's language while it sets up the
        // locale. 3081 is 0x0C09: primary language 9 for English with sublanguage 3 for Australia,
        // hence "en-AU".
        qvWin_SetUserDefaultLangIDOverride(3081);  // English (Australia)
        qvEngineInput input{};
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.Equal(qv_Locale_GetCountry(), 13, "country");
        c.Equal(qv_Locale_GetLanguage(), 1, "language");
        c.Equal(std::string(qv_Locale_GetLocaleText()), std::string("en-AU"), "locale text");
    });
}

// The folder tree is built and entered before the engine starts, because the listing is about the
// folder that was current at start-up. It has files on three levels: beside the data folder, in a
// sub-folder and in the data folder itself.
TEST(EngineStartup, TheConsoleHasItsBuiltinsAndListsTheStartupFolder) {
    RunScenario([](Checks& c) {
        char folder[] = "/tmp/qv_startup_dir_XXXXXX";
        c.True(mkdtemp(folder) != nullptr, "folder made");
        c.Equal(chdir(folder), 0, "folder entered");
        c.Equal(mkdir("Sub", 0700), 0, "sub-folder made");
        std::fclose(std::fopen("Top.cfg", "w"));
        std::fclose(std::fopen("Sub/Inner.cfg", "w"));
        c.Equal(mkdir("GameRoot", 0700), 0, "data folder made");
        std::fclose(std::fopen("GameRoot/long_file_name.txt", "w"));
        qvEngineInput input{};
        input.root_folder = "GameRoot";
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.True(qv_Console_FindCommand("qv_SafeArea") != nullptr, "built-ins registered");
        qv_Console_ExecuteLine("DEBUG");
        qv_Console_ExecuteLine("qv_Dir");
        qv_Console_ExecuteLine("qv_Dir sub");  // without a folder query installed an argument names a folder
        std::string text;
        {
            // The console's text can be changed by other threads, so it is copied under its lock.
            // The searches below then work on the copy with the lock already released.
            qvLockGuard hold(qv_Console_TextLock());
            text.assign(qv_Console_Text().data, qv_Console_Text().length);
        }
        c.True(text.find("Top.cfg\n") != std::string::npos, "start-up folder listed");
        // The command named the folder "sub" while it is "Sub" on disk, so this entry also shows
        // that the folder was found regardless of case.
        c.True(text.find("Inner.cfg\n") != std::string::npos, "sub-folder listed");
        c.True(text.find("Sub\n") == std::string::npos, "folders not listed");
        // The short-name walk runs on the data folder.
        qv_Console_ExecuteLine("qv_MungeFiles");
        // In this example "long_file_name" loses its underscores and the vowels inside its words,
        // keeps the final e, and comes out as the eight letters LNGFLNME, with name and extension
        // in upper case.
        c.True(std::filesystem::exists("GameRoot/LNGFLNME.TXT"), "data folder names shortened");
        c.True(std::filesystem::exists("GameRoot/SUMMRY83.TXT"), "summary written");
        // "Top.cfg" lies beside the data folder and keeps its mixed case, so the walk did not
        // start one level too high.
        c.True(std::filesystem::exists("Top.cfg"), "nothing outside the data folder changed");
        // Leaves the folder first, so that the process does not stay in a working folder that no
        // longer exists.
        c.Equal(chdir("/"), 0, "left the folder");
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);  // with the log folder start-up made
    });
}

TEST(EngineStartup, RunsWithoutTheGraphicsLockWhenAnotherThreadOwnsIt) {
    RunScenario([](Checks& c) {
        // Two one-way signals: locked tells this thread that the lock is taken, release tells the
        // holder that it may let go. With them the order is fixed and no waiting times are needed.
        std::promise<void> locked, release;
        std::thread holder([&] {
            qv_Graphics_Lock();
            locked.set_value();
            release.get_future().wait();
            qv_Graphics_Unlock();
        });
        // Start-up may not begin until the other thread really has the lock; otherwise it could
        // take the lock itself and the scenario would test nothing.
        locked.get_future().wait();
        // Read while the thread can still be joined: after the join, get_id would give the empty
        // id.
        const std::thread::id holder_id = holder.get_id();

        qvEngineInput input{};
        // Start-up must not wait for the lock: if it did, this call would never return.
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.True(qv_Graphics_LockOwner() == holder_id, "lock still the other thread's");
        c.Equal(qv_Graphics_LockDepth(), 1, "depth untouched");
        // Has to come before the join, as the holder waits for this signal and the two threads
        // would otherwise wait for each other.
        release.set_value();
        holder.join();
    });
}

// The lock counts its levels per owner. The caller enters with depth 1, and whatever start-up
// takes in addition it must give back, so depth 1 has to remain: 0 would mean it released the
// caller's level, 2 that it kept one of its own.
TEST(EngineStartup, LeavesTheCallersOwnHoldOnTheGraphicsLock) {
    RunScenario([](Checks& c) {
        qv_Graphics_Lock();
        qvEngineInput input{};
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.True(qv_Graphics_LockOwner() == std::this_thread::get_id(), "still held by the caller");
        c.Equal(qv_Graphics_LockDepth(), 1, "depth untouched");
        qv_Graphics_Unlock();
    });
}

// The recorder depends on replay_frames. The first child asks for 1024 frames and finds the
// recorder, its types and its state; the second leaves the value at 0 and finds none of them.
TEST(EngineStartup, SetsUpTheReplayRecorderAndItsFrameTick) {
    RunScenario([](Checks& c) {
        qvEngineInput input{};
        input.replay_frames = 1024;
        input.replay_chunk_bytes = 0x1000;
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.Equal(qv_AR_GetState(), 4, "recorder recording");
        c.Equal(qv_AR_GetRingSize(), 1024u, "start-up ring");
        c.True(qv_AR_GetFrameBoundaryType() != nullptr, "frame boundary type registered");
        c.True(qv_VfxRec_GetAutoLumpType() && qv_VfxRec_GetEffectType() && qv_VfxRec_GetParticleType(),
               "the effects' replay records registered");
        c.True(qv_Random_GetCurrent() == qv_Random_Default(), "default generator current");
        c.True(qv_Random_GetBaseSeed() != 0, "default generator seeded from the clocks");
        c.True(qv_ScriptRandom_Get() != nullptr, "script generator made");
        // A recorded frame runs the mechanics tick, which writes the frame's boundary.
        qv_System_RecordFrame();
        qv_System_FrameTick();
        c.Equal(qv_AR_GetFrameBoundaryType()->items_recorded, 2u, "one boundary per frame");
        qv_Engine_Shutdown();
        // State 4 while recording and 0 after shut-down, the same value the second child reads
        // when no recorder was asked for.
        c.Equal(qv_AR_GetState(), 0, "recorder off after shut-down");
        c.True(!qv_VfxRec_GetAutoLumpType(), "the effects forgot their replay records");
    });
    // Without a ring size nothing is set up.
    RunScenario([](Checks& c) {
        qvEngineInput input{};
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.Equal(qv_AR_GetState(), 0, "recorder off");
        c.True(!qv_VfxRec_GetAutoLumpType(), "no recorder: no effects' replay records");
        qv_Engine_Shutdown();
    });
}

// A hook table is put in place before start-up, so a null pointer afterwards shows that start-up
// cleared it. The table is static because its address is handed to code that may keep it beyond
// this statement.
TEST(EngineStartup, StartsTheEffectsFromNothing) {
    RunScenario([](Checks& c) {
        static const qvParticleCurveHooks left_over = {};
        qv_ParticleCurves_SetHooks(&left_over);
        qvEngineInput input{};
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.True(qv_ParticleCurves_GetHooks() == nullptr, "effects' scripting services cleared");
    });
}

// A script value type entered at static initialisation, as the effects' value types are.
int g_startupTypeEntryRuns = 0;
// Stands in for the real value types: it registers nothing with the state and counts how often it
// was asked to.
class StartupTypeEntry : public QV::ILuaTypeEntry {
public:
    void Register(QV::ILuaStateProvider&) override { ++g_startupTypeEntryRuns; }
};
// The comma expression exists for its side effect: setting this constant runs the registration
// before main, which is before any start-up. The value is always true.
const bool g_startupTypeEntered = (qv_RegisterLuaTypeEntry(new StartupTypeEntry), true);

TEST(EngineStartup, TheVFXManagerLivesFromStartUpToShutDown) {
    // Reads the constant in the test process, which ties the test to the static registration that
    // the child's count of 1 depends on.
    ASSERT_TRUE(g_startupTypeEntered);
    RunScenario([](Checks& c) {
        qvEngineInput input{};
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        QV::VFXManagerServer* server = QV::VFXManagerServer::Instance();
        c.True(server != nullptr, "server made");
        // Looks the server up by its own id, so both the registration and the id it was made under
        // have to agree.
        c.True(server && qv_Service_TableFind(server->GetServiceId()) == server, "server in the service table");
        c.True(server && server->GetManager().IsInitialised(), "manager initialised");
        c.Equal(qv_VFX_BlendModeFromName("additive"), 1, "the scripts' name tables filled");
        auto* lua = static_cast<QV::CLua*>(QV::ActiveDataService::Instance()->GetScriptState());
        c.True(lua != nullptr, "shared Lua context");
        if (lua) {
            // lua_getglobal pushes one value whether or not the name exists, and the pop below
            // removes it again. The context is shared, so a value left behind would stay on the
            // stack for later users.
            lua_getglobal(lua->GetLuaState(), "vfx_component");
            c.True(lua_isfunction(lua->GetLuaState(), -1), "the module-kind functions registered");
            lua_pop(lua->GetLuaState(), 1);
            // Colour groups can be declared, and native code finds their values by reference.
            c.Equal(lua->parseStream("local t = {_NAME = 'effects.globals.tint'} strict_type('int3')(t) "
                                     "vfx_global(t) t.red = {255, 0, 0}"),
                    0, "a colour group declared");
            // The group is declared as 'effects.globals.tint' but found as "tint.red": the
            // reference starts at the last part of the module name.
            const vfxColour* red = qv_GlobalProperty_FindValue<vfxColour>("tint.red");
            c.True(red && *red == vfxColour(255, 0, 0), "its value found by reference");
            // The same name asked for as a vector gives null. The lookup compares the type as well
            // as the name, so a colour is not handed out as the bytes of something else.
            c.True(qv_GlobalProperty_FindValue<qvV3>("tint.red") == nullptr, "a colour is no vector");
        }
        // Exactly 1: the entry is registered once in the shared context, neither skipped nor
        // repeated when start-up goes through its later steps.
        c.Equal(g_startupTypeEntryRuns, 1, "the script value types registered in the shared context");
        c.True(qv_Lump_GetHooks().vfxOnLumpDestroyed != nullptr, "the lump system tells the manager of lumps that go");
        qv_Engine_Shutdown();
        c.True(QV::VFXManagerServer::Instance() == nullptr, "server destroyed");
        c.True(qv_Lump_GetHooks().vfxOnLumpDestroyed == nullptr, "the lump system no longer tells it");
    });
}

TEST(EngineShutdown, StopsEverythingAndIgnoresLaterFrees) {
    RunScenario([](Checks& c) {
        // Both results are static so that the callback below can reach them without a capture, as
        // a lambda with captures could not be stored as a plain function pointer.
        static bool callback_saw_log_manager = false;
        static int callback_calls = 0;
        qvEngineInput input{};
        input.shutdown_callback = [] {
            ++callback_calls;
            // The application's callback runs early: the log manager and the heap are still there.
            callback_saw_log_manager = LogManager::GetInstance() != nullptr && qv_Mem_GetState() == QV_MEM_STATE_ENGINE;
        };
        char start_folder[4096];
        c.True(getcwd(start_folder, sizeof start_folder) != nullptr, "working folder read");
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        c.Equal(std::string(qv_File_GetSavedWorkingFolder()), std::string(start_folder), "file layer remembers the folder");
        // Moves away on purpose: shut-down has to return to the folder remembered at start-up, and
        // without this step the later comparison would hold by itself.
        c.Equal(chdir("/"), 0, "moved away from the working folder");
        qv_FrameStats_Show();
        // Kept past the shut-down on purpose, as an object destroyed late in a real program would
        // keep it.
        void* block = qv_Mem_Alloc(100, 0);
        c.True(block != nullptr, "allocation while running");
        qv_Console_Printf("console text");
        c.True(qv_Console_Text().data != nullptr, "console text kept while running");
        c.True(qv_Audio_Get() != nullptr, "audio running");
        qv_Engine_Shutdown();
        c.True(qv_Audio_IsShutDown() && qv_AudioThread_HasExited(), "audio deleted and its thread stopped");
        // Read the manager before anything else allocates: an allocation made after shut-down starts
        // it again on demand (state 1), and the checks below allocate their texts.
        const int state_after_shutdown = qv_Mem_GetState();
        // The count is taken directly before and after the late free, with nothing else allocating
        // in between. Equal numbers show that the free was ignored and did not touch a heap that
        // is gone.
        const std::uint64_t blocks_before = qv_Mem_BlocksInUse();
        qv_Mem_Free(block);
        const std::uint64_t blocks_after = qv_Mem_BlocksInUse();
        c.Equal(callback_calls, 1, "shut-down callback calls");
        c.True(callback_saw_log_manager, "callback ran before the log manager and the heap went");
        c.True(!qv_Engine_IsRunning(), "running flag clear");
        c.True(!qv_FrameStats_IsShown(), "frame-statistics display hidden");
        char end_folder[4096];
        c.True(getcwd(end_folder, sizeof end_folder) != nullptr, "working folder read again");
        c.Equal(std::string(end_folder), std::string(start_folder), "working folder restored");
        c.True(LogManager::GetInstance() == nullptr, "log manager deleted");
        c.True(qv_Console_Text().data == nullptr, "console text freed");
        c.Equal(state_after_shutdown, static_cast<int>(QV_MEM_STATE_SHUT_DOWN), "memory manager state");
        c.Equal(blocks_after, blocks_before, "free after shut-down is ignored");
    });
}

// A frame that took the graphics lock and never reached its submit leaves nothing held once the graphics
// shut down: every level the main thread holds is let go.
TEST(EngineShutdown, TheGraphicsShutDownLetsGoOfTheMainThreadsHold) {
    // The main thread goes into the shut-down holding two levels. Depth 0 afterwards shows that
    // both were let go and not just one, and the extra unlock returns 0 because no level is left.
    RunScenario([](Checks& c) {
        qvEngineInput input{};
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        qv_Graphics_Lock();
        qv_Graphics_Lock();
        qv_Engine_Shutdown();
        c.True(!qv_Graphics_LockIsOwned(), "nothing held after shut-down");
        c.Equal(qv_Graphics_LockDepth(), 0, "depth");
        c.Equal(qv_Graphics_Unlock(), 0, "a later release finds nothing to release");
    });
}

// The default materials made while the engine runs are released by its shut-down, once.
TEST(EngineShutdown, ReleasesTheDefaultMaterials) {
    RunScenario([](Checks& c) {
        qvEngineInput input{};
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        qv_Material_CreateDefaults();
        QV::Material* fallback = qv_Material_GetDefault();
        c.True(fallback != nullptr, "default material made");
        // Finds the material by name and expects the same object, so the default is known to be
        // listed before shut-down. Afterwards the accessor and the library are both asked again,
        // since an entry left in either would point to a released material.
        c.True(qv_Material_Find("Default") == fallback, "listed in the material library");
        qv_Engine_Shutdown();
        c.True(qv_Material_GetDefault() == nullptr && qv_Material_GetInvalidUV() == nullptr, "defaults released");
        c.True(qv_Material_Find("Default") == nullptr && qv_Material_Find("InvalidUV") == nullptr,
               "gone from the library");
    });
}

// The script log at shut-down: closed in every case; its path is announced only when the application
// asked for it and something was written. No program is ever started.
TEST(EngineShutdown, ClosesTheScriptLogAndAnnouncesItOnlyWhenAskedAndWritten) {
    // The rows show that neither condition is enough alone: asking without a written line stays
    // silent, and so does a written line nobody asked about.
    struct Case {
        bool ask;
        bool write;
        bool announced;
    };
    const Case cases[] = {{true, true, true}, {true, false, false}, {false, true, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.ask) + std::to_string(k.write));
        RunScenario([&](Checks& c) {
            const std::string log = ::testing::TempDir() + "qv_startup_log_" + std::to_string(getpid()) + ".txt";
            qvEngineInput input{};
            c.Equal(qv_Engine_Startup(&input), 0, "result");
            // The name is set before the file is opened, as opening uses it. The process id in it
            // keeps the children's logs apart.
            qv_Log_SetFileName(log.c_str());
            qv_Log_OpenFile();
            if (k.write) qv_Log("a line");
            if (k.ask) qv_Startup_SetLogOnExit();

            // The announcement is made during the shut-down, so the whole call runs under the
            // capture. The result is compared with the exact path and line end, which rules out a
            // match with some other message.
            const std::string err = StderrOf([] { qv_Engine_Shutdown(); });
            std::remove(log.c_str());

            c.True(qv_Log_GetFile() == nullptr, "log closed");
            c.Equal(err.find("Script log written to " + log + "\n") != std::string::npos, k.announced, "announced");
        });
    }
}

// A second start-up in the same process must not find the first one's settings, and the script key must
// not outlive the engine.
TEST(EngineShutdown, ReturnsTheFileLibraryToItsStateBeforeStartUp) {
    RunScenario([](Checks& c) {
        // The defaults are read before anything is changed, so the comparisons at the end do not
        // depend on particular numbers written here.
        const std::uint32_t default_wait = qv_DiskFile_GetPoolWaitLimit();
        std::int32_t default_profile[9] = {};
        qv_ShortNames_GetProfile(0, default_profile);

        const std::uint8_t key[] = {1, 2, 3, 4};
        qv_RC4_SetKey(key, 4);
        qv_Sheet_SetCellBudget(7);
        // One more than the default is sure to differ from it, whatever the default is.
        qv_DiskFile_SetPoolWaitLimit(default_wait + 1);
        const std::int32_t changed_profile[9] = {1, 6, 2, 6, -1, -1, -1, -1, 6};
        qv_ShortNames_SetProfile(0, changed_profile);

        qvEngineInput input{};
        c.Equal(qv_Engine_Startup(&input), 0, "result");
        qv_Engine_Shutdown();

        // Set to null and -1, values that a successful query does not leave behind, so the checks
        // below can tell a real answer of length 0 from a call that wrote nothing.
        const std::uint8_t* kept = nullptr;
        std::int32_t kept_length = -1;
        qv_RC4_GetKey(&kept, &kept_length);
        c.Equal(kept_length, 0, "script key forgotten");
        // The length of 0 alone would not show that the key is gone: the bytes themselves must
        // have changed too, which is why the old storage is still looked at.
        c.True(kept != nullptr && std::memcmp(kept, key, 4) != 0, "script key bytes cleared");
        c.True(qv_Sheet_GetCellBudget() == kQvSheetCellBudget, "default cell budget");
        c.True(qv_DiskFile_GetPoolWaitLimit() == default_wait, "default handle wait");
        std::int32_t profile[9] = {};
        qv_ShortNames_GetProfile(0, profile);
        c.True(std::memcmp(profile, default_profile, sizeof profile) == 0, "default short-name profile");
    });
}

// The same for the core and the debugging tools: what the game set while the engine ran is gone after
// shut-down, and the engine starts a second time in the process from those values.
TEST(EngineShutdown, ReturnsTheCoreAndDebuggingToolsToTheirStateBeforeStartUp) {
    // Changes one setting in each of several tools while the engine runs, and then expects the
    // values a fresh process would have. A setting that survived would reach the second start-up
    // below.
    RunScenario([](Checks& c) {
        qvEngineInput input{};
        c.Equal(qv_Engine_Startup(&input), 0, "first start-up");
        qv_Locale_SetLocaleTextOverride("xx-YY");
        qv_SafeArea_SetPercent(20);
        qv_Services_SetVerbosity(3);
        qv_Progress_SetBeginCallback([](std::uint32_t) {});
        qv_SetContinueAfterError(true);
        qv_CrashDump_SetSymbolSearchPath("/symbols");
        qv_Console_Printf("console text");
        qv_Engine_Shutdown();

        c.Equal(std::string(qv_Locale_GetLocaleTextOverride()), std::string(), "no locale override");
        c.Equal(qv_SafeArea_GetPercent(), 0, "no safe area");
        c.Equal(qv_Services_GetVerbosity(), 0, "services log quiet");
        // The setter returns the callback it replaces, so setting null is the way to read the
        // current one; null as the result means that shut-down had already removed it.
        c.True(qv_Progress_SetBeginCallback(nullptr) == nullptr, "no progress call-back");
        c.True(!qv_GetContinueAfterError(), "errors raise");
        c.Equal(qv_CrashDump_GetSymbolSearchPath(), std::string(), "no symbol search path");

        // The same block is used again, which also shows that a start-up in this process works
        // after a complete shut-down.
        c.Equal(qv_Engine_Startup(&input), 0, "second start-up");
        c.True(qv_Engine_IsRunning(), "running again");
        qv_Console_Printf("console text");
        c.True(qv_Console_Text().data != nullptr, "console works again");
        qv_Engine_Shutdown();
    });
}

// Needs no engine and no child process. The flag belongs to the whole process, and the test leaves
// it cleared for the tests that follow.
TEST(EngineStartup, ClearLogOnExitClearsTheFlag) {
    qv_Startup_SetLogOnExit();
    EXPECT_TRUE(qv_Startup_GetLogOnExit());
    qv_Startup_ClearLogOnExit();
    EXPECT_FALSE(qv_Startup_GetLogOnExit());
}

}  // namespace

// What engine start-up hands the game window and the application life manager. Start-up happens once
// per process: each scenario runs in a child process.
namespace qv_startup_window_applife_test {

// Global because the pre-hook is a plain function pointer with no place for the test's own data.
int g_prehook_calls = 0;
// Counts the messages that pass through and returns 0 each time; with that answer the window must
// still become active, as the scenario checks.
std::intptr_t CountingPreHook(void*, std::uint32_t, std::uintptr_t, std::intptr_t) {
    ++g_prehook_calls;
    return 0;
}

// The manager is null on both sides of the engine's life and present in between. The lower limit
// on the year shows that the first event got a real date and not a zeroed structure.
TEST(StartupWindowAppLife, TheLifeManagerLivesFromStartUpToShutDown) {
    QV_RUN_IN_CHILD({
        QV_CHILD_CHECK(qvAppLifeManager::GetInstance() == nullptr);
        qvEngineInput input{};
        QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0);
        qvAppLifeManager* manager = qvAppLifeManager::GetInstance();
        QV_CHILD_CHECK(manager != nullptr);
        manager->Update();
        manager->RecordFirstEvent();
        QV_CHILD_CHECK(manager->GetFirstEventTime().year >= 2024);
        qv_Engine_Shutdown();
        QV_CHILD_CHECK(qvAppLifeManager::GetInstance() == nullptr);
    });
}

// Follows the title from the start-up block to the window name and on to the title of the window
// made by the platform. The pre-hook is checked by its count after one pump, since start-up alone
// sends it nothing to see.
TEST(StartupWindowAppLife, TheWindowTakesItsTitleAndPreHookFromStartUp) {
    QV_RUN_IN_CHILD({
        qvEngineInput input{};
        input.title = "Wrakkmonger: Deep Havoc";
        input.window_prehook = CountingPreHook;
        QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0);
        QV_CHILD_CHECK(std::strcmp(qv_Window_GetName(), "Wrakkmonger: Deep Havoc") == 0);

        qv_Window_SetWindowed(true);
        QV_CHILD_CHECK(qv_Window_Create(640, 480) == 0);
        qvWinWindowInfo info = {};
        QV_CHILD_CHECK(qvWin_GetWindowInfo(qv_Window_GetHandle(), &info));
        QV_CHILD_CHECK(std::strcmp(info.title, "Wrakkmonger: Deep Havoc") == 0);

        // The end-of-frame service pumps: the first pump activates the window, through the pre-hook.
        qv_System_ServiceFrame(false);
        QV_CHILD_CHECK(qv_Window_IsAppActive());
        QV_CHILD_CHECK(g_prehook_calls > 0);
        qv_Engine_Shutdown();
    });
}

}  // namespace qv_startup_window_applife_test

// Engine start-up creates the wide-string pool and shut-down destroys it, the text input's work strings
// going first (in a child process: start-up happens once per process).
namespace {

// Without a pool the index is 0 and a new string is null, both before start-up and after
// shut-down. In between, the three work strings of the text input count as used, so a reserved
// string takes the number from 3 to 4 and its deletion back to 3; a text input that kept its
// strings would show at the end.
TEST(EngineStartupWStringPool, StartupCreatesAndShutdownDestroysThePool) {
    QV_RUN_IN_CHILD({
        EXPECT_EQ(qv_WString_PoolIndex(), 0);
        EXPECT_EQ(qv_WString_New(u"x"), nullptr);
        qvEngineInput input{};
        ASSERT_EQ(qv_Engine_Startup(&input), 0);
        const int pool = qv_WString_PoolIndex();
        ASSERT_NE(pool, 0);
        EXPECT_EQ(qv_MemPool_GetCapacity(pool), 2048 * 4);
        // The text input, started with the application life manager, holds its three work strings.
        EXPECT_EQ(qv_MemPool_GetInUse(pool), 3);
        EXPECT_NE(qv_TextInput_GetWorkString(2), nullptr);
        EXPECT_TRUE(qv_TextInput_IsInitialised());
        std::u16string* s = qv_WString_NewReserved(1024);
        EXPECT_NE(s, nullptr);
        EXPECT_EQ(qv_MemPool_GetInUse(pool), 4);
        qv_WString_Delete(s);
        EXPECT_EQ(qv_MemPool_GetInUse(pool), 3);
        qv_Engine_Shutdown();
        EXPECT_FALSE(qv_TextInput_IsInitialised());
        EXPECT_EQ(qv_TextInput_GetWorkString(0), nullptr);
        EXPECT_EQ(qv_WString_PoolIndex(), 0);
    });
}

}  // namespace

// Navigation through engine start-up and shut-down: its node pools live from one to the other.
namespace qv_startup_navigation_test {

// The state is held by reference, so the checks after shut-down read the current pool numbers and
// not a copy from before. All three must be 0 again, the value that stood for no pool before
// start-up.
TEST(StartupNavigation, TheNodePoolsLiveFromStartUpToShutDown) {
    QV_RUN_IN_CHILD({
        qv_startup_input_test::FreshFolder folder;
        qvEngineInput input{};
        QV_CHILD_CHECK(qv_NavState_Get().edgePool == 0) << "no pools before start-up";
        QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0) << "start-up result";
        const qvNavState& state = qv_NavState_Get();
        QV_CHILD_CHECK(state.obstaclePool != 0 && state.edgePool != 0 && state.obstacleRefPool != 0) << "three pools made";
        QV_CHILD_CHECK(qv_MemPool_GetCapacity(state.edgePool) == kQvNavEdgeNodesPerBunch * kQvNavEdgeNodeBunches) << "edge pool size";
        QV_CHILD_CHECK(qv_Nav_AreObstacleQueuesDiscarded()) << "queues marked for discarding";
        qv_Engine_Shutdown();
        QV_CHILD_CHECK(state.obstaclePool == 0 && state.edgePool == 0 && state.obstacleRefPool == 0) << "pools destroyed";
    });
}

}  // namespace qv_startup_navigation_test

// Makes one named model and looks for it in the printed list. The reference count of 1 is the
// test's own, so being listed does not add a reference.
TEST(EngineStartup, TheMemoryDiagnosticsListTheLoadedModels) {
    QV_RUN_IN_CHILD({
        InFreshFolder([&] {
            qvEngineInput input{};
            QV_CHILD_CHECK(qv_Engine_Startup(&input) == 0);
            QV::Model* model = qv_Model_Create(3, 1, nullptr, "diagnosed", 0);
            QV_CHILD_CHECK(model != nullptr);
            // The capture is opened directly before the print and closed directly after it, so
            // output from start-up cannot get into the text that is searched.
            testing::internal::CaptureStdout();
            qv_System_PrintMemoryDiagnostics(kQvMemoryDiagnosticsModels);
            const std::string printed = testing::internal::GetCapturedStdout();
            QV_CHILD_CHECK(printed.find("* * * List of loaded models * * *") != std::string::npos) << printed;
            QV_CHILD_CHECK(printed.find("name diagnosed ref count  = 1") != std::string::npos) << printed;
            QV_CHILD_CHECK(printed.find("List of loaded images") == std::string::npos) << "request 3: models only";
            // The model is released while the engine and its model list still exist, and the
            // shut-down then finds nothing of the test's left over.
            model->Release();
            qv_Engine_Shutdown();
            QV_CHILD_CHECK(!qv_System_GetFrameHooks().forEachLoadedModel) << "the sources go at shut-down";
        });
    });
}
