// Splines on lumps: finding the spline a lump carries, and the display lump a spline owns and replaces.
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_SplineLumps.h"
#include "engine/maths/curves/qv_PolyLine.h"
#include "engine/maths/curves/qv_Spline.h"

#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <vector>

namespace qv_spline_lumps_test {

// Hears which lumps die while it is registered.
class DeathWatch : public QV::LumpLifeCycleListener {
public:
    DeathWatch() { QV::Lump::AddLifeCycleListener(this); }
    ~DeathWatch() override { QV::Lump::RemoveLifeCycleListener(this); }
    void OnLumpCreated(QV::Lump*) override {}
    void OnLumpDestroyed(QV::Lump* lump) override { died.push_back(lump); }
    bool Died(const QV::Lump* lump) const { return std::find(died.begin(), died.end(), lump) != died.end(); }
    std::vector<const QV::Lump*> died;
};

QV::Spline* ThreeKnots() {
    QV::Spline* spline = qv_Spline_Create();
    qv_Spline_AddKnot(spline, {0, 0, 0});
    qv_Spline_AddKnot(spline, {1, 0, 0});
    qv_Spline_AddKnot(spline, {2, 0, 0});
    return spline;
}

TEST(SplineLumps, ALumpGivesItsSplineAndNothingElse) {
    QV::Spline* spline = qv_Spline_Create();
    QV::Lump* with_spline = QV::Lump::CreateWithObject("path", spline);
    spline->Release();  // the lump holds it
    QV::PolyLine* line = nullptr;
    QV::Lump* with_line = QV::Lump::CreatePolyLine("line", kQvPolyLineWhite, &line);
    QV::Lump empty("empty");

    EXPECT_EQ(qv_Lump_GetSpline(with_spline), spline);
    EXPECT_EQ(qv_Lump_GetSpline(with_line), nullptr);
    EXPECT_EQ(qv_Lump_GetSpline(&empty), nullptr);
    EXPECT_EQ(qv_Lump_GetSpline(nullptr), nullptr);
    delete with_spline;
    delete with_line;
}

TEST(SplineLumps, TheDisplayIsAPolyLineLumpThatTheSplineOwns) {
    DeathWatch watch;
    QV::Spline* spline = ThreeKnots();
    QV::PolyLine* line = qv_CreatePolyLineFromSpline(spline, 4, {0, 1, 0}, false);
    ASSERT_NE(line, nullptr);
    QV::Lump* display = spline->display_lump;
    ASSERT_NE(display, nullptr);
    EXPECT_STREQ(display->name, "qv_CreatePolyLineFromSpline");
    EXPECT_EQ(display->object->AsPolyLine(), line) << "the lump holds the poly-line";
    EXPECT_EQ(spline->display_line, line);
    ASSERT_NE(display->GetMaterial(), nullptr);
    EXPECT_EQ(strcasecmp(display->GetMaterial()->GetEffectName().c_str(), "flat_vertex_colour_NoZTest"), 0);
    EXPECT_EQ(line->flags & (kQvPolyLineList | kQvPolyLineVertexColours), 0u) << "one joined line, one colour";
    EXPECT_EQ(line->count, 10);
    EXPECT_EQ(line->first->position.y, 1.0f) << "offset applied";

    // A new display replaces the old one, which is deleted with its poly-line.
    QV::PolyLine* second = qv_CreatePolyLineFromSpline(spline, 1, {0, 0, 0}, false);
    EXPECT_TRUE(watch.Died(display));
    EXPECT_EQ(second->count, 4);

    // Kept: the spline forgets the old display, and whoever took it deletes it. (A dead lump's address may
    // come back for a new one: forget the deaths heard so far.)
    watch.died.clear();
    QV::Lump* kept = spline->display_lump;
    qv_CreatePolyLineFromSpline(spline, 2, {0, 0, 0}, true);
    EXPECT_FALSE(watch.Died(kept));
    EXPECT_NE(spline->display_lump, kept);
    delete kept;

    // The spline's end deletes its display.
    QV::Lump* last = spline->display_lump;
    EXPECT_TRUE(spline->Release());
    EXPECT_TRUE(watch.Died(last));
    EXPECT_EQ(qv_CreatePolyLineFromSpline(nullptr, 4, {0, 0, 0}, false), nullptr);
}

}  // namespace qv_spline_lumps_test
