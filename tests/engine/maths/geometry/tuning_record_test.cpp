// The vehicle tuning record: its changes refresh the packed colour and the drawing mode.
#include "engine/maths/geometry/qv_TuningRecord.h"

#include <gtest/gtest.h>

namespace {

// One record is carried through all the steps, so each expected mode also depends on the fields
// set earlier, and reordering the steps changes the results.
TEST(TuningRecord, TheRefreshPacksTheColourAndChoosesTheDrawingMode) {
    qvTuningRecord record;
    record.drawMode = 9;
    qv_TuningRecord_Refresh(&record);
    EXPECT_EQ(record.packedColour, 0u);
    EXPECT_EQ(record.drawMode, 9) << "nothing to draw: the mode stays";

    record.colour[0] = 1.0f;   // red
    record.colour[1] = 0.5f;   // green: 127.5 truncated
    record.colour[3] = 0.25f;  // alpha
    qv_TuningRecord_SetValue(&record, 7);
    EXPECT_EQ(record.value, 7);
    // Alpha is the top byte, then red, green and blue: 0.25 * 255 = 63.75 gives 3F, 1.0 gives FF,
    // 127.5 gives 7F and the unset blue 00.
    EXPECT_EQ(record.packedColour, 0x3FFF7F00u);
    EXPECT_EQ(record.drawMode, kQvTuningDrawColour);

    // The colour is still set here, so the mode expected below also shows that vectors win over
    // colour.
    record.vectors[1] = {0.0f, 1.0f, 0.0f};
    qv_TuningRecord_AddEntry(&record, 1, 42u);
    EXPECT_EQ(record.entries[1].size(), 1u);
    EXPECT_EQ(record.drawMode, kQvTuningDrawVectors);
    qv_TuningRecord_AddEntry(&record, 2, 1u);  // no such list
    EXPECT_TRUE(record.entries[0].empty());

    qv_TuningRecord_AddPoint(&record, {1.0f, 2.0f, 3.0f});
    EXPECT_EQ(record.drawMode, kQvTuningDrawPoints) << "points come first";
}

TEST(TuningRecord, AChangeMadeWhileARefreshRunsDoesNotRefreshAgain) {
    qvTuningRecord record;
    // Set by hand to stand for a refresh in progress. Blue at 1.0 would pack to a nonzero value,
    // so a colour still 0 shows that adding the point stored it without refreshing.
    record.refreshing = true;
    record.colour[2] = 1.0f;
    qv_TuningRecord_AddPoint(&record, {0.0f, 0.0f, 0.0f});
    EXPECT_EQ(record.points[0].size(), 1u);
    EXPECT_EQ(record.packedColour, 0u) << "the running refresh does the work";
}

}  // namespace
