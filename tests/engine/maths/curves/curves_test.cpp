// Curves: poly-lines, splines (also at parameters that are not finite) and the oscillator.
#include "engine/maths/curves/qv_Bezier.h"
#include "engine/maths/curves/qv_PolyLine.h"
#include "engine/maths/curves/qv_PolyLineText.h"
#include "engine/maths/curves/qv_Spline.h"
#include "engine/maths/curves/qv_Wave.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_Rotation.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Error.h"
#include "engine/system/memory/qv_Memory.h"
#include "engine/system/platform/qv_ByteWriter.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "tests/support/child_process.h"
#include "tests/support/system/log_capture.h"

#include "maths_test_util.h"

#include <gtest/gtest.h>

#include <thread>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

// Poly-lines: point lists, queries and the text form.
namespace {

// Owns one reference for the length of a test.
struct PolyLineRef {
    // May be null: the destructor releases only when a line is held. The create call's own
    // reference is the one handed in, so the helper adds none.
    QV::PolyLine* line;
    explicit PolyLineRef(QV::PolyLine* l) : line(l) {}
    ~PolyLineRef() {
        if (line) line->Release();
    }
    QV::PolyLine* operator->() const { return line; }
    QV::PolyLine* get() const { return line; }
};

// Points go in through the normal append call in list order, all of them white. The flags are
// assigned as a whole after that, so leaving out the argument gives a line with no flag set, an
// open one included.
PolyLineRef PolyLineOf(std::initializer_list<qvV3> points, std::uint32_t flags = 0) {
    PolyLineRef ref(qv_PolyLine_Create());
    for (const qvV3& p : points) qv_PolyLine_AddPointV(ref.get(), p, kQvPolyLineWhite);
    ref->flags = flags;
    return ref;
}

// Follows the next links and does not look at the stored count, so the order a test sees is the
// order of the chain itself. A line without points gives an empty vector.
std::vector<qvV3> PolyLinePositions(const QV::PolyLine* line) {
    std::vector<qvV3> out;
    for (const qvPolyLinePoint* p = line->first; p; p = p->next) out.push_back(p->position);
    return out;
}

// count, first, last and the chain agree.
::testing::AssertionResult PolyLineConsistent(const QV::PolyLine* line) {
    // The library's point count is held against the stored field first, because an edit that
    // relinks the chain but misses the counter shows up here.
    const int walked = qv_PolyLine_CountPoints(line);
    if (walked != line->count) return ::testing::AssertionFailure() << "count " << line->count << " walked " << walked;
    // Both ends are null on an empty line and both are set otherwise. One without the other means
    // that a removal or an insertion updated only one end.
    if ((line->first == nullptr) != (line->last == nullptr)) return ::testing::AssertionFailure() << "first/last";
    if (line->last && line->last->next) return ::testing::AssertionFailure() << "last has a next";
    // On an empty line p stays null and matches a null last, so the empty case passes without a
    // branch of its own.
    const qvPolyLinePoint* p = line->first;
    while (p && p->next) p = p->next;
    if (p != line->last) return ::testing::AssertionFailure() << "last is not the end of the chain";
    return ::testing::AssertionSuccess();
}

}  // namespace

// A percentage is a share of the summed squared side lengths, not of the true length. The
// coordinates are small whole numbers, which lets the results be compared exactly.
TEST(PolyLine, PointAtPercentFollowsSquaredLengths) {
    const PolyLineRef two = PolyLineOf({{0, 0, 0}, {2, 0, 0}});
    const PolyLineRef three = PolyLineOf({{0, 0, 0}, {1, 0, 0}, {3, 0, 0}});
    const PolyLineRef square = PolyLineOf({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, kQvPolyLineClosed);
    struct Case {
        const char* name;
        const QV::PolyLine* line;
        float percent;
        qvV3 point, direction;
        int record;  // index of the segment start
    };
    // With sides of 1 and 2 the squares are 1 and 4, so 20% of 5 is 1 and lands on the second
    // point; the record and direction are then those of the following side. The square has four
    // squared sides of 1: 87.5% of 4 is 3.5, half way along the side from the fourth point back to
    // the first. Exactly 100% does not wrap to 0 but gives the last point, with the last side's
    // direction.
    const Case cases[] = {
        {"half way", two.get(), 50.0f, {1, 0, 0}, {2, 0, 0}, 0},
        {"the end", two.get(), 100.0f, {2, 0, 0}, {2, 0, 0}, 1},
        {"wraps round by 100", two.get(), 150.0f, {1, 0, 0}, {2, 0, 0}, 0},
        {"squared lengths: 20% is the second point", three.get(), 20.0f, {1, 0, 0}, {2, 0, 0}, 1},
        {"closing side of a closed square", square.get(), 87.5f, {0, 0, 0.5f}, {0, 0, -1}, 3},
    };
    for (const Case& c : cases) {
        qvV3 point, direction;
        qvPolyLinePoint* record = nullptr;
        ASSERT_EQ(qv_PolyLine_PointAtPercent(c.line, c.percent, &point, &direction, &record), 0) << c.name;
        EXPECT_V3_EXACT(point, c.point) << c.name;
        EXPECT_V3_EXACT(direction, c.direction) << c.name;
        const qvPolyLinePoint* expected = c.line->first;
        // The expected record is found by stepping along the chain, so the comparison is of node
        // identity and not just of equal positions.
        for (int i = 0; i < c.record; ++i) expected = expected->next;
        EXPECT_EQ(record, expected) << c.name;
    }

    qvV3 point, direction;
    // A null line and a line too short to have a side are told apart by their results, 21 and 30.
    // The record output may be null in these calls.
    EXPECT_EQ(qv_PolyLine_PointAtPercent(nullptr, 50.0f, &point, &direction, nullptr), 21);
    const PolyLineRef one = PolyLineOf({{1, 2, 3}});
    EXPECT_EQ(qv_PolyLine_PointAtPercent(one.get(), 50.0f, &point, &direction, nullptr), 30);
    // The failure is also left as the current error, not only returned.
    EXPECT_EQ(qv_Error_GetCurrent(), 30);
    // Huge percentages still come back (the wrap is a remainder, not a count of subtractions).
    EXPECT_EQ(qv_PolyLine_PointAtPercent(two.get(), 1e30f, &point, &direction, nullptr), 0);
    // Just the range is checked: the remainder of so large a float is not a figure worth fixing in
    // a test, but the point must lie on the line.
    EXPECT_TRUE(point.x >= 0.0f && point.x <= 2.0f);
    // A closed loop whose last point repeats the first: at 100% the zero closing side gives its start.
    const PolyLineRef loop = PolyLineOf({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, kQvPolyLineClosed);
    // The squared sides are 1, 1 and 0, so the whole is used up before the closing side is
    // reached. That side has no length to divide by, and the answer must still be a proper point.
    EXPECT_EQ(qv_PolyLine_PointAtPercent(loop.get(), 100.0f, &point, &direction, nullptr), 0);
    EXPECT_V3_EXACT(point, kQvV3Zero);
}

TEST(PolyLine, NearestPointAndDistanceAlong) {
    // A V whose two sides are exactly as near to (1, 0, 0): the earlier side wins.
    const PolyLineRef v = PolyLineOf({{0, 0, 0}, {1, 0, 1}, {2, 0, 0}});
    // The way along a later side builds on the lengths stored in the points before it, so these
    // have to be refreshed before the queries below.
    qv_PolyLine_UpdateDistances(v.get());
    qvV3 nearest;
    float along_squared = -1.0f;
    // The foot of the query on the first side is (0.5, 0, 0.5), and the second side's (1.5, 0,
    // 0.5) is equally far away. The returned record is the start of the winning side, and the last
    // output is the square of the distance along the line: 0.5² + 0.5² = 0.5.
    EXPECT_EQ(qv_PolyLine_NearestPoint(v.get(), {1, 0, 0}, &nearest, &along_squared), v->first);
    EXPECT_V3_EXACT(nearest, (qvV3{0.5f, 0, 0.5f}));
    EXPECT_NEAR(along_squared, 0.5f, 1e-6f);
    // On the second side: the first side's stored length plus the way along the second.
    EXPECT_EQ(qv_PolyLine_NearestPoint(v.get(), {2, 0, 1}, &nearest, &along_squared), v->first->next);
    EXPECT_V3_NEAR(nearest, (qvV3{1.5f, 0, 0.5f}), 1e-6f);
    // One whole side of √2 plus half of the next makes 1.5·√2, about 2.121. The function reports
    // the square, 4.5, hence the product in the check.
    const float along = std::sqrt(2.0f) * 1.5f;
    EXPECT_NEAR(along_squared, along * along, 1e-5f);

    // The closing side of a closed line is tried last.
    const PolyLineRef square = PolyLineOf({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, kQvPolyLineClosed);
    // The closing side starts at the last point, so that is the record returned for it. The
    // distance output is optional and may be null.
    EXPECT_EQ(qv_PolyLine_NearestPoint(square.get(), {-1, 0, 0.5f}, &nearest, nullptr), square->last);
    EXPECT_V3_EXACT(nearest, (qvV3{0, 0, 0.5f}));
    square->flags = 0;
    // Without the closed flag the side along x = 0 is gone. The corners (0, 0, 0) and (0, 0, 1)
    // are then equally near, both at a squared distance of 1.25, and the earlier side wins again.
    EXPECT_EQ(qv_PolyLine_NearestPoint(square.get(), {-1, 0, 0.5f}, &nearest, nullptr), square->first);

    // Fewer than two points: the first point, nothing written.
    const PolyLineRef one = PolyLineOf({{5, 5, 5}});
    // A value no query here could produce, so that a write to the output would be noticed.
    nearest = {9, 9, 9};
    EXPECT_EQ(qv_PolyLine_NearestPoint(one.get(), kQvV3Zero, &nearest, nullptr), one->first);
    EXPECT_V3_EXACT(nearest, (qvV3{9, 9, 9}));
}

TEST(PolyLine, LengthAndDistancesOfAClosedSquare) {
    const PolyLineRef square = PolyLineOf({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, kQvPolyLineClosed);
    // The closed flag does not change this total: only the three sides between neighbouring points
    // are added, and the closing side is left out.
    EXPECT_EQ(qv_PolyLine_Length(square.get()), 3.0f);
    qv_PolyLine_UpdateDistances(square.get());
    // Here the closing side does count. Each point stores the length of the side that starts at
    // it, and the last point of a closed line stores the way back to the first.
    for (const qvPolyLinePoint* p = square->first; p; p = p->next) EXPECT_EQ(p->distance, 1.0f);
}

// One line is taken through a chain of edits, each step relying on the state the previous one
// left. The consistency check is repeated in between so that a damaged link is caught near the
// edit that caused it.
TEST(PolyLine, ListOperationsKeepTheLineConsistent) {
    PolyLineRef line(qv_PolyLine_Create());
    EXPECT_EQ(line->marker_scale, 1.0f);
    qv_PolyLine_AddPoint(line.get(), 1, 0, 0);
    // Removing the sole point has to clear both ends, as a stale last pointer would make the next
    // append write through a dead node.
    qv_PolyLine_RemovePoint(line.get(), 0);
    EXPECT_EQ(line->count, 0);
    EXPECT_TRUE(PolyLineConsistent(line.get()));
    qv_PolyLine_AddColouredPoint(line.get(), 0xFF00FF00u, 1, 0, 0);
    qv_PolyLine_AddPointV(line.get(), {2, 0, 0}, 0xFF0000FFu);
    // The new point is linked in already and is returned for the caller to fill. Its colour starts
    // as white, and the position is set below.
    qvPolyLinePoint* empty = qv_PolyLine_AppendEmptyPoint(line.get());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->colour, kQvPolyLineWhite);
    empty->position = {3, 0, 0};
    EXPECT_EQ(line->first->colour, 0xFF00FF00u);
    EXPECT_TRUE(PolyLineConsistent(line.get()));

    // Insert at the front and at the empty link after the last point.
    qv_PolyLine_InsertPoint(line.get(), &line->first, {0, 0, 0});
    qvPolyLinePoint* tail = qv_PolyLine_InsertPoint(line.get(), &line->last->next, {4, 0, 0});
    // The link after the last point is null, so this insertion has to move last on as well. The
    // chain now runs 0, 1, 2, 3, 4 in x.
    EXPECT_EQ(line->last, tail);
    EXPECT_EQ(line->count, 5);
    EXPECT_TRUE(PolyLineConsistent(line.get()));

    qv_PolyLine_RemovePoint(line.get(), 4);  // the last point: its predecessor becomes the last
    qv_PolyLine_RemovePoint(line.get(), 4);  // outside the line: nothing
    qv_PolyLine_RemovePoint(line.get(), -1);
    EXPECT_EQ(line->count, 4);
    EXPECT_EQ(line->last->position.x, 3.0f);
    EXPECT_TRUE(PolyLineConsistent(line.get()));

    // The x values were 0, 1, 2, 3 and become 3, 2, 1, 0. Both ends must swap along with the
    // links.
    qv_PolyLine_Reverse(line.get());
    EXPECT_TRUE(PolyLineConsistent(line.get()));
    std::vector<qvV3> positions = PolyLinePositions(line.get());
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(positions[0].x, 3.0f);
    EXPECT_EQ(positions[3].x, 0.0f);

    qv_PolyLine_CyclePoint(line.get(), 9, 9, 9);  // the first point moves to the end
    EXPECT_TRUE(PolyLineConsistent(line.get()));
    EXPECT_EQ(line->count, 4);
    // The old head with x = 3 has left the front, so the order is now 2, 1, 0, 9. The count stays
    // at 4 because a point is moved and not added.
    EXPECT_EQ(line->first->position.x, 2.0f);
    EXPECT_V3_EXACT(line->last->position, (qvV3{9, 9, 9}));

    qvV3 out = {7, 7, 7};
    // The index counts from 0, so 1 is the point with x = 1. Index 4 equals the count and is
    // already outside.
    qv_PolyLine_GetPoint(line.get(), 1, &out);
    EXPECT_EQ(out.x, 1.0f);
    qv_PolyLine_GetPoint(line.get(), 4, &out);  // outside: nothing written
    EXPECT_EQ(out.x, 1.0f);
    // A null output is accepted and has no effect, even for a valid index.
    qv_PolyLine_GetPoint(line.get(), 0, nullptr);

    qv_PolyLine_Truncate(line.get(), 2);
    EXPECT_EQ(line->count, 2);
    // The two points kept are those at the front, x = 2 and x = 1, and last must step back to the
    // second of them.
    EXPECT_EQ(line->last->position.x, 1.0f);
    EXPECT_TRUE(PolyLineConsistent(line.get()));
    qv_PolyLine_Truncate(line.get(), 5);  // not below the count: nothing
    EXPECT_EQ(line->count, 2);
    qv_PolyLine_Clear(line.get());
    EXPECT_TRUE(PolyLineConsistent(line.get()));
    qv_PolyLine_CyclePoint(line.get(), 1, 1, 1);  // empty: nothing
    EXPECT_EQ(line->count, 0);

    // A one-point trail cycles in place.
    qv_PolyLine_AddPoint(line.get(), 0, 0, 0);
    // The head is also the tail here, so unlinking it empties the chain before it is linked again.
    // The point must end up as both first and last.
    qv_PolyLine_CyclePoint(line.get(), 5, 0, 0);
    EXPECT_TRUE(PolyLineConsistent(line.get()));
    EXPECT_EQ(line->first->position.x, 5.0f);
}

TEST(PolyLine, CloneCopiesPointsAndComesBackWithOneReference) {
    const PolyLineRef source = PolyLineOf({{1, 2, 3}, {4, 5, 6}}, kQvPolyLineClosed | kQvPolyLineMarkers);
    source->first->colour = 0xFF112233u;
    // Given a value other than 0 on purpose: the clone is expected to start again at 0, which an
    // unset field could not show. The stored distances are refreshed below for the same reason.
    source->first->user_value = 7;
    qv_PolyLine_UpdateDistances(source.get());
    QV::PolyLine* copy = qv_PolyLine_Clone(source.get());
    EXPECT_EQ(copy->flags, source->flags);
    // The marker scale is not carried over and is 0 in a clone, unlike the 1 of a newly created
    // line.
    EXPECT_EQ(copy->marker_scale, 0.0f);
    EXPECT_EQ(copy->count, 2);
    EXPECT_TRUE(PolyLineConsistent(copy));
    EXPECT_V3_EXACT(copy->first->position, (qvV3{1, 2, 3}));
    EXPECT_EQ(copy->first->colour, 0xFF112233u);
    EXPECT_EQ(copy->first->user_value, 0u);
    EXPECT_EQ(copy->first->distance, 0.0f);
    // Release reports true when it drops the last reference, so this also proves that cloning
    // leaves no second reference behind.
    EXPECT_TRUE(copy->Release());  // the one release frees it
}

TEST(PolyLineText, ReadsDistanceColumn) {
    // The second number of the column line switches on the distance column. The column holds the
    // square, so 4.0 is read back as a distance of 2.
    const std::string text = "0 1 0\n1\n1.0,2.0,3.0,4.0\n";
    QV::TextBufferSource source(text);
    const PolyLineRef line = PolyLineOf({{9, 9, 9}, {8, 8, 8}});
    // With a null section name no header is needed and reading starts at the column line. The two
    // points already in the line are replaced, not added to.
    EXPECT_EQ(qv_PolyLine_Read(line.get(), &source, nullptr), 0);
    ASSERT_EQ(line->count, 1);
    EXPECT_TRUE(PolyLineConsistent(line.get()));
    EXPECT_V3_EXACT(line->first->position, (qvV3{1, 2, 3}));
    EXPECT_EQ(line->first->distance, 2.0f);
    EXPECT_EQ(line->first->colour, kQvPolyLineWhite);
}

TEST(PolyLineText, WriteReadRoundTripWithEveryColumn) {
    const PolyLineRef line = PolyLineOf({{1.5f, -2.25f, 3}, {4, 5, 6}, {1e18f, -1e18f, 3e17f}});
    line->first->colour = 0xFFAB12CDu;
    // The top bit is set, so a reader that went through a signed 32-bit number could spoil it.
    line->first->next->user_value = 0xDEADBEEFu;
    // Writing appends to the text, and the section in front of it makes the reader search by name
    // instead of taking the first lines it meets.
    std::string text = "[Other]\n0 0 0\n0\n";
    qv_PolyLine_Write(line.get(), &text, "Path", true, true, true);
    // The header, the column line and the count as written.
    EXPECT_NE(text.find("\n[Path]\n1 1 1\n3\n1.500000,-2.250000,3.000000,0xffab12cd,"), std::string::npos) << text;
    // The line of huge coordinates is far longer than 63 characters and is written whole.
    const std::size_t big = text.find("999999984306749440.000000,-999999984306749440.000000,");
    ASSERT_NE(big, std::string::npos) << text;
    // The two coordinates searched for take up 53 characters by themselves, and the third
    // coordinate and the other columns follow on the same line.
    EXPECT_GT(text.find('\n', big) - big, 63u);

    QV::TextBufferSource source(text);
    const PolyLineRef back(qv_PolyLine_Create());
    ASSERT_EQ(qv_PolyLine_Read(back.get(), &source, "Path"), 0);
    ASSERT_EQ(back->count, 3);
    const qvPolyLinePoint* a = line->first;
    const qvPolyLinePoint* b = back->first;
    // The position tolerance follows the size of x, because a fixed one would be pointless at
    // 1e18. The distance check adds a small constant so that it still allows rounding where the
    // distance is 0.
    for (; a && b; a = a->next, b = b->next) {
        EXPECT_V3_NEAR(b->position, a->position, std::fabs(a->position.x) * 1e-6f);
        EXPECT_EQ(b->colour, a->colour);
        EXPECT_EQ(b->user_value, a->user_value);
        EXPECT_NEAR(b->distance, a->distance, a->distance * 1e-5f + 1e-5f);
    }
}

TEST(PolyLineText, BadSectionsLeaveOrKeepWhatTheySay) {
    // Has to exist before the first read, as the messages checked at the end are logged while the
    // cases run.
    qv_test::LogCapture log;
    struct Case {
        const char* name;
        const char* text;
        const char* section;
        int result;
        int count;  // points afterwards (the line starts with 2)
    };
    // Result 20 goes with a section that is not there, 30 with an unusable column line or count,
    // and 15 with point lines that end early or are malformed. For 20 and 30 the line keeps its
    // two points. For 15 the points read before the failure stay in, so the count may be 2 again
    // for a different reason. The column line may be split by spaces, commas or tabs.
    const Case cases[] = {
        {"missing section", "[Path]\n0 0 0\n1\n1,2,3\n", "Other", 20, 2},
        {"no column line", "[Path]\n", "Path", 30, 2},
        {"two columns only", "[Path]\n0 1\n1\n1,2,3\n", "Path", 30, 2},
        {"no count", "[Path]\n0,0,0\nmany\n", "Path", 30, 2},
        {"fewer point lines than the count", "[Path]\n0\t0 0\n3\n1,2,3\n4,5,6\n", "Path", 15, 2},
        {"a point line missing its colour", "[Path]\n1 0 0\n2\n1,2,3,0xff\n4,5,6\n", "Path", 15, 1},
    };
    for (const Case& c : cases) {
        const PolyLineRef line = PolyLineOf({{9, 9, 9}, {8, 8, 8}});
        QV::TextBufferSource source(c.text, std::strlen(c.text));
        EXPECT_EQ(qv_PolyLine_Read(line.get(), &source, c.section), c.result) << c.name;
        EXPECT_EQ(line->count, c.count) << c.name;
        EXPECT_TRUE(PolyLineConsistent(line.get())) << c.name;
        // Two points afterwards could also mean an untouched line. The position shows that they
        // come from the text and that the old ones are gone.
        if (c.result == 15 && c.count == 2) {
            EXPECT_V3_EXACT(line->last->position, (qvV3{4, 5, 6})) << c.name;
        }
        if (c.result == 20) {
            EXPECT_V3_EXACT(line->first->position, (qvV3{9, 9, 9})) << c.name;
        }
    }
    const std::string logged = log.Lines();
    EXPECT_NE(logged.find("Poly-line section \"Path\": 2 of 3 point lines read"), std::string::npos) << logged;
    EXPECT_NE(logged.find("Poly-line section \"Path\": no point count"), std::string::npos) << logged;
}

TEST(PolyLineText, SourceFindsHeadersAndSplitsLines) {
    const std::string text = "x [A] y\n  [A]  \r\n\n   first\r\n\tsecond\n\nthird";
    QV::TextBufferSource source(text);
    // The failed search must not use up the source, since the next call still has to find section
    // A in it.
    EXPECT_FALSE(source.FindSection("B"));
    ASSERT_TRUE(source.FindSection("A"));  // the header opening a line, not the one inside a value line
    // Blanks and tabs in front and the carriage return at the end are stripped. The empty line
    // directly after the header is passed over and does not come back as null.
    EXPECT_STREQ(source.ReadLine(), "first");
    EXPECT_STREQ(source.ReadLine(), "second");
    // Null stands for an empty line and for the end of the text alike, so one null does not tell a
    // caller that nothing follows.
    EXPECT_EQ(source.ReadLine(), nullptr);  // an empty line
    EXPECT_STREQ(source.ReadLine(), "third");
    EXPECT_EQ(source.ReadLine(), nullptr);  // the end
}

// Splines evaluated at parameters that are not finite: a record with a NaN knot can make a distance
// lookup give a NaN parameter, and evaluating there must neither convert NaN to a knot index (undefined;
// on x86 it walked 2^31 knots round the ring) nor hang: it evaluates at the start of the curve.
namespace spline_nonfinite_test {

// The same point, NaN components counting as equal.
::testing::AssertionResult SamePoint(const qvV3& a, const qvV3& b) {
    const float pa[3] = {a.x, a.y, a.z};
    const float pb[3] = {b.x, b.y, b.z};
    for (int i = 0; i < 3; ++i) {
        // NaN compares unequal even to itself, so two NaN components have to be accepted
        // explicitly. A NaN against a number still counts as a difference.
        if (!(pa[i] == pb[i] || (std::isnan(pa[i]) && std::isnan(pb[i]))))
            return ::testing::AssertionFailure() << "component " << i << ": " << pa[i] << " vs " << pb[i];
    }
    return ::testing::AssertionSuccess();
}

using QV::PutU32;

TEST(SplineNonFinite, AParameterOutsideTheIndexRangeEvaluatesAtTheStart) {
    QV::Spline* spline = qv_Spline_Create();
    // The sides have the unequal lengths 1 and 2, which sets the parameter apart from the share of
    // the length in the last check.
    for (float x : {0.0f, 1.0f, 3.0f}) qv_Spline_AddKnot(spline, {x, 1.0f, 0.0f});
    qvV3 start, start_tangent;
    qv_Spline_PositionAt(&start, spline, 0.0f);
    qv_Spline_TangentAt(&start_tangent, spline, 0.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Besides NaN and the infinities there are two finite values whose size is beyond a 32-bit
    // int, whose limit is about 2.147e9. These must not be converted to an index either.
    for (float u : {nan, inf, -inf, 3.0e9f, -3.0e9f}) {
        qvV3 position, tangent;
        qv_Spline_PositionAt(&position, spline, u);
        qv_Spline_TangentAt(&tangent, spline, u);
        EXPECT_TRUE(SamePoint(position, start)) << u;
        EXPECT_TRUE(SamePoint(tangent, start_tangent)) << u;
    }
    // Parameters inside the range are untouched.
    qvV3 middle;
    qv_Spline_PositionAt(&middle, spline, 0.5f);
    // The parameter spreads evenly over the segments, not over the length: with two segments 0.5
    // is the middle knot at x = 1, although half of the length lies further on.
    EXPECT_NEAR(middle.x, 1.0f, 1e-5f);
    spline->Release();
}

// The record a fuzz run found: an open spline whose middle knot has a NaN coordinate and a huge in
// tangent. Its lengths add up to 0, and a distance lookup on it gives a NaN parameter.
TEST(SplineNonFinite, ADistanceLookupThatGivesNaNEvaluatesAtTheStart) {
    // Each row is one knot in record order: position, in tangent and out tangent, three words
    // each. They are given as bit patterns because the exact NaN has to reach the reader
    // unchanged.
    const std::uint32_t knots[3][9] = {
        {0, 0, 0, 0x20000, 0, 0, 0x3f800000, 0, 0},
        {0x41200000, 0, 0xffa000a0, 0x5b000000, 0x696c7073, 0x3f5d656e, 0, 0, 0x3f800000},
        {0x41a00000, 0x40000000, 0, 6, 0, 0, 0, 0, 0}};
    std::vector<std::uint8_t> record = {'B', 'L', 'P', 'S', 3, 0, 0, 0};
    for (const auto& knot : knots)
        for (std::uint32_t bits : knot) PutU32(record, bits);
    PutU32(record, 0);  // open
    for (char c : {'E', 'L', 'P', 'S'}) record.push_back(static_cast<std::uint8_t>(c));

    const std::uint8_t* cursor = record.data();
    // The reader takes the record although a coordinate is NaN: it is the evaluation, not the
    // loading, that has to cope with such values.
    QV::Spline* spline = qv_Spline_Read(&cursor, record.data() + record.size());
    ASSERT_NE(spline, nullptr);
    const float s = spline->total_length * 0.7f;
    // The precondition of the whole test. If the lookup gave an ordinary number, the comparisons
    // below would say nothing about NaN, so the test stops here in that case.
    ASSERT_TRUE(std::isnan(qv_Spline_ParamAtDistance(spline, s, 0.05f)));
    qvV3 start, start_tangent, position, tangent;
    qv_Spline_PositionAt(&start, spline, 0.0f);
    qv_Spline_TangentAt(&start_tangent, spline, 0.0f);
    // Both distance functions go through a lookup of their own, so each is compared with the
    // start. This one takes no tolerance argument, the other does.
    qv_Spline_PositionAndTangentAtDistance(&position, &tangent, spline, s);
    EXPECT_TRUE(SamePoint(position, start));
    EXPECT_TRUE(SamePoint(tangent, start_tangent));
    qv_Spline_PositionAtDistance(&position, spline, s, 0.05f);
    EXPECT_TRUE(SamePoint(position, start));
    spline->Release();
}

}  // namespace spline_nonfinite_test

// Splines: editing, automatic tangents, arc length, evaluation, the binary record, the text form,
// sampling; Bezier transition curves.
namespace {

// Owns one reference for the length of a test.
struct SplineRef {
    QV::Spline* spline;
    explicit SplineRef(QV::Spline* s) : spline(s) {}
    // Two copies would each release the same reference. Moving is allowed because it empties the
    // source, whose destructor then does nothing, and that lets helpers return one by value.
    SplineRef(const SplineRef&) = delete;
    SplineRef(SplineRef&& other) noexcept : spline(other.spline) { other.spline = nullptr; }
    ~SplineRef() {
        if (spline) spline->Release();
    }
    QV::Spline* operator->() const { return spline; }
    QV::Spline* get() const { return spline; }
};

// Knots one unit apart on the X axis, with tangents left to the library. Positions, tangents and
// lengths can be worked out by hand, which is why many tests start from it.
SplineRef SplineStraight() {
    SplineRef s(qv_Spline_Create());
    qv_Spline_AddKnot(s.get(), {0, 0, 0});
    qv_Spline_AddKnot(s.get(), {1, 0, 0});
    qv_Spline_AddKnot(s.get(), {2, 0, 0});
    return s;
}

// Knots form a ring even when the spline is open, so the walk ends on coming back to first and not
// at a null. The back link is checked at each step, and -1 can never match an expected count.
int SplineKnotCount(const QV::Spline* s) {
    if (!s->first) return 0;
    int n = 0;
    const qvSplineKnot* k = s->first;
    do {
        ++n;
        if (k->next->previous != k) return -1;  // broken ring
        k = k->next;
    } while (k != s->first);
    return n;
}

std::uint32_t SplineLE32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    return QV::LittleEndian::ReadU32(bytes.data() + at);
}

float SplineLEFloat(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    const std::uint32_t word = SplineLE32(bytes, at);
    float f;
    // Copies the bit pattern instead of casting the pointer, which would break the aliasing rules.
    std::memcpy(&f, &word, 4);
    return f;
}

}  // namespace

TEST(Spline, AutomaticTangentsOfThreeCollinearKnots) {
    const SplineRef s = SplineStraight();
    // An open spline has one segment fewer than knots; a closed one has as many segments as knots.
    EXPECT_EQ(s->segment_count, 2);
    EXPECT_FALSE(s->closed);
    const qvSplineKnot* middle = s->first->next;
    EXPECT_V3_EXACT(middle->in_tangent, kQvV3XAxis);
    EXPECT_V3_EXACT(middle->out_tangent, kQvV3XAxis);
    // The neighbour's tangent is parallel to the chord: the ends stay zero.
    EXPECT_V3_EXACT(s->first->out_tangent, kQvV3Zero);
    // The ring makes the last knot reachable as the one before the first, on an open spline as
    // well.
    EXPECT_V3_EXACT(s->first->previous->in_tangent, kQvV3Zero);
    EXPECT_NEAR(s->total_length, 2.0f, 0.01f);
    // Exact on purpose: the stored total must be the result of the same summation, not a running
    // value that has drifted. The check above is loose because arc length is found numerically.
    EXPECT_EQ(s->total_length, qv_Spline_ComputeLength(s.get()));
}

TEST(Spline, TwoKnotsGiveAnEasedStraightSegment) {
    SplineRef s(qv_Spline_Create());
    qv_Spline_AddKnot(s.get(), {0, 0, 0});
    qv_Spline_AddKnot(s.get(), {0, 0, 4});
    EXPECT_EQ(s->segment_count, 1);
    EXPECT_V3_EXACT(s->first->out_tangent, kQvV3Zero);  // fewer than two segments: no automatic tangents
    qvV3 p, t;
    // With zero tangents the cubic is 4(3t² - 2t³) along Z. At t = 0.5 that is 2, and its
    // derivative 4(6t - 6t²) is 6. At the ends the derivative is 0.
    qv_Spline_PositionAndTangentAt(&p, &t, s.get(), 0.5f);
    EXPECT_V3_NEAR(p, (qvV3{0, 0, 2}), 1e-6f);
    EXPECT_V3_NEAR(t, (qvV3{0, 0, 6}), 1e-6f);  // eased: fastest in the middle
    qv_Spline_TangentAt(&t, s.get(), 0.0f);
    EXPECT_V3_EXACT(t, kQvV3Zero);
    EXPECT_NEAR(s->total_length, 4.0f, 0.01f);
}

TEST(Spline, EndTangentsFollowTheArcThroughTheNeighbour) {
    // Three points on the unit circle: the ends get the circle's tangent direction.
    SplineRef s(qv_Spline_Create());
    qv_Spline_AddKnot(s.get(), {1, 0, 0});
    qv_Spline_AddKnot(s.get(), {0, 0, 1});
    qv_Spline_AddKnot(s.get(), {-1, 0, 0});
    qvV3 start = s->first->out_tangent;
    qvV3 end = s->first->previous->in_tangent;
    // Normalised because only the direction is under test here; the length of an end tangent is a
    // separate matter.
    start.Normalise();
    end.Normalise();
    EXPECT_V3_NEAR(start, kQvV3ZAxis, 1e-5f);
    EXPECT_V3_NEAR(end, (qvV3{0, 0, -1}), 1e-5f);
    EXPECT_V3_EXACT(s->first->in_tangent, s->first->out_tangent);
    EXPECT_V3_EXACT(s->first->previous->out_tangent, s->first->previous->in_tangent);
    // The middle tangent was rescaled to the arc length between the knots (a quarter circle).
    EXPECT_NEAR(qv_V3_Length(s->first->next->out_tangent), kQvPi / 2.0f, 1e-4f);
    EXPECT_NEAR(s->total_length, kQvPi, 0.1f);
}

TEST(Spline, CircleOfEightKnots) {
    // Zero asks for the default in each argument: 8 knots, radius 1 and white.
    const SplineRef s(qv_Spline_CreateCircle(0, 0.0f, 0));
    ASSERT_NE(s.get(), nullptr);
    EXPECT_EQ(SplineKnotCount(s.get()), 8);
    EXPECT_TRUE(s->closed);
    EXPECT_EQ(s->segment_count, 8);
    EXPECT_EQ(s->colour, 0xFFFFFFFFu);
    const qvSplineKnot* k = s->first;
    do {
        EXPECT_NEAR(qv_V3_Length(k->position), 1.0f, 1e-6f);
        // Neighbours of a knot are 90° apart, so the chord between them is √2. The tangent is half
        // of it, 0.7071.
        EXPECT_NEAR(qv_V3_Length(k->in_tangent), 0.70710677f, 1e-5f);
        EXPECT_V3_EXACT(k->in_tangent, k->out_tangent);
        k = k->next;
    } while (k != s->first);
    EXPECT_NEAR(s->total_length, 6.26f, 0.01f);
    // Those tangents are a little short for a true arc, which would need π/4, about 0.785. The
    // curve therefore cuts slightly inside the circle, and its length must stay below 2π.
    EXPECT_LT(s->total_length, 2.0f * kQvPi);

    const SplineRef red(qv_Spline_CreateCircle(4, 2.0f, 0xFFFF0000u));
    EXPECT_EQ(red->colour, 0xFFFF0000u);
    // Four knots of radius 2 put the second one a quarter turn on. The circle lies in the XZ plane
    // and turns from +X towards +Z.
    EXPECT_V3_NEAR(red->first->next->position, (qvV3{0, 0, 2}), 1e-6f);
}

TEST(Spline, ParameterAtDistance) {
    const SplineRef open = SplineStraight();
    // On an open spline a distance past the end is held at the end instead of wrapping.
    EXPECT_EQ(qv_Spline_ParamAtDistance(open.get(), open->total_length * 1.5f, 0.01f), 1.0f);
    EXPECT_EQ(qv_Spline_ParamAtDistance(open.get(), 0.0f, 0.01f), 0.0f);
    qvV3 p;
    qv_Spline_PositionAtDistance(&p, open.get(), 0.5f, 0.01f);
    EXPECT_NEAR(p.x, 0.5f, 0.01f);
    qv_Spline_PositionAtDistance(&p, open.get(), 1.5f, 0.01f);
    EXPECT_NEAR(p.x, 1.5f, 0.01f);
    qvV3 tangent;
    // Distance 1 is the middle knot, hence parameter 0.5. The return value is the parameter found,
    // and the bounds are wider because the caller cannot choose the tolerance.
    const float u = qv_Spline_PositionAndTangentAtDistance(&p, &tangent, open.get(), 1.0f);
    EXPECT_NEAR(u, 0.5f, 0.02f);
    EXPECT_NEAR(p.x, 1.0f, 0.05f);

    const SplineRef circle(qv_Spline_CreateCircle(0, 0.0f, 0));
    const float total = circle->total_length;
    // On a closed spline the distance wraps: 1.5 rounds is the same place as 0.5. All segments are
    // alike, so half of the length is also half of the parameter range.
    const float wrapped = qv_Spline_ParamAtDistance(circle.get(), 1.5f * total, 0.01f);
    EXPECT_NEAR(wrapped, qv_Spline_ParamAtDistance(circle.get(), 0.5f * total, 0.01f), 1e-4f);
    EXPECT_NEAR(wrapped, 0.5f, 1e-3f);
    qv_Spline_PositionAtDistance(&p, circle.get(), 0.25f * total, 0.001f);
    EXPECT_V3_NEAR(p, (qvV3{0, 0, 1}), 2e-3f);

    const SplineRef empty(qv_Spline_Create());
    // A total length of 0 must not be divided by.
    EXPECT_EQ(qv_Spline_ParamAtDistance(empty.get(), 3.0f, 0.01f), 0.0f);
}

TEST(Spline, NewtonStopsWhereTheDerivativeVanishes) {
    // A segment that goes out and comes back: its speed is 0 at t = 0.5.
    SplineRef s(qv_Spline_Create());
    const qvV3 out_tangent = {3, 0, 0};
    const qvV3 in_tangent = {-3, 0, 0};
    // Along X this gives 3t(1 - t): out to 0.75 and back to 0, with derivative 3 - 6t. The true
    // length is 1.5.
    qv_Spline_AppendKnot(s.get(), kQvV3Zero, out_tangent, out_tangent);
    qv_Spline_AppendKnot(s.get(), kQvV3Zero, in_tangent, in_tangent);
    qvSplineKnot* knot = s->first;
    qvV3 speed;
    qv_SplineKnot_Tangent(&speed, knot, 0.5f);
    EXPECT_V3_EXACT(speed, kQvV3Zero);
    // Start the Newton walk exactly there, far from the distance asked for: it stops instead of
    // dividing by the zero speed.
    knot->segment_length = 3.0f;
    const float t = qv_SplineKnot_ParamAtDistance(knot, 1.5f, 0.01f);
    EXPECT_EQ(t, 0.5f);
}

TEST(Spline, PositionAtTheEnds) {
    const SplineRef open = SplineStraight();
    qvV3 p;
    qv_Spline_PositionAt(&p, open.get(), 1.0f);
    // Parameter 1 has to give the last knot exactly, without running on into a segment that an
    // open spline does not have. On a closed one it comes back to the first knot.
    EXPECT_V3_EXACT(p, (qvV3{2, 0, 0}));
    qv_Spline_PositionAt(&p, open.get(), 0.0f);
    EXPECT_V3_EXACT(p, kQvV3Zero);
    const SplineRef circle(qv_Spline_CreateCircle(0, 0.0f, 0));
    qv_Spline_PositionAt(&p, circle.get(), 1.0f);
    EXPECT_V3_EXACT(p, circle->first->position);

    SplineRef single(qv_Spline_Create());
    // A spline without knots evaluates to the origin. With a single knot every parameter gives
    // that knot, the tangent is zero and there is no length.
    qv_Spline_Position(&p, single.get(), 0.5f, 0);
    EXPECT_V3_EXACT(p, kQvV3Zero);
    qv_Spline_AddKnot(single.get(), {3, 4, 5});
    EXPECT_EQ(single->segment_count, 0);
    qv_Spline_PositionAt(&p, single.get(), 0.7f);
    EXPECT_V3_EXACT(p, (qvV3{3, 4, 5}));
    qv_Spline_TangentAt(&p, single.get(), 0.7f);
    EXPECT_V3_EXACT(p, kQvV3Zero);
    EXPECT_EQ(qv_Spline_SegmentArcLength(single.get(), 0, 0.0f, 1.0f, 0.01f), 0.0f);
}

TEST(Spline, EditingKeepsRingCountsAndTotals) {
    SplineRef s(qv_Spline_Create());
    const qvV3 a = {0, 0, 0}, b = {1, 0, 0}, c = {2, 0, 1};
    const qvV3 t = {1, 0, 0};
    // Index -1 puts the knot at the end; any other index names the knot to insert after, as used
    // further down. Null tangents are allowed.
    qv_Spline_InsertKnot(s.get(), -1, &a, nullptr, nullptr);
    EXPECT_EQ(s->segment_count, 0);
    qvSplineKnot* kb = qv_Spline_InsertKnot(s.get(), -1, &b, &t, nullptr);  // one tangent serves both
    EXPECT_V3_EXACT(kb->out_tangent, t);
    EXPECT_EQ(s->total_length, 0.0f);  // insertion leaves the total alone
    // Appending does refresh the total, unlike the plain insertion above.
    qv_Spline_AppendKnot(s.get(), c, t, t);
    EXPECT_EQ(s->segment_count, 2);
    EXPECT_EQ(SplineKnotCount(s.get()), 3);
    EXPECT_EQ(s->total_length, qv_Spline_ComputeLength(s.get()));
    // Indices wrap round the ring in both directions: with three knots -1 is the last, -3 the
    // first, and 4 is the same as 1.
    EXPECT_EQ(qv_Spline_GetKnot(s.get(), -1), s->first->previous);
    EXPECT_EQ(qv_Spline_GetKnot(s.get(), -3), s->first);
    EXPECT_EQ(qv_Spline_GetKnot(s.get(), 4), s->first->next);

    // Insert after the first knot.
    const qvV3 mid = {0.5f, 0, 0};
    qv_Spline_InsertKnot(s.get(), 0, &mid, nullptr, nullptr);
    EXPECT_V3_EXACT(s->first->next->position, mid);
    EXPECT_EQ(s->segment_count, 3);

    const qvV3 moved = {0.5f, 1, 0};
    qv_Spline_SetKnot(s.get(), 1, &moved, nullptr, nullptr);
    EXPECT_V3_EXACT(s->first->next->position, moved);
    qvV3 p;
    // At t = 1 segment 0 ends on the moved knot. Had just the segment starting at that knot been
    // recomputed, this would still give the old position.
    qv_Spline_Position(&p, s.get(), 1.0f, 0);  // the segment before it was recomputed
    EXPECT_V3_NEAR(p, moved, 1e-6f);
    EXPECT_EQ(s->total_length, qv_Spline_ComputeLength(s.get()));

    // Close adds the wrap-round segment, Open takes it away again.
    const float open_total = s->total_length;
    qv_Spline_Close(s.get());
    EXPECT_EQ(s->segment_count, 4);
    // A segment is stored in the knot it starts from, so the one that closes the ring belongs to
    // the last knot. Opening subtracts it again, and rounding makes that result only nearly equal.
    EXPECT_EQ(s->total_length, open_total + s->first->previous->segment_length);
    qv_Spline_Open(s.get());
    EXPECT_EQ(s->segment_count, 3);
    EXPECT_NEAR(s->total_length, open_total, 1e-5f);

    // The knots are now moved, b and c: the successor of a removed first knot takes its place.
    qv_Spline_RemoveKnot(s.get(), 0);
    EXPECT_V3_EXACT(s->first->position, moved);
    EXPECT_EQ(s->segment_count, 2);
    EXPECT_EQ(SplineKnotCount(s.get()), 3);
    // Steps the start back by one, so the last knot leads. The ring itself is not relinked.
    qv_Spline_RotateStart(s.get());
    EXPECT_V3_EXACT(s->first->position, c);

    qv_Spline_Close(s.get());
    qv_Spline_Clear(s.get());
    EXPECT_EQ(s->first, nullptr);
    EXPECT_EQ(s->segment_count, 0);
    EXPECT_EQ(s->total_length, 0.0f);
    EXPECT_TRUE(s->closed);  // left as it was
    qv_Spline_RemoveKnot(s.get(), 0);  // nothing to remove

    qv_Spline_SetColour(s.get(), 0x80FFFFFFu);
    EXPECT_EQ(s->colour, 0x80FFFFFFu);
}

TEST(Spline, AddKnotFirstPrepends) {
    SplineRef s(qv_Spline_Create());
    qv_Spline_AddKnot(s.get(), {1, 0, 0});
    qv_Spline_AddKnot(s.get(), {2, 0, 0});
    qv_Spline_AddKnotFirst(s.get(), {0, 0, 0});
    EXPECT_V3_EXACT(s->first->position, kQvV3Zero);
    EXPECT_EQ(s->segment_count, 2);
    // This knot was an end before the insertion. Its tangent shows that the automatic tangents are
    // worked out again when a knot goes in at the front.
    EXPECT_V3_EXACT(s->first->next->in_tangent, kQvV3XAxis);
    EXPECT_NEAR(s->total_length, 2.0f, 0.01f);
}

TEST(Spline, ReverseRunsTheCurveBackwards) {
    // Knots whose in and out tangents agree: negating both retraces the curve exactly.
    SplineRef open(qv_Spline_Create());
    const qvV3 knots[][2] = {{{0, 0, 0}, {1, 0, 1}}, {{1, 0, 2}, {1, 1, 0}}, {{3, 1, 2}, {1, 0, -1}}, {{4, 0, 0}, {0, 0, -2}}};
    for (const auto& k : knots) qv_Spline_AppendKnot(open.get(), k[0], k[1], k[1]);
    const SplineRef circle(qv_Spline_CreateCircle(5, 2.0f, 0));
    // The open and the closed case run through the same checks because Reverse has to pick a
    // different first knot for each.
    for (QV::Spline* s : {open.get(), circle.get()}) {
        std::vector<qvV3> forward;
        for (int i = 0; i <= 10; ++i) {
            qvV3 p;
            qv_Spline_PositionAt(&p, s, static_cast<float>(i) / 10.0f);
            forward.push_back(p);
        }
        const float total = s->total_length;
        const qvSplineKnot* old_first = s->first;
        // A copy, because Reverse overwrites the tangent. The node itself stays alive and is only
        // relinked, so the old pointer can still be read afterwards.
        const qvV3 old_out = old_first->out_tangent;
        qv_Spline_Reverse(s);
        EXPECT_EQ(SplineKnotCount(s), s->closed ? 5 : 4);
        EXPECT_V3_EXACT(old_first->in_tangent, (qvV3{-old_out.x, -old_out.y, -old_out.z}));
        EXPECT_NEAR(s->total_length, total, 1e-4f);
        for (int i = 0; i <= 10; ++i) {
            qvV3 p;
            qv_Spline_PositionAt(&p, s, static_cast<float>(i) / 10.0f);
            // A point at parameter u must turn up at 1 - u. For the closed spline this holds only
            // if the start stays the same knot.
            EXPECT_V3_NEAR(p, forward[10 - i], 1e-5f) << i << (s->closed ? " closed" : " open");
        }
    }
    EXPECT_V3_EXACT(open->first->position, (qvV3{4, 0, 0}));  // open: the old last knot leads
    EXPECT_V3_NEAR(circle->first->position, (qvV3{2, 0, 0}), 1e-6f);  // closed: the first stays first
}

TEST(Spline, TransformMovesKnotsAndTurnsTangents) {
    SplineRef s = SplineStraight();
    const float total = s->total_length;
    qvM34 m;
    qv_M34_SetRotateY(&m, 90.0f);
    // Row 3 holds the translation. With it set, positions and tangents give different results, so
    // using the wrong transform for one of them would be noticed.
    m.m[3][0] = 10.0f;
    qv_Spline_Transform(s.get(), m);
    qvV3 expected_end;
    qv_V3_MulM34To(&expected_end, {2, 0, 0}, m);
    EXPECT_V3_NEAR(s->first->previous->position, expected_end, 1e-6f);
    qvV3 turned;
    // Tangents are directions: they take the rotation and must not be shifted by the 10 units.
    qv_V3_MulM34RotationTo(&turned, kQvV3XAxis, m);
    EXPECT_V3_NEAR(s->first->next->out_tangent, turned, 1e-6f);
    // A rotation with a shift stretches nothing, so the length has to stay the same.
    EXPECT_NEAR(s->total_length, total, 1e-4f);
}

TEST(Spline, ArcLengthBetweenParameters) {
    const SplineRef circle(qv_Spline_CreateCircle(0, 0.0f, 0));
    EXPECT_NEAR(qv_Spline_ArcLengthBetween(circle.get(), 0.0f, 1.0f, 0.001f), circle->total_length, 0.01f);
    const float inside = qv_Spline_ArcLengthBetween(circle.get(), 0.01f, 0.1f, 0.0001f);
    // With eight segments 0.01 and 0.1 both fall into segment 0, at the local values 0.08 and 0.8.
    // The two functions have to agree on that stretch.
    EXPECT_NEAR(inside, qv_Spline_SegmentArcLength(circle.get(), 0, 0.08f, 0.8f, 0.0001f), 1e-4f);
    // Runs from 0.8 in segment 0 to 0.8 in segment 4. The two partial ends and the three whole
    // segments between them add up to half of the circle.
    const float across = qv_Spline_ArcLengthBetween(circle.get(), 0.1f, 0.6f, 0.0001f);
    EXPECT_NEAR(across, circle->total_length * 0.5f, 0.01f);
    // Segment indices wrap as knot indices do, so -1 is the segment that closes the ring.
    EXPECT_NEAR(qv_Spline_SegmentArcLength(circle.get(), -1, 0.0f, 1.0f, 0.01f), circle->first->previous->segment_length,
                0.01f);
    qvV3 p;
    // A distance equal to the whole segment must end on the next knot; a distance of 0 gives the
    // tangent at the start.
    qv_Spline_PositionAtSegmentDistance(&p, circle.get(), circle->first->segment_length, 0, 0.001f);
    EXPECT_V3_NEAR(p, circle->first->next->position, 1e-3f);
    qv_Spline_TangentAtSegmentDistance(&p, circle.get(), 0.0f, 0, 0.001f);
    EXPECT_V3_NEAR(p, circle->first->out_tangent, 1e-6f);
}

TEST(SplineRecord, ClosedThreeKnotsByteForByte) {
    SplineRef s(qv_Spline_Create());
    const qvV3 knots[3][3] = {{{1, 2, 3}, {0.5f, 0, 0}, {0.25f, 0, 0}},
                              {{4, 5, 6}, {0, 1, 0}, {0, 2, 0}},
                              {{-7, 8.5f, 9}, {0, 0, -1}, {0, 0, 1}}};
    for (const auto& k : knots) qv_Spline_AppendKnot(s.get(), k[0], k[1], k[2]);
    qv_Spline_Close(s.get());
    std::vector<std::uint8_t> bytes = {0xAA};  // the record is appended
    qv_Spline_WriteRecord(s.get(), &bytes);
    // Behind the leading byte come a 4-byte tag, the knot count, 36 bytes for each knot (nine
    // floats), the closed word and the end tag: 124 bytes in all.
    ASSERT_EQ(bytes.size(), 1u + 4 + 4 + 3 * 36 + 4 + 4);
    EXPECT_EQ(std::memcmp(bytes.data() + 1, "BLPS", 4), 0);
    EXPECT_EQ(SplineLE32(bytes, 5), 3u);
    for (int k = 0; k < 3; ++k) {
        for (int v = 0; v < 3; ++v) {
            // Knots start at offset 9, after the extra byte, the tag and the count. For example,
            // the out tangent of the second knot is at 9 + 36 + 24 = 69.
            const std::size_t at = 9 + k * 36 + v * 12;
            EXPECT_EQ(SplineLEFloat(bytes, at), knots[k][v].x);
            EXPECT_EQ(SplineLEFloat(bytes, at + 4), knots[k][v].y);
            EXPECT_EQ(SplineLEFloat(bytes, at + 8), knots[k][v].z);
        }
    }
    EXPECT_EQ(SplineLE32(bytes, 9 + 108), 1u);
    EXPECT_EQ(std::memcmp(bytes.data() + 9 + 112, "ELPS", 4), 0);

    bytes.push_back(0x55);  // something after the record
    const std::uint8_t* cursor = bytes.data() + 1;
    SplineRef back(qv_Spline_Read(&cursor, bytes.data() + bytes.size()));
    ASSERT_NE(back.get(), nullptr);
    // The cursor must stop right behind the end tag, on the extra byte, so that data following the
    // record can be read from there.
    EXPECT_EQ(cursor, bytes.data() + bytes.size() - 1);
    EXPECT_TRUE(back->closed);
    EXPECT_EQ(back->segment_count, 3);
    const qvSplineKnot* k = back->first;
    for (const auto& expected : knots) {
        EXPECT_V3_EXACT(k->position, expected[0]);
        EXPECT_V3_EXACT(k->in_tangent, expected[1]);
        EXPECT_V3_EXACT(k->out_tangent, expected[2]);
        k = k->next;
    }
    // Lengths are not part of the record and have to be worked out again on reading.
    EXPECT_NEAR(back->total_length, s->total_length, 1e-5f);
}

TEST(SplineRecord, EmptySpline) {
    SplineRef s(qv_Spline_Create());
    std::vector<std::uint8_t> bytes;
    qv_Spline_WriteRecord(s.get(), &bytes);
    // Without knots the closed word is left out, so the record is two tags and a zero count. A
    // reader that expected the word would run into the end tag.
    const std::uint8_t expected[] = {'B', 'L', 'P', 'S', 0, 0, 0, 0, 'E', 'L', 'P', 'S'};
    ASSERT_EQ(bytes.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(bytes.data(), expected, sizeof expected), 0);
    const std::uint8_t* cursor = bytes.data();
    SplineRef back(qv_Spline_Read(&cursor, bytes.data() + bytes.size()));
    ASSERT_NE(back.get(), nullptr);
    EXPECT_EQ(back->first, nullptr);
    EXPECT_FALSE(back->closed);
    EXPECT_EQ(cursor, bytes.data() + bytes.size());
}

TEST(SplineRecord, BadRecordsAreRefusedWithoutMovingTheCursor) {
    qv_test::LogCapture log;
    const SplineRef s = SplineStraight();
    std::vector<std::uint8_t> good;
    qv_Spline_WriteRecord(s.get(), &good);
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
    };
    std::vector<Case> cases;
    cases.push_back({"wrong start tag", good});
    cases.back().bytes[0] = 'X';
    cases.push_back({"wrong end tag", good});
    cases.back().bytes.back() = 'X';
    cases.push_back({"knot count beyond the data", good});
    // The low byte of the count: four knots are claimed where the data holds three.
    cases.back().bytes[4] = 4;
    cases.push_back({"huge knot count", good});
    // Multiplied by 36, this count does not fit into 32 bits, so a size check done in that width
    // could wrap and let it pass.
    cases.back().bytes[4] = cases.back().bytes[5] = cases.back().bytes[6] = cases.back().bytes[7] = 0xFF;
    cases.push_back({"truncated", std::vector<std::uint8_t>(good.begin(), good.end() - 1)});
    cases.push_back({"shorter than a header", {'B', 'L', 'P', 'S', 0}});
    for (const Case& c : cases) {
        const std::uint8_t* cursor = c.bytes.data();
        // Cleared for each case, or the error left by the previous one would satisfy the check
        // below.
        qv_Error_Reset();
        EXPECT_EQ(qv_Spline_Read(&cursor, c.bytes.data() + c.bytes.size()), nullptr) << c.name;
        EXPECT_EQ(cursor, c.bytes.data()) << c.name;
        EXPECT_EQ(qv_Error_GetCurrent(), 30) << c.name;
    }
    EXPECT_NE(log.Lines().find("Spline record refused: no \"ELPS\" end tag"), std::string::npos) << log.Lines();
}

TEST(SplineText, KnotLinesAreZUpHandles) {
    const std::string text =
        "[Other]\nKnot 0: 9 9 9 In: 9 9 9 Out: 9 9 9\n"
        "[Path]\n"
        "Knots 2\n"
        "Knot 0: 1 2 3 In: 1 2 3 Out: 4 2 3\n"
        "Knot 1: 5 2 3 In: 4 2 3 Out: 6 2 3\n"
        "[Next]\n"
        "Knot 2: 0 0 0 In: 0 0 0 Out: 0 0 0\n";
    QV::TextBufferSource source(text);
    SplineRef s(qv_Spline_Load(&source, "Path"));
    ASSERT_NE(s.get(), nullptr);
    EXPECT_EQ(SplineKnotCount(s.get()), 2);  // stops at the next section
    EXPECT_FALSE(s->closed);
    // The text has Z up, so the second and third numbers change places: 1 2 3 becomes (1, 3, 2).
    EXPECT_V3_EXACT(s->first->position, (qvV3{1, 3, 2}));
    EXPECT_V3_EXACT(s->first->in_tangent, kQvV3Zero);
    // Handles are absolute points, and the tangent is three times the offset from the knot: (4 -
    // 1) × 3 = 9. For an in handle the offset is knot minus handle, (5 - 4) × 3 = 3.
    EXPECT_V3_EXACT(s->first->out_tangent, (qvV3{9, 0, 0}));
    EXPECT_V3_EXACT(s->first->next->in_tangent, (qvV3{3, 0, 0}));
    EXPECT_NEAR(s->total_length, 4.0f, 0.01f);

    QV::TextBufferSource missing(text);
    EXPECT_EQ(qv_Spline_Load(&missing, "Absent"), nullptr);
    // A line that does not give all nine numbers ends the knots.
    const std::string broken = "[Path]\nheader\nKnot 0: 1 2 3 In: 1 2 3 Out: 4 2 3\nKnot 1: 5 2 3 In: 4 2\n";
    QV::TextBufferSource partial(broken);
    SplineRef one(qv_Spline_Load(&partial, "Path"));
    EXPECT_EQ(SplineKnotCount(one.get()), 1);
}

TEST(SplineSampling, SamplesEachSegmentAndItsEndPoint) {
    SplineRef s(qv_Spline_Create());
    qv_Spline_AddKnot(s.get(), {0, 0, 0});
    qv_Spline_AddKnot(s.get(), {1, 0, 0});
    qv_Spline_AddKnot(s.get(), {2, 0, 0});
    QV::PolyLine* line = qv_PolyLine_Create();
    // The last argument is added to each sample, which is why the points below all have y = 1.
    qv_Spline_SampleInto(s.get(), line, 4, {0, 1, 0});
    EXPECT_EQ(line->count, 10);  // 4 samples and the end point, per segment
    EXPECT_V3_EXACT(line->first->position, (qvV3{0, 1, 0}));
    EXPECT_V3_NEAR(line->last->position, (qvV3{2, 1, 0}), 1e-6f);
    qvV3 fifth;
    // Index 4 is the end of the first segment. The joint appears twice, since index 5 starts the
    // second segment at the same place.
    qv_PolyLine_GetPoint(line, 4, &fifth);
    EXPECT_V3_NEAR(fifth, (qvV3{1, 1, 0}), 1e-6f);
    // True means this was the last reference, so sampling keeps none of its own.
    EXPECT_TRUE(line->Release());

    // Samples below 1 count as 1: the start and the end of each segment.
    QV::PolyLine* coarse = qv_PolyLine_Create();
    qv_Spline_SampleInto(s.get(), coarse, 0, kQvV3Zero);
    EXPECT_EQ(coarse->count, 4);
    EXPECT_TRUE(coarse->Release());
}

TEST(SplineSampling, TheDebugLineListJoinsItsPointsWithSeparateLines) {
    const SplineRef s = SplineStraight();
    std::vector<qvV3> vertices;
    EXPECT_EQ(qv_Spline_DebugLineList(s.get(), &vertices), 6);  // floor(3 × 2 + 0.5) lines
    ASSERT_EQ(vertices.size(), 12u);                            // two ends each
    EXPECT_V3_EXACT(vertices.front(), kQvV3Zero);
    EXPECT_V3_EXACT(vertices.back(), (qvV3{2, 0, 0}));
    // Vertices come in pairs, so an odd index ends a line and the one after it starts the next.
    // The bound leaves out the very last end, which has no successor.
    for (std::size_t i = 1; i + 1 < vertices.size(); i += 2) {
        EXPECT_V3_EXACT(vertices[i], vertices[i + 1]) << "line " << i / 2 << " ends where the next starts";
    }
    const SplineRef empty(qv_Spline_Create());
    EXPECT_EQ(qv_Spline_DebugLineList(empty.get(), &vertices), 0);
    // An empty spline clears what the vector held before, so no old lines are left over.
    EXPECT_TRUE(vertices.empty());
    EXPECT_EQ(qv_Spline_DebugLineList(nullptr, &vertices), 0);
}

namespace {

void* SplineFailingAllocate(std::size_t) { return nullptr; }

// In a child process: fills a fresh knot pool's first bunch, then makes the heap fail, so the next knot
// needs a bunch that cannot be had.
void SplinePoolGrowthFails() {
    // Begins with a new pool, so that the number of free knots is known and 2048 insertions use up
    // exactly the first bunch.
    qv_SplineKnot_DestroyPool();
    QV::Spline* filler = qv_Spline_Create();
    for (int i = 0; i < 2048; ++i) {
        const qvV3 p = {static_cast<float>(i), 0, 0};
        ASSERT_TRUE(qv_Spline_InsertKnot(filler, -1, &p, nullptr, nullptr)) << "knot " << i;
    }
    // Created while the heap still works, so the failure can only come from the knot and not from
    // the spline object.
    QV::Spline* spline = qv_Spline_Create();
    qvMemCallbacks saved;
    qv_Mem_GetCallbacks(&saved);
    qvMemCallbacks failing = {};
    failing.allocate = SplineFailingAllocate;
    qv_Mem_SetCallbacks(&failing);
    qv_Error_Reset();
    // The pool is full and growing it gets null from the heap. The knot must be refused before
    // anything is linked in.
    const qvSplineKnot* knot = qv_Spline_AddKnot(spline, {1, 2, 3});
    const int error = qv_Error_GetCurrent();
    // Restored before any check runs, so that the checks and the later calls have a working heap
    // again.
    qv_Mem_SetCallbacks(&saved);
    EXPECT_EQ(knot, nullptr);
    EXPECT_EQ(error, 101);
    EXPECT_EQ(spline->first, nullptr);
    EXPECT_EQ(spline->segment_count, 0);
    // With the heap back the knot can be had.
    EXPECT_NE(qv_Spline_AddKnot(spline, {1, 2, 3}), nullptr);
    spline->Release();
    filler->Release();
}

}  // namespace

TEST(SplinePool, GrowthFailureRecords101AndLeavesTheSplineUnchanged) {
    // Both the knot pool and the memory callbacks are shared by the whole process, so changing
    // them here would disturb other tests.
    qv_test::RunInChild(SplinePoolGrowthFails);
}

TEST(Bezier, EvaluatesTheSegmentOfTheTime) {
    Bezier ease;
    ease.AddPoint(0, 0);
    ease.AddPoint(0, 1);
    ease.AddPoint(1, 1);
    ease.AddPoint(1, 0);
    // The heights are 0, 1, 1, 0, and at the middle each of the two inner points weighs 3/8: 0.375
    // + 0.375 = 0.75.
    EXPECT_FLOAT_EQ(ease.Evaluate(0.5f), 0.75f);

    Bezier s_curve;
    for (const qvV2& p : {qvV2{0, 0}, qvV2{0.25f, 0}, qvV2{0.75f, 1}, qvV2{1, 1}}) s_curve.AddPoint(p.x, p.y);
    EXPECT_EQ(s_curve.Evaluate(0.0f), 0.0f);
    EXPECT_FLOAT_EQ(s_curve.Evaluate(0.5f), 0.5f);
    EXPECT_EQ(s_curve.Evaluate(1.0f), 1.0f);

    // Two segments: 0-3 over x 0..0.5 and 3-6 over x 0.5..1.
    Bezier two;
    for (const qvV2& p : {qvV2{0, 0}, qvV2{0, 0}, qvV2{0, 1}, qvV2{0.5f, 1}, qvV2{0, 1}, qvV2{0, 2}, qvV2{1, 2}}) {
        two.AddPoint(p.x, p.y);
    }
    // Time 0.25 is half way through the first segment, and heights 0, 0, 1, 1 give 0.5 there. The
    // handles have x = 0, which shows that the time is scaled linearly between the segment's end
    // points and not solved from the handles.
    EXPECT_FLOAT_EQ(two.Evaluate(0.25f), 0.5f);
    EXPECT_FLOAT_EQ(two.Evaluate(0.75f), 1.5f);
    EXPECT_EQ(two.Evaluate(0.5f), 1.0f);  // at a joint: the earlier segment's end
    EXPECT_TRUE(std::isfinite(two.Evaluate(-1.0f)));      // before the start: the first segment
    EXPECT_TRUE(std::isfinite(two.Evaluate(3.0f)));       // past the end: the last segment, no read beyond
    two.AddPoint(2, 3);  // a stray point after the last full segment is ignored
    EXPECT_FLOAT_EQ(two.Evaluate(0.75f), 1.5f);

    Bezier short_curve;
    short_curve.AddPoint(0, 1);
    short_curve.AddPoint(1, 1);
    short_curve.AddPoint(2, 1);
    EXPECT_EQ(short_curve.Evaluate(0.5f), 0.5f) << "no whole segment: the time passes through";
    // Called through the interface as well, so the override is what a user holding only the base
    // type gets.
    IZorvTransition* transition = &ease;
    EXPECT_FLOAT_EQ(transition->Evaluate(0.5f), 0.75f);
}

// The oscillator: each wave shape over a cycle, phase, skew and the external value.
namespace {

// Period 2, phase 0 and a range from 10 to 20, so a wave value w comes out as 10 + 10w and can be
// read straight off the result.
VFXOscillator Wave(std::uint32_t kind, float skew = 0.0f, float mix = 0.0f, const float* external = nullptr) {
    VFXOscillator o;
    qv_VFX_BuildOscillator(&o, kind, 2.0f, 0.0f, 10.0f, 20.0f, skew, mix, external);
    return o;
}

TEST(Wave, ShapesOverOneCycle) {
    struct Case {
        std::uint32_t kind;
        float t;         // seconds; the period is 2 s
        float expected;  // minimum 10 + amplitude 10 x w
    };
    // The position in the cycle is p = t / 2. The triangle runs from -1 to 1, so at t = 1.5, p =
    // 0.75, it gives 10 - 10 = 0, which is below the minimum. The square is 0 in the first half
    // and 1 in the second, and the raised sine peaks at p = 0.5.
    const Case cases[] = {
        {0, 0.7f, 15.0f},                                              // constant 0.5
        {1, 0.5f, 12.5f}, {1, 1.5f, 17.5f},                            // sawtooth p
        {2, 0.25f, 15.0f}, {2, 0.5f, 20.0f}, {2, 1.5f, 0.0f}, {2, 1.75f, 5.0f},  // triangle
        {3, 0.9f, 10.0f}, {3, 1.1f, 20.0f},                            // square
        {4, 0.0f, 10.0f}, {4, 1.0f, 20.0f}, {4, 0.5f, 15.0f},          // raised sine
        {9, 1.0f, 10.0f},                                              // unknown: 0
    };
    for (const Case& c : cases) {
        const VFXOscillator o = Wave(c.kind);
        EXPECT_NEAR(qv_VFX_EvaluateWave(&o, c.t), c.expected, 1e-4f) << c.kind << " at " << c.t;
    }
}

TEST(Wave, BlendSkewPhaseAndExternal) {
    // Mix -1 is the raised sine alone, +1 the tent alone.
    const VFXOscillator sine = Wave(5, 0.0f, -1.0f);
    const VFXOscillator tent = Wave(5, 0.0f, 1.0f);
    EXPECT_NEAR(qv_VFX_EvaluateWave(&sine, 0.5f), 15.0f, 1e-4f);
    EXPECT_NEAR(qv_VFX_EvaluateWave(&tent, 0.5f), 15.0f, 1e-4f);
    EXPECT_NEAR(qv_VFX_EvaluateWave(&tent, 1.5f), 15.0f, 1e-4f);

    // Skew 0.5 moves the middle of the cycle to p = 0.75: the sawtooth reads 0.5 there.
    const VFXOscillator skewed = Wave(1, 0.5f);
    EXPECT_NEAR(qv_VFX_EvaluateWave(&skewed, 1.5f), 15.0f, 1e-4f);

    VFXOscillator shifted = Wave(1);
    shifted.phase = 0.25f;
    // The phase is a share of the cycle: at time 0 the sawtooth reads 0.25. At -0.5 s the time
    // contributes -0.25, which cancels the phase.
    EXPECT_NEAR(qv_VFX_EvaluateWave(&shifted, 0.0f), 12.5f, 1e-4f);
    EXPECT_NEAR(qv_VFX_EvaluateWave(&shifted, -0.5f), 10.0f, 1e-4f);  // negative times wrap

    const float outside = 0.3f;
    const VFXOscillator external = Wave(6, 0.0f, 0.0f, &outside);
    // The external value takes the place of the wave and the time plays no part: 10 + 10 × 0.3 =
    // 13.
    EXPECT_NEAR(qv_VFX_EvaluateWave(&external, 5.0f), 13.0f, 1e-5f);

    // A period outside the oscillator's domain takes the wave at its phase, whatever the time.
    for (float period : {0.0f, -2.0f, std::nanf("")}) {
        VFXOscillator broken = Wave(1);
        broken.period = period;
        broken.phase = 0.25f;
        EXPECT_NEAR(qv_VFX_EvaluateWave(&broken, 0.7f), 12.5f, 1e-4f) << period;
    }
}

TEST(Wave, RampWavesAreEachThreadsOwn) {
    // Held by reference, not copied: the later checks have to look at the shared object itself to
    // see whether another call changed it.
    const VFXOscillator& ramp = qv_VFX_MakeRampWave(4.0f, 3.0f);
    EXPECT_EQ(ramp.kind, 1u);
    EXPECT_EQ(ramp.period, 4.0f);
    EXPECT_EQ(ramp.maximum, 3.0f);
    EXPECT_EQ(ramp.minimum, 0.0f);
    const VFXOscillator* other = nullptr;
    // Joined at once, so the pointer is set before it is read. Afterwards just its address is
    // compared; it is not followed, because the thread that owned the object has ended.
    std::thread([&] { other = &qv_VFX_MakeRampWave(1.0f, 1.0f); }).join();
    EXPECT_NE(other, &ramp);
    EXPECT_EQ(ramp.period, 4.0f) << "another thread's call leaves this one's";
}

}  // namespace
