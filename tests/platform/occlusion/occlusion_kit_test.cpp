// The occlusion kit: tomes written and read back, every malformed tome refused with its status, and the
// frustum queries (split queries cover the whole, box and sphere answers, shadow cascades).
#include "platform/occlusion/qvOcc_Query.h"
#include "platform/occlusion/qvOcc_Tome.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

namespace {

// Builds a small scene in memory, writes it to tome bytes, and checks what loading and querying
// give back. The scene has boxes centred at x = -50, 0 and 50, all between z = 9 and 11, of which
// a forward camera at the origin sees only the middle one. Bytes go through an aligned holder
// before loading, since a tome off the 16-byte grid is refused. The query tests share that camera;
// the box, sphere and shadow checks need no tome, only a result or cascades filled in by hand.
qvOccTomeContents ThreeBoxes() {
    qvOccTomeContents contents;
    const float xs[3] = {-50.0f, 0.0f, 50.0f};
    for (int i = 0; i < 3; ++i) {
        qvOccTomeObject object;
        object.box = qvOccBox{{xs[i] - 1, -1, 9}, {xs[i] + 1, 1, 11}};
        // Each object gets two keys derived from its index, so object 2 must read back 102 and
        // 202.
        object.keys = {100u + i, 200u + i};
        contents.objects.push_back(object);
    }
    // Encloses all three boxes, which together span x = -51 to 51.
    contents.clusters.push_back(qvOccBox{{-60, -1, 9}, {60, 1, 11}});
    contents.bounds = qvOccBox{{-60, -1, 9}, {60, 1, 11}};
    contents.cells = 4;
    return contents;
}

// A tome's bytes at a 16-byte aligned address.
struct Aligned {
    // Rounds up to whole blocks and adds a spare one: 80 bytes give 111 / 16 = 6 blocks, or 96
    // bytes. Even empty input gets one block, so there is an address to pass on.
    explicit Aligned(const std::vector<std::uint8_t>& bytes) : storage((bytes.size() + 31) / 16) {
        std::memcpy(storage.data(), bytes.data(), bytes.size());
        size = bytes.size();
    }
    struct alignas(16) Block {
        unsigned char b[16];
    };
    std::vector<Block> storage;
    // The exact byte count, without the padding; loading must be given this and not the storage
    // size.
    std::size_t size;
    const void* data() const { return storage.data(); }
};

// Overwrites four bytes in place, lowest first, whatever the host's byte order: 0x0D0C0B0A becomes
// 0A 0B 0C 0D. The vector is not grown, so at + 4 must not exceed its size.
void PutU32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// A camera at the origin looking down +z: x and y within z, depth 1 .. 100.
qvOccCamera ForwardCamera() {
    const float n = 1.0f, f = 100.0f;
    // Rows multiply a column vector, and the last row makes w equal z. Depth 1 maps to 0; depth
    // 100 gives (10000 - 100) / 99 = 100, which divided by w = 100 is 1.
    const float vp[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, f / (f - n), -n * f / (f - n)}, {0, 0, 1, 0}};
    const float at[3] = {0, 0, 0};
    return qvOcc_MakeCamera(vp, at);
}

TEST(OcclusionTome, WritesAndReadsBackItsObjectsKeysAndCounts) {
    const Aligned bytes(qvOcc_WriteTome(ThreeBoxes()));
    qvOccTome* tome = qvOcc_CreateTome(bytes.data(), bytes.size);
    ASSERT_EQ(qvOcc_GetTomeStatus(tome), kQvOccStatusOk);
    EXPECT_EQ(qvOcc_GetObjectCount(tome), 3u);
    EXPECT_EQ(qvOcc_GetClusterCount(tome), 1u);
    EXPECT_EQ(qvOcc_GetCellCount(tome), 4u);
    EXPECT_EQ(qvOcc_GetTomeSize(tome), bytes.size);
    std::uint32_t keys[4] = {};
    // Returns the number of keys the object has, 2, not the room offered, 4.
    ASSERT_EQ(qvOcc_GetObjectUserKeys(tome, 2, keys, 4), 2u);
    EXPECT_EQ(keys[0], 102u);
    EXPECT_EQ(keys[1], 202u);
    // Index 3 is one past the last object and yields no keys.
    EXPECT_EQ(qvOcc_GetObjectUserKeys(tome, 3, keys, 4), 0u);
    // Three objects with two keys of four bytes each make 24.
    EXPECT_EQ(qvOcc_GetTomeSectionSize(tome, kQvOccSectionMatchingData), 6u * 4u);
    qvOcc_FreeTome(tome);
}

TEST(OcclusionTome, MalformedTomesGetTheirStatusAndAnswerNothing) {
    const std::vector<std::uint8_t> good = qvOcc_WriteTome(ThreeBoxes());
    // Each entry spoils one field. Offsets 4, 8, 12 and 16 hold the version, byte order, total
    // size and object count; the first object's record starts at 80 with its box, and its key
    // range follows six floats later, at 104. A key start of 5 with two keys would need index 6,
    // but the table ends at 5. The bits 0x447A0000 are 1000.0f, far above that box's maximum. Data
    // shorter than its header claims gives the out-of-memory status, while an impossible count is
    // corrupt.
    const struct {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> spoil;
        int status;
    } cases[] = {
        {"bad magic", [](auto& b) { b[0] = 'X'; }, kQvOccStatusCorrupt},
        {"older version", [](auto& b) { PutU32(b, 4, 0); }, kQvOccStatusOlderVersion},
        {"newer version", [](auto& b) { PutU32(b, 4, 2); }, kQvOccStatusNewerVersion},
        {"other byte order", [](auto& b) { PutU32(b, 8, 0x0D0C0B0Au); }, kQvOccStatusBadEndian},
        {"truncated", [](auto& b) { b.resize(b.size() - 4); }, kQvOccStatusOutOfMemory},
        {"header only", [](auto& b) { b.resize(20); }, kQvOccStatusOutOfMemory},
        {"object count past the data", [](auto& b) { PutU32(b, 16, 4); }, kQvOccStatusOutOfMemory},
        {"absurd object count", [](auto& b) { PutU32(b, 16, 0xFFFFFFFFu); }, kQvOccStatusCorrupt},
        {"key range past the key table", [](auto& b) { PutU32(b, 80 + 24, 5); }, kQvOccStatusCorrupt},
        {"box with min above max", [](auto& b) { PutU32(b, 80, 0x447A0000u); }, kQvOccStatusCorrupt},
        {"total size lying", [](auto& b) { PutU32(b, 12, 80); }, kQvOccStatusCorrupt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy per case keeps one case's damage out of the next.
        std::vector<std::uint8_t> bytes = good;
        c.spoil(bytes);
        const Aligned aligned(bytes);
        qvOccTome* tome = qvOcc_CreateTome(aligned.data(), aligned.size);
        // Failure is reported by the status of the returned tome, which still has to be freed. A
        // null tome has a status of its own, checked after the loop.
        EXPECT_EQ(qvOcc_GetTomeStatus(tome), c.status);
        EXPECT_EQ(qvOcc_GetObjectCount(tome), 0u);
        EXPECT_EQ(qvOcc_GetObjectBox(tome, 0), nullptr);
        qvOcc_FreeTome(tome);
    }
    EXPECT_EQ(qvOcc_GetTomeStatus(nullptr), kQvOccStatusUninitialized);
    // One byte off the 16-byte grid.
    std::vector<unsigned char> shifted(good.size() + 32);
    // Rounds up to the grid, then steps one byte past it: an address ending in 5 modulo 16 moves
    // by 11 + 1. The outer modulo turns a step of 16 into 0, so the offset is at most 16 and the
    // 32 extra bytes suffice.
    unsigned char* start = shifted.data() + (16 - reinterpret_cast<std::uintptr_t>(shifted.data()) % 16) % 16 + 1;
    std::memcpy(start, good.data(), good.size());
    qvOccTome* misaligned = qvOcc_CreateTome(start, good.size());
    EXPECT_EQ(qvOcc_GetTomeStatus(misaligned), kQvOccStatusBadAlign);
    qvOcc_FreeTome(misaligned);
}

TEST(OcclusionQuery, SplitQueriesTogetherReportWhatOneQueryReports) {
    const Aligned bytes(qvOcc_WriteTome(ThreeBoxes()));
    qvOccTome* tome = qvOcc_CreateTome(bytes.data(), bytes.size);
    // The query is built inside this caller-owned storage, so the size is asserted before
    // creation.
    alignas(16) static unsigned char buffer[4096];
    ASSERT_LE(qvOcc_QuerySize(), sizeof buffer);
    qvOccQuery* query = qvOcc_CreateQuery(buffer, sizeof buffer, tome);
    ASSERT_NE(query, nullptr);
    const qvOccCamera camera = ForwardCamera();
    qvOccQueryResult whole;
    ASSERT_EQ(qvOcc_QueryVisibility(query, 7, camera, &whole, 0, 1, {}), 0);
    // Only the box straight ahead is within the 90-degree frustum.
    ASSERT_EQ(whole.objects, std::vector<std::uint32_t>{1});
    // Distances are squared: the nearest point of the middle box is (0, 0, 9), giving 81.
    EXPECT_FLOAT_EQ(whole.distances[0], 81.0f);
    EXPECT_GT(whole.sizes[0], 0.0f);
    EXPECT_EQ(whole.clusters.size(), 1u);
    EXPECT_EQ(qvOcc_GetQueryStamp(query), 7u);
    std::set<std::uint32_t> parts;
    // Sixteen parts for three objects leave some parts with nothing to report, which must be
    // harmless to the union. The set also merges duplicates, so this checks coverage, not that
    // parts are disjoint.
    for (int part = 0; part < 16; ++part) {
        qvOccQueryResult result;
        qvOcc_QueryVisibility(query, 7, camera, &result, part, 16, {});
        parts.insert(result.objects.begin(), result.objects.end());
    }
    EXPECT_EQ(parts, std::set<std::uint32_t>{1});
    // A screen-size floor above the box's share hides it.
    qvOccQueryParams strict;
    strict.minimumScreenSize = 0.5f;
    qvOcc_QueryVisibility(query, 8, camera, &whole, 0, 1, strict);
    // The same result object held box 1 before, so being empty also shows that a query replaces
    // earlier contents.
    EXPECT_TRUE(whole.objects.empty());
    // The query was created on the tome, so it is destroyed first.
    qvOcc_DestroyQuery(query);
    qvOcc_FreeTome(tome);
}

TEST(OcclusionQuery, BoxesSpheresAndCascadesAreAnsweredAgainstTheFrustum) {
    qvOccQueryResult none;
    const float inMin[3] = {-1, -1, 10}, inMax[3] = {1, 1, 12};
    EXPECT_EQ(qvOcc_TestBox(none, inMin, inMax, nullptr), 0) << "no query, nothing visible";
    qvOccQueryResult result;
    result.camera = ForwardCamera();
    result.hasCamera = true;
    float size = 0.0f;
    // The answer 3 means wholly inside, 1 crossing the frustum's edge and 0 outside.
    EXPECT_EQ(qvOcc_TestBox(result, inMin, inMax, &size), 3);
    EXPECT_GT(size, 0.0f);
    // At z = 12 the frustum reaches only to x = -12, so a box from -30 to 1 crosses its left side.
    const float crossMin[3] = {-30, -1, 10}, crossMax[3] = {1, 1, 12};
    EXPECT_EQ(qvOcc_TestBox(result, crossMin, crossMax, nullptr), 1);
    const float behindMin[3] = {-1, -1, -12}, behindMax[3] = {1, 1, -10};
    EXPECT_EQ(qvOcc_TestBox(result, behindMin, behindMax, nullptr), 0);

    // The third centre lies outside the left plane by 20 / sqrt(2), about 14.1, which is less than
    // its radius of 25, so it still counts as visible. The second is behind the camera.
    const qvOccSphere spheres[3] = {{{0, 0, 20}, 1}, {{0, 0, -20}, 1}, {{-40, 0, 20}, 25}};
    std::uint32_t visible[3] = {};
    ASSERT_EQ(qvOcc_TestSpheres(result, spheres, 3, visible), 2u);
    // The output lists indices of visible spheres packed from the front, so sphere 2 lands in slot
    // 1.
    EXPECT_EQ(visible[0], 0u);
    EXPECT_EQ(visible[1], 2u);

    qvOccShadowQuery shadows;
    shadows.cascadeCount = 2;
    shadows.cascades[0] = ForwardCamera();
    shadows.cascades[1] = ForwardCamera();
    // Lowering the plane's offset by 1000 puts the test box on its outer side; the cascades are
    // otherwise identical.
    shadows.cascades[1].planes[0][3] -= 1000.0f;  // a cascade that sees nothing
    EXPECT_EQ(qvOcc_TestCasterBox(shadows, inMin, inMax), 1u);
    shadows.method = 1;
    shadows.distance = 5.0f;
    // The box begins at z = 10, past the distance of 5, so it is rejected although the first
    // cascade's frustum contains it.
    EXPECT_EQ(qvOcc_TestCasterBox(shadows, inMin, inMax), 0u) << "beyond the plane method's distance";
}

}  // namespace
