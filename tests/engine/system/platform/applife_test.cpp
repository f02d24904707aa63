// The application life-cycle manager: the singleton, the recorded events and their callbacks.
#include "engine/system/platform/qv_AppLife.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

namespace qv_applife_test {

// Lets a test spoil a recorded time, to see the next record replace it.
class InspectableManager : public qvPlatform_AppLifeManager {
public:
    // Writes 1 into all nine fields. No current clock gives the year 1, so a test can tell a time
    // that was recorded anew from one left alone.
    void SpoilTimes() {
        m_first_time = {1, 1, 1, 1, 1, 1, 1, 1, 1};
        m_second_time = m_first_time;
    }
};

// Compares all nine fields, including the derived weekday and day of the year, so a zeroed time
// matches only if nothing at all was written.
bool SameTime(const QV::DateTime& a, const QV::DateTime& b) {
    return a.year == b.year && a.month == b.month && a.day_of_week == b.day_of_week && a.day == b.day &&
           a.hour == b.hour && a.minute == b.minute && a.second == b.second && a.millisecond == b.millisecond &&
           a.day_of_year == b.day_of_year;
}

// The callbacks are lambdas without captures and cannot reach a test's locals, so they report
// here. The values are not reset between tests; the one test that uses them expects them to start
// at zero and null.
struct Calls {
    static inline int first = 0, second = 0;
    static inline qvAppLifeManager* third = nullptr;
    static inline qvAppLifeManager* fourth = nullptr;
    static inline qvAppLifeManager* fifth = nullptr;
};

TEST(AppLife, TheManagerIsTheSingletonUntilDeleted) {
    EXPECT_EQ(qvAppLifeManager::GetInstance(), nullptr);
    auto manager = std::make_unique<qvPlatform_AppLifeManager>();
    EXPECT_EQ(qvAppLifeManager::GetInstance(), manager.get());
    EXPECT_EQ(manager->GetText().Length(), 0u);
    // Destroying the manager clears the instance, which lets the next test start without one.
    manager.reset();
    EXPECT_EQ(qvAppLifeManager::GetInstance(), nullptr);
}

TEST(AppLife, ANewManagerStartsZeroedAndRecordsLocalTime) {
    InspectableManager manager;
    const QV::DateTime zero = {};
    EXPECT_TRUE(SameTime(manager.GetFirstEventTime(), zero));
    EXPECT_TRUE(SameTime(manager.GetSecondEventTime(), zero));

    manager.RecordFirstEvent();  // no callback: it only records
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const QV::DateTime& first = manager.GetFirstEventTime();
    // tm_year counts from 1900, so 124 stands for 2024. Finer fields get range checks, since time
    // moves on between the record and the reading above.
    EXPECT_EQ(first.year, local.tm_year + 1900);
    // Months run from 1 to 12 here, unlike tm_mon, which runs from 0 to 11.
    EXPECT_GE(first.month, 1);
    EXPECT_LE(first.month, 12);
    EXPECT_LT(first.millisecond, 1000);
    EXPECT_TRUE(SameTime(manager.GetSecondEventTime(), zero));

    // Raised again, the event keeps the second call's time.
    manager.SpoilTimes();
    manager.RecordFirstEvent();
    EXPECT_EQ(manager.GetFirstEventTime().year, local.tm_year + 1900);
    // Still the spoilt value: recording the first event leaves the second time alone.
    EXPECT_EQ(manager.GetSecondEventTime().year, 1);
    manager.RecordSecondEvent();
    EXPECT_EQ(manager.GetSecondEventTime().year, local.tm_year + 1900);
}

TEST(AppLife, EventsForwardToTheirCallbacksAndUpdateDoesNothing) {
    InspectableManager manager;
    manager.NotifyThirdEvent();  // nothing set: nothing happens
    manager.SetFirstEventCallback([] { ++Calls::first; });
    manager.SetSecondEventCallback([] { ++Calls::second; });
    manager.SetThirdEventCallback([](qvAppLifeManager* m) { Calls::third = m; });
    manager.SetFourthEventCallback([](qvAppLifeManager* m) { Calls::fourth = m; });
    manager.SetFifthEventCallback([](qvAppLifeManager* m) { Calls::fifth = m; });

    manager.SpoilTimes();
    manager.Update();
    // The spoilt year is still there, so Update recorded nothing; the checks below show that it
    // called nothing either.
    EXPECT_EQ(manager.GetFirstEventTime().year, 1);
    EXPECT_EQ(Calls::first + Calls::second, 0);
    EXPECT_EQ(Calls::third, nullptr);

    manager.RecordFirstEvent();
    manager.RecordSecondEvent();
    manager.RecordSecondEvent();
    manager.NotifyThirdEvent();
    manager.NotifyFourthEvent();
    manager.NotifyFifthEvent();
    EXPECT_EQ(Calls::first, 1);
    // Raised twice, called twice: repeated events are not merged.
    EXPECT_EQ(Calls::second, 2);
    // The last three callbacks are handed the manager that raised them, while the first two take
    // no argument.
    EXPECT_EQ(Calls::third, &manager);
    EXPECT_EQ(Calls::fourth, &manager);
    EXPECT_EQ(Calls::fifth, &manager);
}

}  // namespace qv_applife_test
