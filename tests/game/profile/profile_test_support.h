// Shared by the profile tests: a fixed local clock and region, so that a new slot's "last_save_time" and a
// profile's text are the same at every run.
#pragma once

#include <gtest/gtest.h>

#include "engine/system/locale/qv_Locale.h"
#include "engine/system/time/qv_DateTime.h"

namespace qv_profile_test {

// 12:30 on 29 February 2028.
inline bool FixedClock(QV::DateTime& now) {
    now = {2028, 2, 0, 0, 29, 12, 30, 0, 0};
    return true;
}

// The region whose dates read "29/02/2028" and times "12:30".
inline constexpr int kTestCountry = 1;
inline constexpr const char* kFixedTimeText = "12:30 29/02/2028";

class ProfileTest : public ::testing::Test {
protected:
    void SetUp() override {
        qv_DateTime_SetLocalClock(FixedClock);
        qv_Locale_SetCountry(kTestCountry);
    }
    void TearDown() override {
        qv_DateTime_ResetState();
        qv_Locale_ResetState();
    }
};

}  // namespace qv_profile_test
