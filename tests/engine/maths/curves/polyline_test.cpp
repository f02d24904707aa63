// Poly-lines: point lists, queries and the text form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/maths/curves/qv_PolyLine.h"
#include "engine/maths/curves/qv_PolyLineText.h"
#include "engine/system/diag/qv_Error.h"
#include "maths_test_util.h"
#include "tests/support/system/log_capture.h"

namespace {

// Owns one reference for the length of a test.
struct PolyLineRef {
    QV::PolyLine* line;
    // Takes over the reference the caller already holds and adds none, so the one from
    // qv_PolyLine_Create is balanced by the single Release in the destructor.
    explicit PolyLineRef(QV::PolyLine* l) : line(l) {}
    ~PolyLineRef() {
        if (line) line->Release();
    }
    QV::PolyLine* operator->() const { return line; }
    QV::PolyLine* get() const { return line; }
};

PolyLineRef PolyLineOf(std::initializer_list<qvV3> points, std::uint32_t flags = 0) {
    PolyLineRef ref(qv_PolyLine_Create());
    for (const qvV3& p : points) qv_PolyLine_AddPointV(ref.get(), p, kQvPolyLineWhite);
    // Assigned whole, not or-ed in, so a call without flags gives an open line whatever the line
    // was created with.
    ref->flags = flags;
    return ref;
}

std::vector<qvV3> PolyLinePositions(const QV::PolyLine* line) {
    std::vector<qvV3> out;
    for (const qvPolyLinePoint* p = line->first; p; p = p->next) out.push_back(p->position);
    return out;
}

// count, first, last and the chain agree.
::testing::AssertionResult PolyLineConsistent(const QV::PolyLine* line) {
    // The count is compared with a walk of the links, so a list operation that changes one and
    // forgets the other shows up here.
    const int walked = qv_PolyLine_CountPoints(line);
    if (walked != line->count) return ::testing::AssertionFailure() << "count " << line->count << " walked " << walked;
    if ((line->first == nullptr) != (line->last == nullptr)) return ::testing::AssertionFailure() << "first/last";
    if (line->last && line->last->next) return ::testing::AssertionFailure() << "last has a next";
    const qvPolyLinePoint* p = line->first;
    while (p && p->next) p = p->next;
    // A null next on last does not prove that last can be reached: a point cut off from the chain
    // would pass the check above and fail here. For an empty line p is null from the start and
    // must match a null last.
    if (p != line->last) return ::testing::AssertionFailure() << "last is not the end of the chain";
    return ::testing::AssertionSuccess();
}

}  // namespace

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
    // Percentages run over the sum of the squared side lengths. In the 20% case the sides are 1
    // and 2 long, the squares 1 and 4, the sum 5, so 20% is 1 and lands where the first side ends;
    // the record is then the second point, the start of the later side. On the closed square 87.5%
    // of 4 is 3.5, half way down the fourth side. Directions are whole side vectors, not unit
    // ones. 100% is not wrapped to 0: it gives the last point, with the last side's direction.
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
        // An assertion that stops the test, because point and direction start uninitialised and
        // are compared next.
        ASSERT_EQ(qv_PolyLine_PointAtPercent(c.line, c.percent, &point, &direction, &record), 0) << c.name;
        EXPECT_V3_EXACT(point, c.point) << c.name;
        EXPECT_V3_EXACT(direction, c.direction) << c.name;
        const qvPolyLinePoint* expected = c.line->first;
        for (int i = 0; i < c.record; ++i) expected = expected->next;
        // Compares addresses, so a different point with equal coordinates would not pass.
        EXPECT_EQ(record, expected) << c.name;
    }

    qvV3 point, direction;
    EXPECT_EQ(qv_PolyLine_PointAtPercent(nullptr, 50.0f, &point, &direction, nullptr), 21);
    const PolyLineRef one = PolyLineOf({{1, 2, 3}});
    // A single point has no side to measure along. The code is returned and is also left as the
    // current error, which the next check reads.
    EXPECT_EQ(qv_PolyLine_PointAtPercent(one.get(), 50.0f, &point, &direction, nullptr), 30);
    EXPECT_EQ(qv_Error_GetCurrent(), 30);
    // Huge percentages still come back (the wrap is a remainder, not a count of subtractions).
    EXPECT_EQ(qv_PolyLine_PointAtPercent(two.get(), 1e30f, &point, &direction, nullptr), 0);
    // Just the range is checked: neighbouring floats near 1e30 lie far more than 100 apart, so the
    // remainder depends on how 1e30 was rounded.
    EXPECT_TRUE(point.x >= 0.0f && point.x <= 2.0f);
    // A closed loop whose last point repeats the first: at 100% the zero closing side gives its start.
    const PolyLineRef loop = PolyLineOf({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}}, kQvPolyLineClosed);
    // The squared lengths are 1, 1 and 0, so 100% is 2 and is used up before the closing side; a
    // fraction taken along that side would be 0/0.
    EXPECT_EQ(qv_PolyLine_PointAtPercent(loop.get(), 100.0f, &point, &direction, nullptr), 0);
    EXPECT_V3_EXACT(point, kQvV3Zero);
}

TEST(PolyLine, NearestPointAndDistanceAlong) {
    // A V whose two sides are exactly as near to (1, 0, 0): the earlier side wins.
    const PolyLineRef v = PolyLineOf({{0, 0, 0}, {1, 0, 1}, {2, 0, 0}});
    // Needed before the queries below, since the way along the second side starts from the first
    // side's stored length.
    qv_PolyLine_UpdateDistances(v.get());
    qvV3 nearest;
    // No square is negative, so a value left unwritten cannot pass for a result.
    float along_squared = -1.0f;
    // The nearest points are (0.5, 0, 0.5) and (1.5, 0, 0.5), both at squared distance 0.5. The
    // way along to the first is half of sqrt(2), whose square is 0.5.
    EXPECT_EQ(qv_PolyLine_NearestPoint(v.get(), {1, 0, 0}, &nearest, &along_squared), v->first);
    EXPECT_V3_EXACT(nearest, (qvV3{0.5f, 0, 0.5f}));
    EXPECT_NEAR(along_squared, 0.5f, 1e-6f);
    // On the second side: the first side's stored length plus the way along the second.
    EXPECT_EQ(qv_PolyLine_NearestPoint(v.get(), {2, 0, 1}, &nearest, &along_squared), v->first->next);
    EXPECT_V3_NEAR(nearest, (qvV3{1.5f, 0, 0.5f}), 1e-6f);
    // The sum of the lengths is squared, not the lengths one by one: (1.414 + 0.707) squared is
    // 4.5, where adding the squares would give 2.5.
    const float along = std::sqrt(2.0f) * 1.5f;
    EXPECT_NEAR(along_squared, along * along, 1e-5f);

    // The closing side of a closed line is tried last.
    const PolyLineRef square = PolyLineOf({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, kQvPolyLineClosed);
    // The closing side runs from the last point back to the first, so its record is the last
    // point. It passes at distance 1.
    EXPECT_EQ(qv_PolyLine_NearestPoint(square.get(), {-1, 0, 0.5f}, &nearest, nullptr), square->last);
    EXPECT_V3_EXACT(nearest, (qvV3{0, 0, 0.5f}));
    square->flags = 0;
    // Without the closing side the corners (0, 0, 0) and (0, 0, 1) tie at squared distance 1.25,
    // and the earlier side wins again.
    EXPECT_EQ(qv_PolyLine_NearestPoint(square.get(), {-1, 0, 0.5f}, &nearest, nullptr), square->first);

    // Fewer than two points: the first point, nothing written.
    const PolyLineRef one = PolyLineOf({{5, 5, 5}});
    nearest = {9, 9, 9};
    EXPECT_EQ(qv_PolyLine_NearestPoint(one.get(), kQvV3Zero, &nearest, nullptr), one->first);
    EXPECT_V3_EXACT(nearest, (qvV3{9, 9, 9}));
}

TEST(PolyLine, LengthAndDistancesOfAClosedSquare) {
    const PolyLineRef square = PolyLineOf({{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}}, kQvPolyLineClosed);
    // The length leaves out the closing side even though the line is closed, while the stored
    // distances include it: the last point also gets 1, so the four add up to 4.
    EXPECT_EQ(qv_PolyLine_Length(square.get()), 3.0f);
    qv_PolyLine_UpdateDistances(square.get());
    for (const qvPolyLinePoint* p = square->first; p; p = p->next) EXPECT_EQ(p->distance, 1.0f);
}

TEST(PolyLine, ListOperationsKeepTheLineConsistent) {
    PolyLineRef line(qv_PolyLine_Create());
    EXPECT_EQ(line->marker_scale, 1.0f);
    qv_PolyLine_AddPoint(line.get(), 1, 0, 0);
    // Removing the sole point has to clear both first and last; a stale last would make the next
    // append link onto a removed point.
    qv_PolyLine_RemovePoint(line.get(), 0);
    EXPECT_EQ(line->count, 0);
    EXPECT_TRUE(PolyLineConsistent(line.get()));
    qv_PolyLine_AddColouredPoint(line.get(), 0xFF00FF00u, 1, 0, 0);
    qv_PolyLine_AddPointV(line.get(), {2, 0, 0}, 0xFF0000FFu);
    // The new point is already linked and counted when it is returned; the caller fills in its
    // position afterwards.
    qvPolyLinePoint* empty = qv_PolyLine_AppendEmptyPoint(line.get());
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty->colour, kQvPolyLineWhite);
    empty->position = {3, 0, 0};
    EXPECT_EQ(line->first->colour, 0xFF00FF00u);
    EXPECT_TRUE(PolyLineConsistent(line.get()));

    // Insert at the front and at the empty link after the last point.
    qv_PolyLine_InsertPoint(line.get(), &line->first, {0, 0, 0});
    qvPolyLinePoint* tail = qv_PolyLine_InsertPoint(line.get(), &line->last->next, {4, 0, 0});
    EXPECT_EQ(line->last, tail);
    EXPECT_EQ(line->count, 5);
    EXPECT_TRUE(PolyLineConsistent(line.get()));

    qv_PolyLine_RemovePoint(line.get(), 4);  // the last point: its predecessor becomes the last
    qv_PolyLine_RemovePoint(line.get(), 4);  // outside the line: nothing
    qv_PolyLine_RemovePoint(line.get(), -1);
    EXPECT_EQ(line->count, 4);
    EXPECT_EQ(line->last->position.x, 3.0f);
    EXPECT_TRUE(PolyLineConsistent(line.get()));

    // The x values go from 0, 1, 2, 3 to 3, 2, 1, 0; the cycle below then makes them 2, 1, 0, 9,
    // and truncating to two leaves 2, 1.
    qv_PolyLine_Reverse(line.get());
    EXPECT_TRUE(PolyLineConsistent(line.get()));
    std::vector<qvV3> positions = PolyLinePositions(line.get());
    ASSERT_EQ(positions.size(), 4u);
    EXPECT_EQ(positions[0].x, 3.0f);
    EXPECT_EQ(positions[3].x, 0.0f);

    qv_PolyLine_CyclePoint(line.get(), 9, 9, 9);  // the first point moves to the end
    EXPECT_TRUE(PolyLineConsistent(line.get()));
    EXPECT_EQ(line->count, 4);
    EXPECT_EQ(line->first->position.x, 2.0f);
    EXPECT_V3_EXACT(line->last->position, (qvV3{9, 9, 9}));

    qvV3 out = {7, 7, 7};
    qv_PolyLine_GetPoint(line.get(), 1, &out);
    EXPECT_EQ(out.x, 1.0f);
    qv_PolyLine_GetPoint(line.get(), 4, &out);  // outside: nothing written
    EXPECT_EQ(out.x, 1.0f);
    qv_PolyLine_GetPoint(line.get(), 0, nullptr);

    qv_PolyLine_Truncate(line.get(), 2);
    EXPECT_EQ(line->count, 2);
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
    // First and last are the same point here, so taking it off the front empties the line before
    // it goes back on the end.
    qv_PolyLine_CyclePoint(line.get(), 5, 0, 0);
    EXPECT_TRUE(PolyLineConsistent(line.get()));
    EXPECT_EQ(line->first->position.x, 5.0f);
}

TEST(PolyLine, CloneCopiesPointsAndComesBackWithOneReference) {
    const PolyLineRef source = PolyLineOf({{1, 2, 3}, {4, 5, 6}}, kQvPolyLineClosed | kQvPolyLineMarkers);
    // The colour, user value and distances are made non-zero in the source, so the zeros expected
    // below come from cloning. Flags, positions and colours carry over; user values, stored
    // distances and the marker scale do not.
    source->first->colour = 0xFF112233u;
    source->first->user_value = 7;
    qv_PolyLine_UpdateDistances(source.get());
    // Kept as a plain pointer because the test makes the final Release itself and checks its
    // result; a PolyLineRef would release a second time.
    QV::PolyLine* copy = qv_PolyLine_Clone(source.get());
    EXPECT_EQ(copy->flags, source->flags);
    EXPECT_EQ(copy->marker_scale, 0.0f);
    EXPECT_EQ(copy->count, 2);
    EXPECT_TRUE(PolyLineConsistent(copy));
    EXPECT_V3_EXACT(copy->first->position, (qvV3{1, 2, 3}));
    EXPECT_EQ(copy->first->colour, 0xFF112233u);
    EXPECT_EQ(copy->first->user_value, 0u);
    EXPECT_EQ(copy->first->distance, 0.0f);
    EXPECT_TRUE(copy->Release());  // the one release frees it
}

TEST(PolyLineText, ReadsDistanceColumn) {
    const std::string text = "0 1 0\n1\n1.0,2.0,3.0,4.0\n";
    QV::TextBufferSource source(text);
    const PolyLineRef line = PolyLineOf({{9, 9, 9}, {8, 8, 8}});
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
    line->first->next->user_value = 0xDEADBEEFu;
    // Writing appends to the text, so the reader has to pass over this earlier section to reach
    // Path.
    std::string text = "[Other]\n0 0 0\n0\n";
    qv_PolyLine_Write(line.get(), &text, "Path", true, true, true);
    // The header, the column line and the count as written.
    EXPECT_NE(text.find("\n[Path]\n1 1 1\n3\n1.500000,-2.250000,3.000000,0xffab12cd,"), std::string::npos) << text;
    // The line of huge coordinates is far longer than 63 characters and is written whole.
    const std::size_t big = text.find("999999984306749440.000000,-999999984306749440.000000,");
    ASSERT_NE(big, std::string::npos) << text;
    EXPECT_GT(text.find('\n', big) - big, 63u);

    QV::TextBufferSource source(text);
    const PolyLineRef back(qv_PolyLine_Create());
    ASSERT_EQ(qv_PolyLine_Read(back.get(), &source, "Path"), 0);
    ASSERT_EQ(back->count, 3);
    const qvPolyLinePoint* a = line->first;
    const qvPolyLinePoint* b = back->first;
    for (; a && b; a = a->next, b = b->next) {
        // The tolerance grows with the coordinate: floats near 1e18 are about 7e10 apart, so a
        // fixed small one would demand exact equality there.
        EXPECT_V3_NEAR(b->position, a->position, std::fabs(a->position.x) * 1e-6f);
        EXPECT_EQ(b->colour, a->colour);
        EXPECT_EQ(b->user_value, a->user_value);
        EXPECT_NEAR(b->distance, a->distance, a->distance * 1e-5f + 1e-5f);
    }
}

TEST(PolyLineText, BadSectionsLeaveOrKeepWhatTheySay) {
    // Has to exist before the reads, as it collects the messages of all the cases for the two
    // searches at the end.
    qv_test::LogCapture log;
    struct Case {
        const char* name;
        const char* text;
        const char* section;
        int result;
        int count;  // points afterwards (the line starts with 2)
    };
    // Results 20 and 30 are found before any point line is read and keep the two old points.
    // Result 15 comes after the old points are gone and keeps the lines read so far: two of three
    // in one case, and one in the other, where the second line lacks the colour its column line
    // asks for.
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
        // Here the new count equals the old one, so the last position is what tells replaced
        // points from the original (8, 8, 8).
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
    // A failed search must not use up the text: the search for A that follows still finds its
    // header.
    EXPECT_FALSE(source.FindSection("B"));
    ASSERT_TRUE(source.FindSection("A"));  // the header opening a line, not the one inside a value line
    EXPECT_STREQ(source.ReadLine(), "first");
    EXPECT_STREQ(source.ReadLine(), "second");
    // Null stands for an empty line as well as for the end, so a caller cannot tell them apart by
    // the result; reading on after it still gives the next line.
    EXPECT_EQ(source.ReadLine(), nullptr);  // an empty line
    EXPECT_STREQ(source.ReadLine(), "third");
    EXPECT_EQ(source.ReadLine(), nullptr);  // the end
}
