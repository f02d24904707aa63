// The platform services of the core: the application life cycle, the byte reader and writer, the frame
// service, the PC toolbox, the platform utilities and the registry.
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_AppLife.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "engine/system/platform/qv_PCSystem.h"
#include "engine/system/platform/qv_PlatformUtils.h"
#include "engine/system/platform/qv_Registry.h"
#include "engine/system/platform/qv_SystemFrame.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/time_FakeClock.h"
#include "platform/win32/qvWin_Messages.h"
#include "tests/support/child_process.h"
#include "tests/support/os_helpers.h"
#include "tests/support/system/log_capture.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>
#include <pwd.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

// The application life-cycle manager: the singleton, the recorded events and their callbacks.
namespace qv_applife_test {

// Lets a test spoil a recorded time, to see the next record replace it.
class InspectableManager : public qvPlatform_AppLifeManager {
public:
    // Sets all nine fields to 1, a year that differs both from the zeroed start and from the
    // present one, so an overwritten time and an untouched one can be told apart.
    void SpoilTimes() {
        m_first_time = {1, 1, 1, 1, 1, 1, 1, 1, 1};
        m_second_time = m_first_time;
    }
};

// Compares field by field, covering the same nine fields that SpoilTimes fills.
bool SameTime(const QV::DateTime& a, const QV::DateTime& b) {
    return a.year == b.year && a.month == b.month && a.day_of_week == b.day_of_week && a.day == b.day &&
           a.hour == b.hour && a.minute == b.minute && a.second == b.second && a.millisecond == b.millisecond &&
           a.day_of_year == b.day_of_year;
}

// The callbacks below capture nothing, so what they see has to go into static storage. The values
// are not reset anywhere, so the checks for zero in the callback test rely on no earlier test
// having raised events with these callbacks.
struct Calls {
    static inline int first = 0, second = 0;
    static inline qvAppLifeManager* third = nullptr;
    static inline qvAppLifeManager* fourth = nullptr;
    static inline qvAppLifeManager* fifth = nullptr;
};

// Constructing a manager registers it as the instance, and destroying it sets the instance back to
// null. The first check needs every earlier manager in the process to be gone.
TEST(AppLife, TheManagerIsTheSingletonUntilDeleted) {
    EXPECT_EQ(qvAppLifeManager::GetInstance(), nullptr);
    auto manager = std::make_unique<qvPlatform_AppLifeManager>();
    EXPECT_EQ(qvAppLifeManager::GetInstance(), manager.get());
    EXPECT_EQ(manager->GetText().Length(), 0u);
    manager.reset();
    EXPECT_EQ(qvAppLifeManager::GetInstance(), nullptr);
}

// Covers three states of the recorded times: zeroed at the start, set by the first record, and
// replaced by a later one. The two events keep separate times, so after each record the other time
// is checked as well.
TEST(AppLife, ANewManagerStartsZeroedAndRecordsLocalTime) {
    InspectableManager manager;
    const QV::DateTime zero = {};
    EXPECT_TRUE(SameTime(manager.GetFirstEventTime(), zero));
    EXPECT_TRUE(SameTime(manager.GetSecondEventTime(), zero));

    manager.RecordFirstEvent();  // no callback: it only records
    // The expected year is read from the local calendar after the event. tm_year counts from 1900,
    // hence the added 1900.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const QV::DateTime& first = manager.GetFirstEventTime();
    EXPECT_EQ(first.year, local.tm_year + 1900);
    EXPECT_GE(first.month, 1);
    EXPECT_LE(first.month, 12);
    EXPECT_LT(first.millisecond, 1000);
    EXPECT_TRUE(SameTime(manager.GetSecondEventTime(), zero));

    // Raised again, the event keeps the second call's time.
    manager.SpoilTimes();
    // The spoiled year 1 must give way to the current year in the first time, while the second
    // keeps its 1 until its own event is recorded.
    manager.RecordFirstEvent();
    EXPECT_EQ(manager.GetFirstEventTime().year, local.tm_year + 1900);
    EXPECT_EQ(manager.GetSecondEventTime().year, 1);
    manager.RecordSecondEvent();
    EXPECT_EQ(manager.GetSecondEventTime().year, local.tm_year + 1900);
}

// The first two events record a time and call a function without arguments. The other three hand
// the manager itself to their callbacks, so the test compares the received pointers with &manager.
TEST(AppLife, EventsForwardToTheirCallbacksAndUpdateDoesNothing) {
    InspectableManager manager;
    manager.NotifyThirdEvent();  // nothing set: nothing happens
    manager.SetFirstEventCallback([] { ++Calls::first; });
    manager.SetSecondEventCallback([] { ++Calls::second; });
    manager.SetThirdEventCallback([](qvAppLifeManager* m) { Calls::third = m; });
    manager.SetFourthEventCallback([](qvAppLifeManager* m) { Calls::fourth = m; });
    manager.SetFifthEventCallback([](qvAppLifeManager* m) { Calls::fifth = m; });

    // With all callbacks set and both times spoiled, Update must leave the years at 1 and call
    // nothing.
    manager.SpoilTimes();
    manager.Update();
    EXPECT_EQ(manager.GetFirstEventTime().year, 1);
    EXPECT_EQ(Calls::first + Calls::second, 0);
    EXPECT_EQ(Calls::third, nullptr);

    manager.RecordFirstEvent();
    manager.RecordSecondEvent();
    // Raised twice so that the count of 2 shows a callback for each call, not just for the first.
    manager.RecordSecondEvent();
    manager.NotifyThirdEvent();
    manager.NotifyFourthEvent();
    manager.NotifyFifthEvent();
    EXPECT_EQ(Calls::first, 1);
    EXPECT_EQ(Calls::second, 2);
    EXPECT_EQ(Calls::third, &manager);
    EXPECT_EQ(Calls::fourth, &manager);
    EXPECT_EQ(Calls::fifth, &manager);
}

}  // namespace qv_applife_test

// The engine's byte reader and writer: the exact bytes fields are written as, reading them back, and
// reads that do not fit the buffer (nothing read, the cursor kept where it was, the cursor failed).
namespace qv_bytecursor_test {

using Bytes = std::vector<std::uint8_t>;

// A sink of the Write(data, size) kind, as object files and running checksums are.
struct Sink {
    // Collects the bytes of all Write calls in order, so the result can be compared with what the
    // containers received.
    Bytes taken;
    void Write(const void* data, std::size_t size) {
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        taken.insert(taken.end(), bytes, bytes + size);
    }
};

// Writes one fixed record through whatever output it is given. Using the same code for a vector, a
// string and a Sink means that any difference in the bytes comes from how the writer treats that
// output.
template <class Out>
void WriteRecord(Out& out) {
    QV::ByteWriter<Out> writer(out);
    writer.U8(0xA1);
    writer.U16(0x1234B2C3);  // only the low half is written
    writer.U32(0xD4E5F607);
    writer.U64(0x0102030405060708ull);
    // -2.5f has the bit pattern 0xC0200000, so it is laid out as 00 00 20 C0.
    writer.F32(-2.5f);
    writer.Text("ab");
    // Writing zero bytes must add nothing; the expected record ends with the zero of "ab".
    writer.Bytes("", 0);
}

// The fields start at offsets 0, 1, 3, 7, 15 and 19: one byte, then 2, 4, 8 and 4 bytes, then "ab"
// with its zero, 22 bytes in all. No padding lies between them, so the wider fields are not
// aligned.
const Bytes kRecord = {0xA1, 0xC3, 0xB2, 0x07, 0xF6, 0xE5, 0xD4, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03,
                       0x02, 0x01, 0x00, 0x00, 0x20, 0xC0, 'a', 'b', 0x00};

TEST(ByteWriter, LaysFieldsOutLeastSignificantByteFirstIntoContainersAndSinks) {
    Bytes vector_out;
    WriteRecord(vector_out);
    EXPECT_EQ(vector_out, kRecord);

    std::string string_out;
    WriteRecord(string_out);
    EXPECT_EQ(Bytes(string_out.begin(), string_out.end()), kRecord);

    Sink sink;
    WriteRecord(sink);
    EXPECT_EQ(sink.taken, kRecord);

    // The free functions append to the same container in the same byte order. PutU16 also drops
    // the high half, so 0xFFFF0102 becomes 02 01, and 1.0f, which is 0x3F800000, becomes 00 00 80
    // 3F.
    Bytes put;
    QV::PutU16(put, 0xFFFF0102u);
    QV::PutU32(put, 0x03040506u);
    QV::PutU64(put, 0x0708090A0B0C0D0Eull);
    QV::PutF32(put, 1.0f);
    QV::PutText(put, "z");
    EXPECT_EQ(put, (Bytes{0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0x0E, 0x0D, 0x0C, 0x0B, 0x0A, 0x09, 0x08, 0x07,
                          0x00, 0x00, 0x80, 0x3F, 'z', 0x00}));
}

// The fields carry no tags, so they have to be read in the order in which they were written. The
// test mixes the two forms: the Read calls report success and fill an argument, while U64 returns
// the value itself.
TEST(ByteCursor, ReadsBackWhatTheWriterWrote) {
    QV::ByteCursor in(kRecord.data(), kRecord.size());
    std::uint8_t u8 = 0;
    std::uint16_t u16 = 0;
    std::uint32_t u32 = 0;
    ASSERT_TRUE(in.ReadU8(&u8));
    ASSERT_TRUE(in.ReadU16(&u16));
    ASSERT_TRUE(in.ReadU32(&u32));
    EXPECT_EQ(u8, 0xA1);
    EXPECT_EQ(u16, 0xB2C3);
    EXPECT_EQ(u32, 0xD4E5F607u);
    EXPECT_EQ(in.U64(), 0x0102030405060708ull);
    float f = 0;
    ASSERT_TRUE(in.ReadF32(&f));
    EXPECT_EQ(f, -2.5f);
    std::string text;
    ASSERT_TRUE(in.Text(text));
    EXPECT_EQ(text, "ab");
    // Nothing left over and Ok still true means that the reads took exactly the 22 bytes written.
    EXPECT_EQ(in.Left(), 0u);
    EXPECT_TRUE(in.Ok());
    // Fields at an offset leave the cursor where it is.
    EXPECT_EQ(in.U16At(1), 0xB2C3);
    EXPECT_EQ(in.U32At(3), 0xD4E5F607u);
    // The cursor stood at the end before the two reads by offset and must still stand there.
    EXPECT_EQ(in.Position(), kRecord.size());
    EXPECT_TRUE(in.Ok());
}

// Each read is tried over a buffer of 3 bytes (inside a larger array) with the cursor at byte 1 (2 bytes
// left).
TEST(ByteCursor, AReadThatDoesNotFitReadsNothingAndFailsTheCursor) {
    // The cursor sees the values 1, 2 and 3. The 0 before them and the 4 after them are real
    // memory outside its range, so a read that strays gives a wrong value instead of undefined
    // behaviour.
    const std::uint8_t backing[5] = {0, 1, 2, 3, 4};
    const std::uint8_t* three = backing + 1;
    constexpr std::size_t kHuge = std::numeric_limits<std::size_t>::max();
    // "read" returns true for success, and for a refused read also when the output was changed. A
    // result of false therefore proves two things at once: the read was refused and the caller's
    // variable kept its old value.
    struct Case {
        const char* what;
        std::function<bool(QV::ByteCursor&)> read;  // true when the read reports success
        bool fits;
    };
    // From position 1 the two bytes 2 and 3 give 0x0302. U16At(2) starts inside the buffer but
    // needs a byte beyond it. The huge values catch sums that wrap: 1 + kHuge is 0, and (kHuge -
    // 1) + 4 is 2, both of which would look like valid positions. The text case has no zero in its
    // last two bytes, so it must not run on past the end.
    const Case cases[] = {
        {"U16 fits", [](QV::ByteCursor& c) { return c.U16() == 0x0302; }, true},
        {"ReadU16 fits", [](QV::ByteCursor& c) { std::uint16_t v; return c.ReadU16(&v) && v == 0x0302; }, true},
        {"U32", [](QV::ByteCursor& c) { return c.U32() != 0; }, false},
        {"ReadU32", [](QV::ByteCursor& c) { std::uint32_t v = 7; return c.ReadU32(&v) || v != 7; }, false},
        {"ReadF32", [](QV::ByteCursor& c) { float v = 7; return c.ReadF32(&v) || v != 7; }, false},
        {"U64", [](QV::ByteCursor& c) { return c.U64() != 0; }, false},
        {"ReadBytes", [](QV::ByteCursor& c) { std::uint8_t out[3] = {9, 9, 9}; return c.ReadBytes(out, 3) || out[0] != 9; }, false},
        {"Skip past the end", [](QV::ByteCursor& c) { return c.Skip(3); }, false},
        {"Skip of a size that would wrap", [](QV::ByteCursor& c) { return c.Skip(kHuge); }, false},
        {"Seek past the end", [](QV::ByteCursor& c) { return c.Seek(4); }, false},
        {"U16At the last byte", [](QV::ByteCursor& c) { return c.U16At(2) != 0; }, false},
        {"U32At an offset that would wrap", [](QV::ByteCursor& c) { return c.U32At(kHuge - 1) != 0; }, false},
        {"text without its zero", [](QV::ByteCursor& c) { std::string t = "x"; return c.Text(t) || t != "x"; }, false},
        {"MoveTo before the buffer", [&](QV::ByteCursor& c) { return c.MoveTo(backing); }, false},
        {"MoveTo past the end", [&](QV::ByteCursor& c) { return c.MoveTo(backing + 5); }, false},
    };
    for (const Case& c : cases) {
        // A new cursor for each case, because the failed state lasts and would spoil the next one.
        QV::ByteCursor in(three, std::size_t{3});
        ASSERT_TRUE(in.Skip(1));
        const bool read = c.read(in);
        EXPECT_EQ(read, c.fits) << c.what;
        EXPECT_EQ(in.Ok(), c.fits) << c.what;
        if (!c.fits) {
            // The read of value 2 that follows depends on this position: it is the byte at index
            // 1.
            EXPECT_EQ(in.Position(), 1u) << c.what << ": the cursor moved";
            // A failed cursor stays failed, though later reads that fit still read.
            EXPECT_EQ(in.U8(), 2) << c.what;
            EXPECT_FALSE(in.Ok()) << c.what;
        }
    }
}

// Covers the constructor that takes a begin and an end pointer, along with the places a cursor may
// stand. Position 4 in a buffer of 4 bytes is valid though nothing can be read there, while the
// test above shows that one step further is refused.
TEST(ByteCursor, EdgesOfTheBufferAndPointerForms) {
    const std::uint8_t bytes[4] = {'h', 'i', 0, 5};
    QV::ByteCursor in(bytes, bytes + 4);
    EXPECT_TRUE(in.Seek(4)) << "the end itself is a place";
    EXPECT_EQ(in.Here(), in.End());
    EXPECT_TRUE(in.MoveTo(bytes + 1));
    EXPECT_EQ(in.Position(), 1u);
    EXPECT_TRUE(in.Ok());

    // Empty cursors: no data, or an end before the beginning.
    for (QV::ByteCursor empty : {QV::ByteCursor(nullptr, 16), QV::ByteCursor(bytes + 3, bytes + 1),
                                 QV::ByteCursor(static_cast<const std::uint8_t*>(nullptr), bytes + 2)}) {
        // Such a cursor has length 0 whatever size it was given, so the first read returns 0 and
        // marks it failed.
        EXPECT_EQ(empty.Left(), 0u);
        EXPECT_EQ(empty.U8(), 0);
        EXPECT_FALSE(empty.Ok());
    }

    // Text into a character array keeps what fits, terminated, and moves past the whole text.
    const std::uint8_t text[] = {'w', 'h', 'e', 'e', 'l', 0, 0x2A};
    // The text takes six bytes, "wheel" and its zero, but kept has room for three characters and a
    // terminator.
    QV::ByteCursor words(text, sizeof text);
    char kept[4];
    // Filled with 'x' so that a missing terminator would show in the comparison.
    std::memset(kept, 'x', sizeof kept);
    EXPECT_TRUE(words.Text(kept, sizeof kept));
    EXPECT_STREQ(kept, "whe");
    // Reading 0x2A at offset 6 shows that the two letters that did not fit, and the zero, were
    // passed over as well. Otherwise the next field would start in the middle of the text.
    EXPECT_EQ(words.U8(), 0x2A);
    EXPECT_TRUE(words.Ok());
}

}  // namespace qv_bytecursor_test

// The frame tick, timed call-backs, clocks step, end-of-frame service and memory diagnostics.
namespace qv_frame_service_test {
using qv_clocks_test::ClockTest;
using qv_clocks_test::FakeClock;

// Every hook writes what it did into one log, so the order of the steps shows.
struct Spy {
    // Static like the hooks themselves, which are plain functions without an object to keep state
    // in. SetUp clears the log and puts the switches back for each test.
    static inline std::vector<std::string> log;
    static inline bool polling = true;
    static inline bool full_screen_fails = false;
    static inline bool dyn_pending = false;

    static void MechanicsTick() { log.push_back("mechanics"); }
    static void FrameLists() { log.push_back("frame-lists"); }
    static void TimedLists(int result) { log.push_back("timed " + std::to_string(result)); }
    static void Recording(bool on) { log.push_back(on ? "recording on" : "recording off"); }
    static int Hierarchy(int result) {
        log.push_back("hierarchy " + std::to_string(result));
        // Returning the argument plus one lets a test see from the numbers that each step received
        // the result of the step before.
        return result + 1;
    }
    static int Lumps(int result) {
        log.push_back("lumps " + std::to_string(result));
        return result + 1;
    }
    static bool DynPending() { return dyn_pending; }
    static int DynFlush(int value) {
        log.push_back("dyn-flush " + std::to_string(value));
        // Clears the pending mark as a real flush would, so the flush happens once for each time a
        // test sets it.
        dyn_pending = false;
        return 0;
    }
    static void InputBits() { log.push_back("input-bits"); }
    static bool Display() {
        log.push_back("display");
        // True reports that entering full screen failed.
        return full_screen_fails;
    }
    static void FrameEnd() { log.push_back("frame-end-task"); }
    static void Devices() { log.push_back("devices"); }
    static bool Polling() { return polling; }
    static void InputUpdate() { log.push_back("input-update"); }
    static int ModelsKB() { return 321; }
    // Stands in for the image list: it calls the visitor with a name and a count and passes the
    // user pointer through untouched.
    static void Images(qvDiagnosticsVisit visit, void* user) { visit("sky.dds", 3, user); }
    static void Models(qvDiagnosticsVisit visit, void* user) {
        visit("car.mdl", 2, user);
        // A model without a name, to show how the listing prints null.
        visit(nullptr, 1, user);
    }
    static void Sleep(std::uint32_t ms) {
        log.push_back("sleep " + std::to_string(ms));
        // Sleeping has to move the fake clock as well, or code that waits for a point in time
        // would never see it come.
        FakeClock::Advance(static_cast<std::int32_t>(ms));
    }
};

// Puts a spy behind every frame hook and replaces the clock's sleep, so that one list shows hooks
// and waits in the order in which they happened.
class FrameService : public ClockTest {
protected:
    // A member and not a local variable, because the timer is given its address and uses it after
    // SetUp has returned.
    qvClockSource logging_clock{};

    void SetUp() override {
        // The base fixture goes first, so the clock source installed at the end of this function
        // is the one in force during the test.
        ClockTest::SetUp();
        Spy::log.clear();
        Spy::polling = true;
        Spy::full_screen_fails = false;
        Spy::dyn_pending = false;
        // The hooks are filled by position, so this order must match the order of the fields in
        // the hook structure. Two hooks with the same signature could be swapped without a compile
        // error.
        qv_System_GetFrameHooks() = {Spy::MechanicsTick, Spy::FrameLists, Spy::TimedLists, Spy::Recording,
                                     Spy::Hierarchy,     Spy::Lumps,      Spy::DynPending, Spy::DynFlush,
                                     Spy::InputBits,     Spy::Display,    Spy::FrameEnd,   Spy::Devices,
                                     Spy::Polling,       Spy::InputUpdate, Spy::ModelsKB, Spy::Images,
                                     Spy::Models};
        // The fake clock, with its sleeps written into the spy log.
        logging_clock = FakeClock::Source();
        // Just the sleep is replaced; the rest of the source remains that of the fake clock.
        logging_clock.sleepMs = Spy::Sleep;
        qv_Timer_SetClockSource(&logging_clock);
    }
    void TearDown() override {
        // The frame state is reset before the base fixture takes down the clocks, the reverse of
        // the order in SetUp.
        qv_System_ResetFrameState();
        ClockTest::TearDown();
    }
};

// Runs two frames. The first has a device change waiting and no pacing sleep; the second has a
// sleep and no device change. Together they give the full order: input bits, pacing, display,
// end-of-frame task, devices, input update.
TEST_F(FrameService, ServiceFrameRunsItsStepsInOrder) {
    FakeClock::ns_per_read = 100000;
    qv_Time_SetFrameSync(kQvFrameSyncInterval, 20000);
    qv_System_SetDeviceChanged();
    qv_System_ServiceFrame(false);  // the first sync has no earlier stamp to wait from
    EXPECT_EQ(Spy::log, (std::vector<std::string>{"input-bits", "display", "frame-end-task", "devices", "input-update"}));
    // Servicing the frame takes the mark back, which is why "devices" is missing from the second
    // frame.
    EXPECT_FALSE(qv_System_IsDeviceChanged());

    Spy::log.clear();
    qv_System_ServiceFrame(true);
    // Frame pacing sleeps right after the input bits are cleared; devices are looked at only once.
    ASSERT_GE(Spy::log.size(), 5u);
    EXPECT_EQ(Spy::log[0], "input-bits");
    EXPECT_EQ(Spy::log[1].rfind("sleep ", 0), 0u) << Spy::log[1];
    // Just the first two entries and the last three are compared, since pacing may sleep more than
    // once in between.
    EXPECT_EQ(std::vector<std::string>(Spy::log.end() - 3, Spy::log.end()),
              (std::vector<std::string>{"display", "frame-end-task", "input-update"}));
}

// Turning polling off removes the input update alone; the input bits are still cleared in each
// frame.
TEST_F(FrameService, InputUpdateRunsOnlyWhilePolling) {
    Spy::polling = false;
    qv_System_ServiceFrame(false);
    EXPECT_EQ(Spy::log, (std::vector<std::string>{"input-bits", "display", "frame-end-task"}));
}

// The wait of 100 ms follows the failed display step directly. The frame is not given up: the
// end-of-frame task and the input update still run.
TEST_F(FrameService, FailedFullScreenEntryWaitsATenthOfASecond) {
    Spy::full_screen_fails = true;
    qv_System_ServiceFrame(false);
    EXPECT_EQ(Spy::log, (std::vector<std::string>{"input-bits", "display", "sleep 100", "frame-end-task", "input-update"}));
}

TEST_F(FrameService, FramesAreCountedForTheFrameRate) {
    for (int i = 0; i < 10; ++i) {
        // Ten frames that are 25 ms apart give 1000 / 25 = 40 frames per second.
        FakeClock::Advance(25);
        qv_System_ServiceFrame(false);
    }
    EXPECT_NEAR(qv_FrameStats_FPS(), 40.0f, 0.01f);
}

// With all hooks empty, each entry point must still do its own work: the device mark is cleared,
// the diagnostics are printed and the clocks step returns 0. A model memory of 0k is printed when
// no hook can supply the figure.
TEST_F(FrameService, MissingHooksAreSkipped) {
    qv_System_GetFrameHooks() = {};
    qv_System_SetDeviceChanged();
    qv_System_RequestMemoryDiagnostics(kQvMemoryDiagnosticsAll);
    ::testing::internal::CaptureStdout();
    qv_System_ServiceFrame(false);
    qv_System_FrameTick();
    EXPECT_EQ(qv_System_ClocksStep(), 0);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("Modelmem      : 0k"), std::string::npos);
    EXPECT_FALSE(qv_System_IsDeviceChanged());
    EXPECT_TRUE(Spy::log.empty());
}

// The interval timer returns 9 from its finish function, and that number is passed on to the timed
// lists. Seeing "timed 9" therefore shows that the timers ran before the lists and that their
// result was handed over.
TEST_F(FrameService, FrameTickCountsRunsTheMechanicsThenTheLists) {
    qvIntervalTimer* timer = qv_IntervalTimer_Register(20);
    ASSERT_NE(timer, nullptr);
    timer->state = kQvIntervalTimerRealClock;
    timer->finish = [](std::int32_t, bool, bool) { return 9; };

    // The counter is compared with its earlier value, so the test does not depend on how many
    // frames were counted before.
    const std::uint32_t before = qv_System_GetFrameCount();
    qv_System_FrameTick();
    EXPECT_EQ(qv_System_GetFrameCount(), before + 1);
    EXPECT_EQ(Spy::log, (std::vector<std::string>{"mechanics", "frame-lists", "timed 9"}));

    Spy::log.clear();
    // Runs just the timed part, without the mechanics and the frame lists, and returns the timers'
    // result.
    EXPECT_EQ(qv_System_RunTimedCallbacks(), 9);
    EXPECT_EQ(Spy::log, (std::vector<std::string>{"timed 9"}));
}

// Follows one number through the step: the timer gives 4, the hierarchy hook makes it 5 and the
// lumps hook makes it 6, which is returned. When a flush is pending, the 6 goes to the flush hook
// and that hook's result, 0, is returned in its place.
TEST_F(FrameService, ClocksStepChainsItsResults) {
    qvIntervalTimer* timer = qv_IntervalTimer_Register(20);
    timer->state = kQvIntervalTimerRunAll;
    timer->finish = [](std::int32_t, bool, bool) { return 4; };
    EXPECT_EQ(qv_System_ClocksStep(), 6);
    EXPECT_EQ(Spy::log, (std::vector<std::string>{"hierarchy 4", "lumps 5"}));

    Spy::log.clear();
    // The timer is still registered and gives 4 again, so the two runs differ only in the pending
    // flush.
    Spy::dyn_pending = true;
    EXPECT_EQ(qv_System_ClocksStep(), 0);
    EXPECT_EQ(Spy::log, (std::vector<std::string>{"hierarchy 4", "lumps 5", "dyn-flush 6"}));
}

// A recorded frame runs the timed lists before the mechanics, the opposite of FrameTick, and
// leaves the frame lists out. The result is 0 as no timer is registered. The flag stays on until
// ClearRecording turns it off.
TEST_F(FrameService, RecordingFrameSetsTheFlagAndTicksOnce) {
    qv_System_RecordFrame();
    qv_System_ClearRecording();
    EXPECT_EQ(Spy::log, (std::vector<std::string>{"recording on", "timed 0", "mechanics", "recording off"}));
}

// The whole output is compared, so every space and blank line counts. The image hook is set but
// its list must not appear. The total of 321k comes from the ModelsKB hook, and the model without
// a name is printed as "(null)".
TEST_F(FrameService, ModelDiagnosticsListModelsOnlyAndClearTheRequest) {
    qv_System_RequestMemoryDiagnostics(kQvMemoryDiagnosticsModels);
    ::testing::internal::CaptureStdout();
    qv_System_ServiceFrame(false);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out,
              "\n\n\n\n"
              "* * * Memory diagnostics * * *\n"
              ">>> 98304K over 32MB <<<\n"
              "Available     : 0K\n"
              "Largest block : 0K\n"
              "Texturemem    : 0k\n"
              "Modelmem      : 321k\n"
              "\n\n\n\n"
              "* * * List of loaded models * * *\n"
              "name,mem in k, aprox face count\n"
              "name car.mdl ref count  = 2\n"
              "name (null) ref count  = 1\n");
    // The request must be gone after one frame, or the report would be printed again in each frame
    // that follows.
    EXPECT_EQ(qv_System_GetMemoryDiagnosticsRequest(), 0);
}

// The table fixes which lists belong to each request: 1 prints images and models, 2 images, 3
// models, and 4 the viewport counts alone. Output is captured separately for each row, so text
// from one request cannot satisfy the check of another.
TEST_F(FrameService, DiagnosticsRequestsChooseTheirLists) {
    const struct {
        int request;
        bool images, models, viewport;
    } cases[] = {{1, true, true, false}, {2, true, false, false}, {3, false, true, false}, {4, false, false, true}};
    for (const auto& c : cases) {
        ::testing::internal::CaptureStdout();
        qv_System_PrintMemoryDiagnostics(c.request);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("* * * List of loaded images * * *") != std::string::npos, c.images) << c.request;
        EXPECT_EQ(out.find("name sky.dds ref count  = 3") != std::string::npos, c.images) << c.request;
        EXPECT_EQ(out.find("* * * List of loaded models * * *") != std::string::npos, c.models) << c.request;
        EXPECT_EQ(out.find("\n* * * Per viewport superfluous lump count * * *\n") != std::string::npos, c.viewport)
            << c.request;
    }
}

TEST(StdoutPrintf, PrintsALineAndStandsInForANullFormat) {
    const char* null_format = nullptr;
    ::testing::internal::CaptureStdout();
    // The result counts the added line end: "NULL POINTER STRING" has 19 characters, and the
    // newline makes 20.
    EXPECT_EQ(qv_StdoutPrintf(null_format), 20);
    qv_StdoutPrintf("%d-%s", 7, "x");
    const std::string long_text(5000, 'a');
    // Of the 5000 characters 4095 are kept, and the newline brings the result to 4096. Longer text
    // is cut without an error.
    EXPECT_EQ(qv_StdoutPrintf("%s", long_text.c_str()), 4096);
    const std::string out = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "NULL POINTER STRING\n7-x\n" + std::string(4095, 'a') + "\n");
}

// The answer depends on how the tests are started, so it is compared with isatty and not with a
// fixed value.
TEST(StdoutPrintf, ConsoleWindowFollowsTheStandardOutput) {
    EXPECT_EQ(qv_HasConsoleWindow(), isatty(STDOUT_FILENO) != 0);
}

}  // namespace qv_frame_service_test

// The PC toolbox: single instance, browser command, web addresses, processes and system queries.
namespace qv_pcsystem_test {

using qv_test::ReadAll;
using qv_test::ScopedEnv;
using qv_test::TempFolder;

// Waits for the process to end without collecting it (the running test collects it).
void WaitForExit(const qvProcess& record) { qv_test::WaitForExitKeepingIt(record.process); }

// A null value name addresses the default value of the key, which is where class entries keep
// their text. The key is added to a failure message, since several entries are often written in
// one test.
void SetClassCommand(const char* key, const char* value) {
    ASSERT_TRUE(qv_Reg_WriteString(key, QVWIN_HKEY_CLASSES_ROOT, nullptr, value)) << key;
}

// The registry tests share one key store within the process. Keeping it in memory and emptying it
// on both sides of each test makes the entries a test writes the only ones its lookups can find.
class PCSystemRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        qvWin_Reg_SetMemoryOnly(true);
        qvWin_Reg_Clear();
    }
    void TearDown() override { qvWin_Reg_Clear(); }
    TempFolder m_folder;
};

// ---- Single instance ---------------------------------------------------------------------------------

TEST(PCSystem, TheSecondInstanceFindsTheFirstUntilItEnds) {
    // Walks the claim through its life: taken by an inner process, seen from outside, given up
    // when that process ends, then taken by the observer. The environment is set before the inner
    // process is started, so both use the same guard folder.
    qv_test::RunInChild([] {
        TempFolder runtime;
        ScopedEnv env("XDG_RUNTIME_DIR", runtime.Path().c_str());
        // The first pipe reports the result of the inner claim, the second holds the inner process
        // in a blocking read. Without that hold it could end, and lose its claim, before the outer
        // process has looked.
        int ready[2], release[2];
        QV_CHILD_CHECK(pipe(ready) == 0 && pipe(release) == 0);
        qv_test::ChildProcess first([&] {
            // The function answers whether an instance already existed, so false, sent as 'y', is
            // the answer for a successful first claim.
            const char claimed = qv_System_ClaimSingleInstance() ? 'x' : 'y';  // nobody had it
            [[maybe_unused]] ssize_t n = write(ready[1], &claimed, 1);
            char go;
            n = read(release[0], &go, 1);
        });
        char claimed = 0;
        QV_CHILD_CHECK(read(ready[0], &claimed, 1) == 1 && claimed == 'y');
        QV_CHILD_CHECK(qv_System_IsInstanceRunning());
        QV_CHILD_CHECK(qv_System_ClaimSingleInstance());  // already existed
        QV_CHILD_CHECK(write(release[1], "x", 1) == 1);
        // Waiting for the end of the owner is what makes the following checks certain; the claim
        // is free once that process is gone.
        QV_CHILD_CHECK(first.Finish().Succeeded());
        QV_CHILD_CHECK(!qv_System_IsInstanceRunning());
        QV_CHILD_CHECK(!qv_System_ClaimSingleInstance());  // ours now
        // The query does not tell one's own claim from that of another process.
        QV_CHILD_CHECK(qv_System_IsInstanceRunning());
    });
}

// Runs in a child process, so the window made here is gone when the later window message test
// asserts that this process has none.
TEST(PCSystem, ActivatingTheRunningInstanceBringsItsWindowForward) {
    qv_test::RunInChild([] {
        qv_Log_Disable();
        qv_System_ActivateRunningInstance();  // no window anywhere: nothing happens
        QV_CHILD_CHECK(qvWin_GetForegroundWindow() == nullptr);
        // The name must be set before the window is created, since the activation is expected to
        // find a window that carries the application title.
        qv_Window_SetName(kQvApplicationTitle);
        QV_CHILD_CHECK(qv_Window_Create(320, 200) == 0);
        qv_System_ActivateRunningInstance();
        QV_CHILD_CHECK(qvWin_GetForegroundWindow() == qv_Window_GetHandle());
    });
}

// ---- Browser command and web addresses ------------------------------------------------------------------

TEST_F(PCSystemRegistry, TheBrowserCommandComesFromTheHttpClassThenTheHtmClass) {
    // Hides any xdg-open on the machine; otherwise the first check would find the fallback instead
    // of null.
    ScopedEnv path("PATH", "/nonexistent-qv");
    EXPECT_EQ(qv_System_GetBrowserCommand(), nullptr);

    // The extension key does not hold the command itself. Its default value names a class, and the
    // command is found below that class.
    SetClassCommand(".htm", "htmlfile");
    SetClassCommand("htmlfile\\shell\\open\\command", "viewer \"%1\"");
    ASSERT_NE(qv_System_GetBrowserCommand(), nullptr);
    EXPECT_STREQ(qv_System_GetBrowserCommand(), "viewer \"%1\"");

    // From here both routes exist, and the http class is preferred. Its command key is not fixed:
    // the default value of "shell" names the verb, so "launch" is followed and "open" is ignored.
    SetClassCommand("http\\shell", "launch");  // the default verb names the command key
    SetClassCommand("http\\shell\\launch\\command", "browser --new %1");
    SetClassCommand("http\\shell\\open\\command", "not this one");
    EXPECT_STREQ(qv_System_GetBrowserCommand(), "browser --new %1");
}

TEST_F(PCSystemRegistry, WithoutARegisteredBrowserXdgOpenIsUsed) {
    const std::string opener = m_folder.Path() + "/xdg-open";
    // The unnamed stream is destroyed here, which writes and closes the script before its mode is
    // changed. The mode 0755 is needed for the search through PATH to accept it as a program.
    std::ofstream(opener) << "#!/bin/sh\n";
    chmod(opener.c_str(), 0755);
    ScopedEnv path("PATH", m_folder.Path().c_str());
    ASSERT_NE(qv_System_GetBrowserCommand(), nullptr);
    // The result is a complete command text with a place for the address, so callers can treat it
    // like one read from the registry.
    EXPECT_EQ(std::string(qv_System_GetBrowserCommand()), opener + " %1");
}

// Each row pins one rule of the splitter: runs of blanks separate, quotes join "Program Files"
// into one argument, "" is kept as an empty argument, and \" is a quote character. A backslash
// before another character is copied, and a semicolon has no special meaning.
TEST(PCSystem, CommandTextsSplitWithoutAShell) {
    struct Case {
        const char* text;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"browser %1", {"browser", "%1"}},
        {"  \"C:\\Program Files\\Browser\\b.exe\"  -url \"%1\"", {"C:\\Program Files\\Browser\\b.exe", "-url", "%1"}},
        {"a \"\" b", {"a", "", "b"}},
        {"say \\\"hi\\\" x;y", {"say", "\"hi\"", "x;y"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(qv_System_SplitCommandLine(c.text), c.args) << c.text;
    EXPECT_TRUE(qv_System_SplitCommandLine(nullptr).empty());
}

// Checks what the started program really receives, for a command with "%1" and for one without.
// The address goes in after the command is split; if it went in earlier, its spaces and quotes
// would create further arguments.
TEST_F(PCSystemRegistry, TheAddressIsAlwaysExactlyOneArgument) {
    const std::string echo = qv_test::WriteArgvEcho(m_folder.Path());
    // The echo program takes this path as its first argument and does not count it, so the
    // listings below start with 2.
    const std::string out = m_folder.Path() + "/out";
    const char* address = "http://example.test/a b?\"q\"=1;rm -rf ~";

    // "%1" inside an argument: replaced there, the rest of the command kept.
    SetClassCommand("http\\shell\\open\\command", (echo + " " + out + " --url=%1 --new-window").c_str());
    qvProcess record = {};
    ASSERT_TRUE(qv_System_OpenUrl(address, false, false, &record));
    // Ends the race between the program writing its output and the test reading it, while leaving
    // the process for qv_Process_IsRunning to collect.
    WaitForExit(record);
    EXPECT_FALSE(qv_Process_IsRunning(&record));
    EXPECT_EQ(ReadAll(out), std::string("2\n[--url=") + address + "]\n[--new-window]\n");

    // No "%1": the address is appended as the last argument.
    SetClassCommand("http\\shell\\open\\command", (echo + " " + out + " --new-window").c_str());
    ASSERT_TRUE(qv_System_OpenUrl("HTTPS://example.test/x", false, false, &record));
    WaitForExit(record);
    // Collects the second process; the record was reused for it, which is possible because the
    // first one had been dealt with before.
    qv_Process_IsRunning(&record);
    EXPECT_EQ(ReadAll(out), "2\n[--new-window]\n[HTTPS://example.test/x]\n");
}

TEST_F(PCSystemRegistry, OnlyWebAddressesAreOpened) {
    const std::string marker = m_folder.Path() + "/ran";
    SetClassCommand("http\\shell\\open\\command", ("touch " + marker + " %1").c_str());
    for (const char* url : {"file:///etc/passwd", "ftp://x", "javascript:alert(1)", "-http://x", "http:/x", "", "htt"}) {
        EXPECT_FALSE(qv_System_OpenUrl(url, false, false, nullptr)) << url;
    }
    EXPECT_FALSE(qv_System_OpenUrl(nullptr, false, false, nullptr));
    struct stat st{};
    EXPECT_NE(stat(marker.c_str(), &st), 0);
}

// ---- Processes ----------------------------------------------------------------------------------------------

TEST(PCSystem, RunCommandResults) {
    EXPECT_EQ(qv_System_RunCommand(nullptr, false, false, nullptr), 0);
    const char* empty[] = {nullptr};
    EXPECT_EQ(qv_System_RunCommand(empty, false, false, nullptr), 0);
    const char* missing[] = {"no-such-program-qv", nullptr};
    EXPECT_EQ(qv_System_RunCommand(missing, false, false, nullptr), 0);
    const char* ok[] = {"true", nullptr};
    EXPECT_EQ(qv_System_RunCommand(ok, true, false, nullptr), 1);  // minimised means nothing here
}

// Without a record nobody could resume the process, so the request is treated as a fatal error.
// Each error mode gets its own child, since qv_SetContinueAfterError changes how later errors in
// the process behave.
TEST(PCSystem, ASuspendedStartWithoutARecordIsAFatalError) {
    qv_test::RunInChild([] {
        const char* argv[] = {"true", nullptr};
        std::string text;
        try {
            qv_System_RunCommand(argv, false, true, nullptr);
        } catch (const QV::FatalErrorException& e) {
            text = e.Text();
        }
        // Compares the beginning of the message only; the text after the source name may differ.
        QV_CHILD_CHECK(text.rfind("You shouldnt ask to suspend a process without providing a qvProcess structure\n"
                                     "SOURCE\\COMMON\\SYSTEM\\qvPC_System ",
                                     0) == 0);
    });
    qv_test::RunInChild([] {
        qv_SetContinueAfterError(true);
        const char* argv[] = {"true", nullptr};
        QV_CHILD_CHECK(qv_System_RunCommand(argv, false, true, nullptr) == -1);
    });
}

// Follows one record from a suspended start to its end. The marker file shows when the program
// really runs: it is absent after the start and present after Resume and the wait.
TEST(PCSystem, ASuspendedProcessRunsOnlyAfterResume) {
    TempFolder folder;
    const std::string marker = folder.Path() + "/ran";
    const char* argv[] = {"touch", marker.c_str(), nullptr};
    qvProcess record = {};
    ASSERT_EQ(qv_System_RunCommand(argv, false, true, &record), 1);
    struct stat st{};
    EXPECT_NE(stat(marker.c_str(), &st), 0);
    // Being suspended is not the same as having ended, so the answer is true.
    EXPECT_TRUE(qv_Process_IsRunning(&record));
    EXPECT_EQ(qv_Process_Resume(&record), 1);
    WaitForExit(record);
    EXPECT_EQ(stat(marker.c_str(), &st), 0);
    // This call notices the end and clears the process field, which the next check reads. A resume
    // after that has nothing to act on.
    EXPECT_FALSE(qv_Process_IsRunning(&record));
    EXPECT_EQ(record.process, 0);
    EXPECT_EQ(qv_Process_Resume(&record), -1);  // no thread any more
    // Null records are accepted by both calls: Resume answers -1 and IsRunning answers false.
    EXPECT_EQ(qv_Process_Resume(nullptr), -1);
    EXPECT_FALSE(qv_Process_IsRunning(nullptr));
}

// ---- System information ---------------------------------------------------------------------------------------

std::string CpuInfoField(const char* name) {
    std::ifstream in("/proc/cpuinfo");
    std::string line;
    while (std::getline(in, line)) {
        // The match is on the start of the line and the first hit wins, so "model" finds the plain
        // model line as long as it stands before "model name".
        if (line.rfind(name, 0) == 0) {
            const std::size_t colon = line.find(':');
            // The value begins two characters after the colon, past the space that the kernel
            // writes there.
            return colon == std::string::npos ? "" : line.substr(colon + 2);
        }
    }
    return "";
}

TEST(PCSystem, ProcessorInfoAgreesWithTheKernel) {
#if defined(__x86_64__) || defined(__i386__)
    qvProcessorInfo info;
    // Starts from a pattern that is neither zero nor a likely result, so a field that the call
    // leaves out fails its comparison with the kernel's figure.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_TRUE(qv_System_GetProcessorInfo(&info));
    EXPECT_EQ(std::strlen(info.vendor), 12u);
    EXPECT_EQ(std::string(info.vendor), CpuInfoField("vendor_id"));
    // The kernel shows combined numbers while the record keeps the separate CPUID fields. For
    // family 0xF the extended family is added, so 0xF with 10 gives 25. For families 6 and 0xF the
    // extended model is moved up four bits, so 5 with 14 gives 94.
    const int family = info.family == 0xF ? info.family + info.extended_family : info.family;
    const int model = (info.family == 0x6 || info.family == 0xF) ? (info.extended_model << 4) + info.model : info.model;
    EXPECT_EQ(std::to_string(family), CpuInfoField("cpu family"));
    EXPECT_EQ(std::to_string(model), CpuInfoField("model"));
    EXPECT_EQ(std::to_string(info.stepping), CpuInfoField("stepping"));
    // The lowest four bits of the signature are the stepping, which ties the raw signature to the
    // decoded fields.
    EXPECT_EQ(info.signature & 0xF, info.stepping);
    EXPECT_GT(info.mhz, 0.0f);
#else
    GTEST_SKIP() << "no CPUID on this processor";
#endif
}

TEST(PCSystem, MemoryFiguresInKiB) {
    const std::uint64_t total = qv_System_GetTotalPhysicalKB64();
    EXPECT_GT(total, 0u);
    // The narrow function limits its answer to the largest 32-bit value, while the 64-bit one
    // gives the full figure; below 4 TiB both agree.
    EXPECT_EQ(qv_System_GetTotalPhysicalMemoryKB(), total > 0xFFFFFFFFu ? 0xFFFFFFFFu : total);
    EXPECT_GT(qv_System_GetTotalVirtualKB(), qv_System_GetAvailableVirtualKB());
    EXPECT_EQ(qv_System_GetVideoMemory(), 0u);
}

TEST(PCSystem, DisplayAdapterNamesAreHeapCopies) {
    char* name = qv_System_GetDisplayAdapterName(0);
    ASSERT_NE(name, nullptr);
    EXPECT_STREQ(name, "Headless Display Adapter");
    // The name sits in an engine heap block of fixed size, larger than the 24 characters of text.
    // It has to go back through qv_Mem_Free.
    EXPECT_EQ(qv_Mem_GetSize(name), 129u);
    qv_Mem_Free(name);
    EXPECT_EQ(qv_System_GetDisplayAdapterName(1), nullptr);
    EXPECT_EQ(qv_System_CountDevices("PCMCIA"), 0u);
    EXPECT_FALSE(qv_System_HasVBRuntime());
    EXPECT_FALSE(qv_System_IsWindowsNT());
    qvAssessment assessment{};
    EXPECT_FALSE(qv_System_GetAssessment(&assessment));
}

TEST(PCSystem, FoldersAndPaths) {
    {
        // The inner block limits the changed environment to these two checks.
        ScopedEnv documents("XDG_DOCUMENTS_DIR", "/data/docs");
        ASSERT_NE(qv_System_GetSpecialFolder(0x05), nullptr);
        EXPECT_STREQ(qv_System_GetSpecialFolder(0x05), "/data/docs");
    }
    EXPECT_EQ(qv_System_GetSpecialFolder(0x24), nullptr);
    EXPECT_EQ(qv_System_GetSpecialFolder(0x25), nullptr);

    char16_t full[1024];
    char16_t folder[1024];
    ASSERT_GT(qv_System_GetModulePath(full, 1024, true), 0u);
    ASSERT_GT(qv_System_GetModulePath(folder, 1024, false), 0u);
    const std::u16string full_text(full), folder_text(folder);
    // Ties the two forms together: the folder keeps its final slash, and the rest is the name of
    // the running test program.
    EXPECT_EQ(full_text, folder_text + u"qv_system_tests");
    EXPECT_EQ(folder_text.back(), u'/');
    char16_t tiny[4];
    // Four units cannot hold an absolute path that ends in this program's name, and 0 reports
    // that.
    EXPECT_EQ(qv_System_GetModulePath(tiny, 4, true), 0u);

    struct Case {
        const char* path;
        const char* stripped;
    };
    // Both kinds of slash end the folder part, and the slash itself is kept. The lone backslash
    // shows that nothing needs to precede it.
    const Case cases[] = {{"C:\\Game\\run.exe", "C:\\Game\\"}, {"/opt/game/run", "/opt/game/"}, {"run", "run"}, {"\\", "\\"}};
    for (const Case& c : cases) {
        // The function changes its argument, so each path is copied into a writable buffer first.
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "%s", c.path);
        EXPECT_STREQ(qv_System_StripFileName(buffer), c.stripped);
    }
}

TEST(PCSystem, TheAltTabBlockerWaitsForItsStopFlag) {
    std::atomic<bool> returned{false};
    std::thread blocker([&] {
        qv_System_BlockAltTab();
        returned = true;
    });
    // This can run before the new thread has begun to wait. The request must be remembered until a
    // blocker picks it up, or the join below would hang.
    qv_System_StopBlockAltTab();
    blocker.join();
    EXPECT_TRUE(returned.load());
    // The flag is consumed: the next blocker waits for its own stop.
    std::thread second([] { qv_System_BlockAltTab(); });
    qv_System_StopBlockAltTab();
    second.join();
}

// Changes the process-wide stamp and clock state, which is why it runs in a child. With the clocks
// off StampNow stores 0; once the timer is initialised and the clocks run, it stores a small time
// of its own.
TEST(PCSystem, TimeStamps) {
    qv_test::RunInChild([] {
        qv_System_SetTimeStamp(12.5f);
        QV_CHILD_CHECK(qv_System_GetTimeStamp() == 12.5f);
        qv_Time_SetClocksRunning(false);
        qv_System_StampNow();
        QV_CHILD_CHECK(qv_System_GetTimeStamp() == 0.0f);
        qv_Timer_Init();
        qv_Time_SetClocksRunning(true);
        qv_System_StampNow();
        QV_CHILD_CHECK(qv_System_GetTimeStamp() >= 0.0f && qv_System_GetTimeStamp() < 5.0f);
    });
}

// Checks two conditions for filling the record: the version must have been read, and a source must
// be set. If either is missing, the record keeps its old contents. The call returns false in all
// three cases, so the test looks at the fields.
TEST(PCSystem, VideoMemoryFiguresWaitForTheVersionAndComeFromTheGraphicsSystem) {
    qv_test::RunInChild([] {
        qvVideoMemoryFigures record{7, 9};
        qvPC_System_SetVideoMemorySource([](std::uint32_t* figure, std::uint64_t* bytes) {
            *figure = 0x10DE;
            *bytes = std::uint64_t{3} << 30;
            return true;
        });
        QV_CHILD_CHECK(!qvPC_System_IsVersionRead());
        QV_CHILD_CHECK(!qvPC_System_ReadVideoMemory(&record));
        QV_CHILD_CHECK(record.deviceFigure == 7 && record.deviceMemoryKB == 9);
        QV_CHILD_CHECK(qvPC_System_ReadVersion());
        QV_CHILD_CHECK(qvPC_System_IsVersionRead());
        QV_CHILD_CHECK(!qvPC_System_ReadVideoMemory(&record));
        // The source gives 3 << 30 bytes; divided by 1024 that is 3 << 20, or 3145728 KiB.
        QV_CHILD_CHECK(record.deviceFigure == 0x10DE && record.deviceMemoryKB == (std::uint64_t{3} << 20));
        qvPC_System_SetVideoMemorySource(nullptr);
        record = {1, 2};
        QV_CHILD_CHECK(!qvPC_System_ReadVideoMemory(&record));
        QV_CHILD_CHECK(record.deviceFigure == 1 && record.deviceMemoryKB == 2);
    });
}

}  // namespace qv_pcsystem_test

namespace qv_pcsystem_test {

TEST(PCSystem, WhenNoGuardAtAllCanBeHadTheClaimSaysSoInTheLog) {
    qv_test::RunInChild([] {
        // No private folder, and no descriptor left for a lock file or a lock socket.
        TempFolder runtime;
        TempFolder temp;
        chmod(runtime.Path().c_str(), 0755);
        // A plain file takes the name where the fallback folder would go, so that folder cannot be
        // made or used.
        std::ofstream(temp.Path() + "/ferrowood-" + std::to_string(geteuid())) << "not a folder";
        ScopedEnv runtime_env("XDG_RUNTIME_DIR", runtime.Path().c_str());
        ScopedEnv temp_env("TMPDIR", temp.Path().c_str());
        // The capture is set up before the descriptor limit falls, as nothing new can be opened
        // afterwards.
        qv_test::LogCapture log;
        qv_Log_SetFileName("captured");
        rlimit files{};
        QV_CHILD_CHECK(getrlimit(RLIMIT_NOFILE, &files) == 0);
        // A soft limit of 0 refuses every new descriptor but leaves open ones working. The hard
        // limit is kept, since an ordinary process could not raise it again.
        const rlimit none = {0, files.rlim_max};
        QV_CHILD_CHECK(setrlimit(RLIMIT_NOFILE, &none) == 0);
        const bool existed = qv_System_ClaimSingleInstance();
        QV_CHILD_CHECK(setrlimit(RLIMIT_NOFILE, &files) == 0);  // the folders can be removed again
        // False means that no earlier instance was found, so failing to get a guard does not stop
        // the program from starting.
        QV_CHILD_CHECK(!existed);
        QV_CHILD_CHECK(log.Count("No single-instance guard can be had") == 1);
    });
}

}  // namespace qv_pcsystem_test

// Platform utilities: conversions, byte swaps, powers of two, bit texts, the rectangle test, the window
// message, the user name, record hashes and SHA-1 wrappers.
namespace qv_platformutils_test {

// "next" rounds up and "nearest" goes to the closer power. A value exactly halfway goes down: 6
// gives 4 and 12 gives 8, while 7 gives 8. The smallest answer is 2, even for 0 and 1. Above
// 0x80000000 no higher power fits in 32 bits, so both functions stay there.
TEST(PlatformUtils, PowersOfTwo) {
    struct Case {
        std::uint32_t v, next, nearest;
    };
    const Case cases[] = {
        {0, 2, 2}, {1, 2, 2}, {2, 2, 2}, {3, 4, 2}, {4, 4, 4}, {6, 8, 4}, {7, 8, 8}, {12, 16, 8},
        {1024, 1024, 1024}, {1025, 2048, 1024}, {0x80000000u, 0x80000000u, 0x80000000u},
        {0x80000001u, 0x80000000u, 0x80000000u}, {0xFFFFFFFFu, 0x80000000u, 0x80000000u},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(qv_NextPowerOfTwo(c.v), c.next) << c.v;
        EXPECT_EQ(qv_NearestPowerOfTwo(c.v), c.nearest) << c.v;
    }
    // Zero is accepted as a power of two here, so a caller that must exclude it has to test for it
    // separately.
    for (std::uint32_t v : {0u, 1u, 2u, 64u, 0x80000000u}) EXPECT_TRUE(qv_IsPowerOfTwo(v)) << v;
    for (std::uint32_t v : {3u, 6u, 0xFFFFFFFFu}) EXPECT_FALSE(qv_IsPowerOfTwo(v)) << v;
}

TEST(PlatformUtils, HighestBitAndBitText) {
    // The answer is a bit index counted from 0: 0x2001 has bits 13 and 0 set and gives 13. Zero
    // has no set bit and gives -1.
    const std::pair<std::uint16_t, int> cases[] = {{1, 0}, {0x00FF, 7}, {0x2001, 13}, {0x4000, 14}, {0x8000, 15}, {0, -1}};
    for (const auto& [v, bit] : cases) EXPECT_EQ(qv_HighestBit16(v), bit) << v;
    // The text has 32 digits with the highest bit first, so 5 is 29 zeros followed by 101.
    EXPECT_STREQ(qv_BitsText(5), (std::string(29, '0') + "101").c_str());
    EXPECT_STREQ(qv_BitsText(0x80000000u), ("1" + std::string(31, '0')).c_str());
}

TEST(PlatformUtils, PointInRectIncludesTheTopLeftEdgesOnly) {
    // The four numbers are left, top, width and height. The right and bottom edges lie outside, so
    // with a size of 10 the last point inside is (9, 9).
    const std::int32_t rect[4] = {0, 0, 10, 10};
    EXPECT_FALSE(qv_PointInRect(10, 10, rect));
    EXPECT_TRUE(qv_PointInRect(9, 9, rect));
    EXPECT_TRUE(qv_PointInRect(0, 0, rect));
    EXPECT_FALSE(qv_PointInRect(-1, 5, rect));
    const std::int32_t far[4] = {0x7FFFFFF0, 0, 0x20, 1};  // its right edge lies past the 32-bit range
    // The right edge would be 0x7FFFFFF0 + 0x20, which overflows a signed 32-bit sum and would
    // turn negative. The point is 15 units from the left and the width is 32, so it has to count
    // as inside.
    EXPECT_TRUE(qv_PointInRect(0x7FFFFFFF, 0, far));
}

TEST(PlatformUtils, ByteSwapsInPlaceAndApart) {
    std::uint32_t words[2] = {0x11223344u, 0xAABBCCDDu};
    // Source and destination are the same array, so each word must be read in full before it is
    // written.
    qv_ByteSwap32Array(words, words, 2);
    EXPECT_EQ(words[0], 0x44332211u);
    EXPECT_EQ(words[1], 0xDDCCBBAAu);
    const std::uint16_t halves[3] = {0x1234, 0xABCD, 0x00FF};
    std::uint16_t swapped[3] = {};
    // Here the result goes to a second array, and the source can be const.
    qv_ByteSwap16Array(swapped, halves, 3);
    EXPECT_EQ(swapped[0], 0x3412);
    EXPECT_EQ(swapped[1], 0xCDAB);
    EXPECT_EQ(swapped[2], 0xFF00);
}

TEST(PlatformUtils, CConversions) {
    EXPECT_EQ(qv_ToUpper('a'), 'A');
    EXPECT_EQ(qv_ToLower('Q'), 'q');
    // -1 is the value of EOF and must come through unchanged, not be taken for a character.
    EXPECT_EQ(qv_ToUpper(-1), -1);
    // Conversion stops at the first character that does not belong to the number: 2.5e1 is 25 and
    // the x is ignored.
    EXPECT_DOUBLE_EQ(qv_AtoF("2.5e1x"), 25.0);
    char* end = nullptr;
    const char* text = "1.25 rest";
    EXPECT_DOUBLE_EQ(qv_StrToD(text, &end), 1.25);
    // The end pointer is left on the blank after the four characters of "1.25".
    EXPECT_EQ(end, text + 4);
    EXPECT_EQ(qv_AtoI("-42z"), -42);
    EXPECT_EQ(qv_AtoI(nullptr), 0);
}

TEST(PlatformUtils, UserNameIsTheLogin) {
    // The expected name is looked up from the effective user id, so the test does not depend on
    // environment variables.
    const passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_STREQ(qv_GetUserName(), pw->pw_name);
}

TEST(PlatformUtils, WindowMessageWithoutAWindowAnswersZero) {
    // An existing window would receive the message and could answer something else, so the test
    // stops at once if one is there.
    ASSERT_EQ(qv_Window_GetHandle(), nullptr);
    EXPECT_EQ(qv_SendWindowMessage(QVWIN_WM_USER + 4, 1, 0), 0);
}

TEST(PlatformUtils, RecordHashesAreFnv1InMemoryOrder) {
    std::uint8_t record[36];
    // The bytes run 1, 8, 15 up to 246, all different and within a byte, so reading them in
    // another order would change the hash.
    for (int i = 0; i < 36; ++i) record[i] = static_cast<std::uint8_t>(i * 7 + 1);
    auto fnv1 = [&](int n, std::uint32_t hash) {
        // FNV-1 multiplies first and then mixes in the byte; the FNV-1a variant does it the other
        // way round and gives other values.
        for (int i = 0; i < n; ++i) hash = (hash * 16777619u) ^ record[i];
        return hash;
    };
    EXPECT_EQ(qv_HashContinue8(record, qvHash_FNV32Basis), fnv1(8, qvHash_FNV32Basis));
    EXPECT_EQ(qv_HashContinue36(record, 12345u), fnv1(36, 12345u));
    // The hash of 8 bytes equals hashing the first 4 and then continuing with the next 4 from that
    // result. This lets a record be hashed in pieces, provided that the order is kept.
    EXPECT_EQ(qv_HashContinue8(record, 7u), qv_HashContinue4(record + 4, qv_HashContinue4(record, 7u)));
}

TEST(PlatformUtils, Sha1WrappersGiveTheStandardDigests) {
    struct Case {
        const char* text;
        const char* hex;
    };
    const Case cases[] = {
        {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
        {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
    };
    for (const Case& c : cases) {
        // Starts with old text to show that the digest replaces it and is not appended.
        std::string hex = "stale";
        ASSERT_TRUE(qv_SHA1_TextToHex(c.text, hex));
        EXPECT_EQ(hex, c.hex) << c.text;
    }
    std::string hex;
    // A null text is treated as an empty one and gives the same digest.
    ASSERT_TRUE(qv_SHA1_TextToHex(nullptr, hex));
    EXPECT_EQ(hex, "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709");

    std::uint8_t words[20];
    ASSERT_TRUE(qv_SHA1_TextToWords("abc", words));
    // The digest is stored in the order in which its hex text reads: A9 comes first and 9D last.
    EXPECT_EQ(words[0], 0xA9);
    EXPECT_EQ(words[19], 0x9D);

    // Lengths of 4 GiB or more are refused: empty text, zeroed digest.
    hex = "stale";
    // The last two arguments are the low and high halves of the length, so 3 and 1 stand for 4 GiB
    // + 3 bytes. The call has to refuse from the length alone, as "abc" is far shorter.
    EXPECT_FALSE(qv_SHA1_ToHex(hex, "abc", 3, 1));
    EXPECT_TRUE(hex.empty());
    // Filled with 0xEE so that the zeros checked below must come from the failed call itself.
    std::memset(words, 0xEE, sizeof words);
    EXPECT_FALSE(qv_SHA1_ToWords(words, "abc", 3, 1));
    for (std::uint8_t b : words) EXPECT_EQ(b, 0);
}

}  // namespace qv_platformutils_test

// Registry access: values, open-key records, and copying, renaming and deleting key trees. The key
// store runs in memory only.
namespace qv_registry_test {

const qvWinHKEY kUser = QVWIN_HKEY_CURRENT_USER;

class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        qvWin_Reg_SetMemoryOnly(true);
        qvWin_Reg_Clear();
    }
    void TearDown() override {
        // The module's own state goes first, because its open-key records hold handles into the
        // store that is emptied next.
        qv_Reg_ResetState();
        qvWin_Reg_Clear();
    }
    static std::string ReadText(const char* path, const char* name) {
        char buffer[300] = {};
        // The size goes in as the room available and comes back as the bytes read. The string is
        // built from that count, since text is stored without its terminating zero.
        std::uint32_t size = sizeof buffer - 1;
        if (!qv_Reg_ReadValue(path, kUser, name, buffer, &size)) return "<none>";
        return std::string(buffer, size);
    }
    static std::vector<std::string> SubkeysOf(const char* path) {
        std::vector<std::string> names;
        qvRegKey* key = qv_Reg_OpenKey(path, kUser, true);
        if (!key) return {"<none>"};
        char name[QVWIN_REG_MAX_KEY_NAME + 1];
        for (std::uint32_t i = 0;; ++i) {
            // Set again in each round, because the call replaces it with the length of the name it
            // found. Left alone, a short name would shrink the room for the next one.
            std::uint32_t chars = sizeof name;
            // Any result other than 0 ends the loop, which includes the normal end of the list.
            if (qvWin_RegEnumKeyEx(key->key, i, name, &chars) != 0) break;
            names.emplace_back(name);
        }
        qv_Reg_CloseKey(key);
        return names;
    }
    // Settings\Car with two values and a three-level tree beneath.
    static void MakeTree(const char* root) {
        const std::string base = root;
        ASSERT_TRUE(qv_Reg_WriteString(base.c_str(), kUser, "Name", "Rustbucket"));
        ASSERT_TRUE(qv_Reg_WriteDword(base.c_str(), kUser, "Wheels", 4));
        // Each key stores its own relative path as "Level", so after a copy or a rename the text
        // shows whether the value ended up at the right depth. Three of the five are direct
        // subkeys; Turbo and Valve lie below Engine.
        for (const char* child : {"\\Engine", "\\Engine\\Turbo", "\\Engine\\Turbo\\Valve", "\\Paint", "\\Body"}) {
            ASSERT_TRUE(qv_Reg_WriteString((base + child).c_str(), kUser, "Level", child));
        }
    }
};

TEST_F(Registry, ValuesAreWrittenAndReadBack) {
    ASSERT_TRUE(qv_Reg_WriteString("Software\\Game", kUser, "Text", "abc"));
    std::uint32_t type = 0, size = 0;
    qvRegKey* key = qv_Reg_OpenKey("Software\\Game", kUser, true);
    ASSERT_NE(key, nullptr);
    // With no data buffer the call reports just the type and the size.
    ASSERT_EQ(qvWin_RegQueryValueEx(key->key, "Text", &type, nullptr, &size), 0);
    EXPECT_EQ(type, QVWIN_REG_SZ);
    EXPECT_EQ(size, 3u);  // the text without its zero
    qv_Reg_CloseKey(key);
    EXPECT_EQ(ReadText("Software\\Game", "Text"), "abc");

    // The key the writer had to make has the class "DATA".
    qvWinHKEY handle = nullptr;
    // Opened directly and not through a record, because the class name is asked for with the key's
    // handle.
    ASSERT_EQ(qvWin_RegOpenKeyEx(kUser, "Software\\Game", 0, QVWIN_KEY_READ, &handle), 0);
    char class_name[8];
    std::uint32_t chars = sizeof class_name;
    ASSERT_EQ(qvWin_RegQueryInfoKey(handle, class_name, &chars, nullptr, nullptr, nullptr, nullptr, nullptr), 0);
    EXPECT_STREQ(class_name, "DATA");
    qvWin_RegCloseKey(handle);

    ASSERT_TRUE(qv_Reg_WriteDword("Software\\Game", kUser, "Count", 0xA1B2C3D4));
    std::uint32_t value = 0;
    ASSERT_TRUE(qv_Reg_ReadDword("Software\\Game", kUser, "Count", &value));
    EXPECT_EQ(value, 0xA1B2C3D4u);
    // The zero in the middle shows that binary data is measured by its given size and not ended at
    // a zero byte.
    const std::uint8_t blob[] = {1, 2, 0, 3};
    ASSERT_TRUE(qv_Reg_WriteBinary("Software\\Game", kUser, "Blob", blob, sizeof blob));
    std::uint8_t read[8];
    size = sizeof read;
    ASSERT_TRUE(qv_Reg_ReadValue("Software\\Game", kUser, "Blob", read, &size));
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(std::memcmp(read, blob, 4), 0);
    // Room for two of the four bytes: the read fails instead of delivering part of the value.
    size = 2;
    EXPECT_FALSE(qv_Reg_ReadValue("Software\\Game", kUser, "Blob", read, &size));  // too small

    EXPECT_TRUE(qv_Reg_DeleteValue("Software\\Game", kUser, "Blob"));
    // Deleting returns true only when there was something to delete, so the second attempt is
    // false, and so is one in a key that does not exist.
    EXPECT_FALSE(qv_Reg_DeleteValue("Software\\Game", kUser, "Blob"));
    EXPECT_FALSE(qv_Reg_DeleteValue("Software\\Missing", kUser, "Blob"));
    EXPECT_FALSE(qv_Reg_ReadDword("Software\\Game", kUser, "Nothing", &value));
}

TEST_F(Registry, OpenRecordsFormOneListThatCloseUnlinks) {
    EXPECT_EQ(qv_Reg_OpenKey("Missing", kUser, true), nullptr);  // read-only never creates
    EXPECT_FALSE(qv_Reg_KeyExists(kUser, "Missing"));

    MakeTree("Settings\\Car");
    // The third argument asks for read-only access. "Settings\New" does not exist yet and is made
    // because its record is opened for writing.
    qvRegKey* a = qv_Reg_OpenKey("Settings\\Car", kUser, true);
    qvRegKey* b = qv_Reg_OpenKey("Settings\\New", kUser, false);  // made
    qvRegKey* c = qv_Reg_OpenKey("Settings", kUser, false);
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(qv_Reg_KeyExists(kUser, "Settings\\New"));
    // New records go to the front, so the list runs c, b, a, the reverse of the order of opening.
    EXPECT_EQ(qv_Reg_GetOpenKeys(), c);
    EXPECT_EQ(c->next, b);
    EXPECT_EQ(b->next, a);
    EXPECT_STREQ(a->path, "Settings\\Car");
    // Counts direct subkeys only: Engine, Paint and Body, without the two levels below Engine. The
    // lengths leave out the terminating zero.
    EXPECT_EQ(a->subkeys, 3u);
    EXPECT_EQ(a->values, 2u);
    EXPECT_EQ(a->max_value_name_chars, 6u);   // "Wheels"
    EXPECT_EQ(a->max_value_bytes, 10u);       // "Rustbucket"
    EXPECT_EQ(a->max_subkey_chars, 6u);       // "Engine"
    EXPECT_EQ(b->subkeys + b->values + b->max_value_bytes, 0u);  // just created: nothing queried

    // Takes a record from the middle, then the head, then the last one, so that each case of
    // unlinking is covered and the list ends empty.
    qv_Reg_CloseKey(b);
    EXPECT_EQ(c->next, a);
    qv_Reg_CloseKey(c);
    EXPECT_EQ(qv_Reg_GetOpenKeys(), a);
    qv_Reg_CloseKey(a);
    EXPECT_EQ(qv_Reg_GetOpenKeys(), nullptr);
}

TEST_F(Registry, SubkeysAndValuesAreEnumeratedThroughRecords) {
    MakeTree("Settings\\Car");
    qvRegKey* car = qv_Reg_OpenKey("Settings\\Car", kUser, true);
    ASSERT_NE(car, nullptr);
    std::vector<std::string> paths;
    for (std::uint32_t i = 0;; ++i) {
        // The index runs over the subkeys of the open record until null comes back. Each sub
        // record is closed before the next is opened, while the parent has to stay open
        // throughout.
        qvRegKey* sub = qv_Reg_OpenSubKey(car, kUser, i, true);
        if (!sub) break;
        paths.emplace_back(sub->path);
        qv_Reg_CloseKey(sub);
    }
    // The subkeys come in alphabetical order, though MakeTree wrote Engine first and Body last.
    EXPECT_EQ(paths, (std::vector<std::string>{"Settings\\Car\\Body", "Settings\\Car\\Engine", "Settings\\Car\\Paint"}));

    char name[16];
    std::uint32_t type = 0;
    ASSERT_TRUE(qv_Reg_EnumValueName(car, 1, name, sizeof name, &type));
    EXPECT_STREQ(name, "Wheels");
    EXPECT_EQ(type, QVWIN_REG_DWORD);
    // The key has two values, so index 2 is past the end and gives false.
    EXPECT_FALSE(qv_Reg_EnumValueName(car, 2, name, sizeof name, &type));
    qv_Reg_CloseKey(car);

    // Below a root itself the subkey's path is its name alone.
    qvRegKey* root = qv_Reg_OpenKey("", kUser, true);
    qvRegKey* first = qv_Reg_OpenSubKey(root, kUser, 0, true);
    ASSERT_NE(first, nullptr);
    // The parent's path is empty here, so no backslash may be put in front: "\Settings" would be
    // refused as a path.
    EXPECT_STREQ(first->path, "Settings");
}

TEST_F(Registry, ReadOpenValueFillsTheSharedBufferAndClosesTheKey) {
    ASSERT_TRUE(qv_Reg_WriteString("Classes\\http\\shell", kUser, nullptr, "open"));
    // One byte more than the shared buffer accepts.
    ASSERT_TRUE(qv_Reg_WriteString("Classes\\big", kUser, nullptr, std::string(257, 'x').c_str()));
    qvWinHKEY key = nullptr;
    ASSERT_EQ(qvWin_RegOpenKeyEx(kUser, "Classes\\http\\shell", 0, QVWIN_KEY_READ, &key), 0);
    // A null name reads the default value. The text lands in the module's single result buffer,
    // and the key is closed by the call, so the caller must not use or close the handle
    // afterwards.
    ASSERT_TRUE(qv_Reg_ReadOpenValue(key, nullptr));
    EXPECT_STREQ(qv_Reg_GetResultBuffer(), "open");
    EXPECT_EQ(qvWin_RegCloseKey(key), static_cast<std::int32_t>(QVWIN_ERROR_INVALID_HANDLE));  // already closed

    ASSERT_EQ(qvWin_RegOpenKeyEx(kUser, "Classes\\big", 0, QVWIN_KEY_READ, &key), 0);
    EXPECT_FALSE(qv_Reg_ReadOpenValue(key, nullptr));  // more than 256 bytes
}

TEST_F(Registry, CopyTreeCopiesEverythingButNeverOverwrites) {
    MakeTree("Settings\\Car");
    // "Backup" does not exist either, so the copy has to create the levels above its destination
    // as well.
    ASSERT_TRUE(qv_Reg_CopyTree(kUser, "Settings\\Car", kUser, "Backup\\Car"));
    EXPECT_EQ(ReadText("Backup\\Car", "Name"), "Rustbucket");
    std::uint32_t wheels = 0;
    EXPECT_TRUE(qv_Reg_ReadDword("Backup\\Car", kUser, "Wheels", &wheels));
    EXPECT_EQ(wheels, 4u);
    // The deepest key proves that the copy goes down all levels, and its text proves that the
    // value stayed with its own key.
    EXPECT_EQ(ReadText("Backup\\Car\\Engine\\Turbo\\Valve", "Level"), "\\Engine\\Turbo\\Valve");
    EXPECT_EQ(SubkeysOf("Backup\\Car"), (std::vector<std::string>{"Body", "Engine", "Paint"}));

    // Onto an existing destination: false, nothing changes.
    ASSERT_TRUE(qv_Reg_WriteString("Other", kUser, "Name", "kept"));
    // An existing destination stops the copy before anything is written, so the two trees are
    // never mixed: "Name" stays "kept" and no subkeys appear.
    EXPECT_FALSE(qv_Reg_CopyTree(kUser, "Settings\\Car", kUser, "Other"));
    EXPECT_EQ(ReadText("Other", "Name"), "kept");
    EXPECT_EQ(SubkeysOf("Other"), std::vector<std::string>{});

    // An empty path would stand for the whole root and is refused, like null and a source that is
    // not there.
    EXPECT_FALSE(qv_Reg_CopyTree(kUser, "", kUser, "Elsewhere"));
    EXPECT_FALSE(qv_Reg_CopyTree(kUser, nullptr, kUser, "Elsewhere"));
    EXPECT_FALSE(qv_Reg_CopyTree(kUser, "Missing", kUser, "Elsewhere"));
    EXPECT_EQ(qv_Reg_GetOpenKeys(), nullptr);  // every record it opened is closed again
}

TEST_F(Registry, DeleteTreeRemovesEveryLevel) {
    MakeTree("Settings\\Car");
    // A sibling below the same parent, to show that the deletion stays within the named tree.
    ASSERT_TRUE(qv_Reg_WriteString("Settings\\Bike", kUser, "Name", "stays"));
    ASSERT_TRUE(qv_Reg_DeleteTree(kUser, "Settings\\Car"));
    EXPECT_FALSE(qv_Reg_KeyExists(kUser, "Settings\\Car"));
    EXPECT_FALSE(qv_Reg_KeyExists(kUser, "Settings\\Car\\Engine\\Turbo"));
    EXPECT_EQ(SubkeysOf("Settings"), std::vector<std::string>{"Bike"});
    // An empty path names the root itself, so accepting it would remove all keys of the user.
    EXPECT_FALSE(qv_Reg_DeleteTree(kUser, ""));
    EXPECT_FALSE(qv_Reg_DeleteTree(kUser, nullptr));
    EXPECT_EQ(qv_Reg_GetOpenKeys(), nullptr);
}

TEST_F(Registry, RenameMovesTheTreeOrLeavesItWhenTheCopyFails) {
    MakeTree("Settings\\Car");
    // Takes the parent path, the old name and the new name separately. The tree is copied to the
    // new name and the old one removed, so all levels must be found below "Truck" afterwards.
    ASSERT_TRUE(qv_Reg_RenameKey(kUser, "Settings", "Car", "Truck"));
    EXPECT_FALSE(qv_Reg_KeyExists(kUser, "Settings\\Car"));
    EXPECT_EQ(ReadText("Settings\\Truck\\Engine\\Turbo\\Valve", "Level"), "\\Engine\\Turbo\\Valve");

    ASSERT_TRUE(qv_Reg_WriteString("Settings\\Van", kUser, "Name", "van"));
    // The copy refuses an existing destination, and the source is removed only after a successful
    // copy. A failed rename therefore leaves both keys as they were.
    EXPECT_FALSE(qv_Reg_RenameKey(kUser, "Settings", "Truck", "Van"));  // the destination exists
    EXPECT_EQ(ReadText("Settings\\Truck", "Name"), "Rustbucket");
    EXPECT_EQ(ReadText("Settings\\Van", "Name"), "van");

    EXPECT_FALSE(qv_Reg_RenameKey(kUser, "Settings", std::string(300, 'a').c_str(), "b"));
}

TEST_F(Registry, PathsLeavingTheirRootAreRefused) {
    // Covers climbing out at once, climbing out after a valid step ("Settings\..\..\x" goes down
    // one level and up two), and paths that start with either kind of slash. All four functions
    // are tried, since each takes a path from its caller.
    for (const char* path : {"..\\Escape", "Settings\\..\\..\\x", "\\Absolute", "/etc"}) {
        EXPECT_FALSE(qv_Reg_WriteString(path, kUser, "v", "x")) << path;
        EXPECT_EQ(qv_Reg_OpenKey(path, kUser, false), nullptr) << path;
        EXPECT_FALSE(qv_Reg_KeyExists(kUser, path)) << path;
        EXPECT_FALSE(qv_Reg_DeleteTree(kUser, path)) << path;
    }
    // The old name is joined to the parent path, so it must be checked as well: "Settings\.."
    // would mean the root.
    EXPECT_FALSE(qv_Reg_RenameKey(kUser, "Settings", "..", "x"));
}

}  // namespace qv_registry_test
