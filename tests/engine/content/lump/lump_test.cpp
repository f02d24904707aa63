// Lumps: files, form lumps, gathering, hierarchies, lifetime, matrices, pools, ray casts, routines, save types and
// trees.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/lump_TestSupport.h"
#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_FormLumps.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_LumpAnimation.h"
#include "engine/content/lump/qv_LumpGather.h"
#include "engine/content/lump/qv_LumpObjectTypes.h"
#include "engine/content/lump/qv_LumpPool.h"
#include "engine/content/lump/qv_LumpRay.h"
#include "engine/content/lump/qv_LumpRoutines.h"
#include "engine/content/lump/qv_LumpValidate.h"
#include "engine/content/lump/qv_SaveType.h"
#include "engine/content/lump/qv_StencilShadow.h"
#include "engine/content/model/qv_Material.h"
#include "engine/content/model/qv_Model.h"
#include "engine/content/model/qv_ModelFinalise.h"
#include "engine/content/model/qv_ModelMesh.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/graphics/device/qv_GpuResource.h"
#include "engine/maths/curves/qv_Spline.h"
#include "engine/maths/forms/qv_Shape.h"
#include "engine/maths/maths_test_util.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/vector/qv_MatrixInvert.h"
#include "engine/maths/vector/qv_Vector.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/locale/qv_LoadingProgress.h"
#include "engine/system/memory/memory_test_util.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "lump_TestSupport.h"
#include "tests/engine/content/model/model_TestSupport.h"
#include "tests/support/byte_builder.h"
#include "tests/support/child_process.h"
#include "tests/support/content/scene_fixtures.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

// Object files: the current layout read from byte fixtures (names, flag bytes, tags), files cut short or
// lying, the writer and the round trip, the old layout's nesting, models and lights, and result codes.
using QV::Lump;

namespace qv_lumpfile_test {

// Little-endian byte building, with the placement field of object records.
struct Bytes : qv_test::BasicBytes<Bytes> {
    // Writes the three rotation rows first and the translation row last, twelve floats or 48
    // bytes. Of the rotation only xx can be chosen: passing -1 negates the X axis and makes the
    // determinant -1, which is how the mirrored record below is built.
    Bytes& Matrix(float tx = 0, float ty = 0, float tz = 0, float xx = 1) {
        F32(xx).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).F32(0).F32(1);
        return F32(tx).F32(ty).F32(tz);
    }
};

// The magic number goes out low byte first, as 45 23, and the version follows, so a header is four
// bytes long.
Bytes Header(std::uint16_t version) { return Bytes().U16(0x2345).U16(version); }

// A version 0x0400 record without object: a length-prefixed name, flag bytes, user word, matrix, "NULL",
// children, then the tag bytes given (which must end with the closing tag).
Bytes Record(const std::string& name, const std::vector<std::uint8_t>& flags, std::uint32_t user, const std::vector<Bytes>& children,
             const Bytes& tags = Bytes().U32(0), float tx = 0) {
    Bytes r;
    // The negation wraps in unsigned arithmetic, so masking with 3 gives the bytes missing to the
    // next multiple of four: a name of 5 gets 3 zeros, a name of 8 gets none.
    r.U32(static_cast<std::uint32_t>(name.size())).Text(name).Zeros(-name.size() & 3u);
    for (std::uint8_t f : flags) r.U8(f);
    // The zero byte ends the list of flag bytes, so a flag byte of 0 cannot be stored. The child
    // count has to match the records appended next, because the reader relies on it to know where
    // the tags begin.
    r.U8(0).U32(user).Matrix(tx).Text("NULL").U32(static_cast<std::uint32_t>(children.size()));
    for (const Bytes& child : children) r.Append(child);
    // The tags come after the children, so the closing tag of a parent lies behind the complete
    // records of its whole subtree.
    return r.Append(tags);
}

// Returns the loader's own result code: 0 for a file that was read, 30 for one that could not be
// parsed. Nothing is opened on disk; the path serves for error texts and for finding the files an
// old-format record names.
int Load(Lump& lump, const Bytes& file, const char* path = "Levels\\Test\\scene.CNT") {
    const QV::LumpContext context;
    return lump.LoadFromMemory(file.b.data(), file.b.size(), path, context);
}

// An old-format record (versions 0x0207 and above carry the user word).
Bytes OldRecord(const std::string& name, const std::string& file, std::uint16_t type, std::int16_t depth, float tx = 0,
                std::uint16_t recordFlags = 0, std::uint32_t user = 0) {
    // The fields have fixed places: two names of 32 bytes, type, two zeros, 48 bytes of matrix,
    // flags, depth, four zeros and the user word, 128 bytes together. A name longer than 32
    // characters would make the padding count wrap round to a huge number.
    Bytes r;
    r.Text(name).Zeros(32 - name.size()).Text(file).Zeros(32 - file.size()).U16(type).Zeros(2).Matrix(tx);
    // The cast stores a depth of -1 as 0xFFFF, the same two bytes a signed read turns back into
    // -1.
    return r.U16(recordFlags).U16(static_cast<std::uint16_t>(depth)).Zeros(4).U32(user);
}

// Versions from 0x0203 end with the octree word; withOctreeWord false leaves it to the caller.
Bytes OldFile(const std::vector<Bytes>& records, std::uint16_t version = 0x0207, bool withOctreeWord = true) {
    Bytes f = Header(version);
    // The record count is taken from the vector, so an empty vector builds a well-formed header
    // that announces no records. The result code test uses exactly that.
    f.U32(0).U16(static_cast<std::uint16_t>(records.size()));
    for (const Bytes& r : records) f.Append(r);
    // A zero octree word says that no octree chunk follows. Versions below 0x0203 have no such
    // word at all, so writing it there would leave two extra bytes behind the records.
    if (withOctreeWord && version >= 0x0203) f.U16(0);
    return f;
}

std::string ChildNames(const Lump* lump) {
    std::string names;
    // A lump without a name is shown as "-", so it still counts in the joined string and does not
    // pass a null pointer to the append.
    for (const Lump* child = lump->firstChild; child; child = child->nextSibling) names += child->name ? child->name : "-";
    return names;
}

// Scoped hook installation for the old format's models and lights.
struct OldFormatHooks {
    // The hooks are copied in the initialiser, before the body changes the global set through its
    // reference. In the other order the destructor would put the replaced hooks back. The call
    // list is static and shared between tests, so it is emptied here.
    OldFormatHooks() : saved(qv_Lump_GetHooks()) {
        calls().clear();
        qvLumpHooks& hooks = qv_Lump_GetHooks();
        // The lambdas capture nothing and therefore log to the static list. A name containing
        // "missing" answers null, which is how a test asks for a model that fails to load.
        hooks.modelLoad = [](const char* name, const QV::ContentContext*) -> QV::Model* {
            calls().push_back(std::string("model ") + name);
            return std::strstr(name, "missing") ? nullptr : qv_Model_Create(0, 0, nullptr, "m", 0);
        };
        // The log keeps the kind, the colour in decimal, and the range and outer angle cut down to
        // whole numbers. The fourth argument is not logged, so no test here checks it.
        hooks.lightCreate = [](int kind, std::uint32_t colour, float range, float, float outer) -> QV::LumpObject* {
            calls().push_back("light " + std::to_string(kind) + " " + std::to_string(colour) + " " + std::to_string(static_cast<int>(range)) +
                              " " + std::to_string(static_cast<int>(outer)));
            return new qv_lumptest::CountingObject();
        };
    }
    // Puts the whole hook set back, so a test that returns early through a failed ASSERT does not
    // leave its lambdas installed for the next one.
    ~OldFormatHooks() { qv_Lump_GetHooks() = saved; }
    static std::vector<std::string>& calls() {
        static std::vector<std::string> list;
        return list;
    }
    qvLumpHooks saved;
};

}  // namespace qv_lumpfile_test

using namespace qv_lumpfile_test;

TEST(LumpFileRead, NamesOfBothCurrentVersions) {
    // 0x0300: 16-byte names, all 16 characters may be used.
    Lump v3;
    Bytes file = Header(0x0300);
    // The full 16-character name leaves no room for a terminating zero in the file, so the loader
    // has to add one itself before the name can be compared as a C string.
    file.Text("ABCDEFGHIJKLMNOP").U8(0).U32(0).Matrix().Text("NULL").U32(1);
    // The child sits between the root's child count and the root's closing tag. Its three letters
    // are filled up to 16 bytes with 13 zeros, and it closes with its own zero tag.
    file.Text("kid").Zeros(13).U8(0).U32(0).Matrix().Text("NULL").U32(0).U32(0);
    file.U32(0);
    ASSERT_EQ(Load(v3, file), 0);
    EXPECT_STREQ(v3.name, "ABCDEFGHIJKLMNOP");
    EXPECT_EQ(ChildNames(&v3), "kid");

    // 0x0400: length, text, padding to four.
    const struct {
        std::string name;
        std::size_t padding;
    } names[] = {{"abcde", 3}, {"abcdefgh", 0}, {"", 0}};
    for (const auto& n : names) {
        // The lump starts with a name so that the empty case shows something: a name of length 0
        // has to remove the old one and leave a null pointer.
        Lump lump("old name");
        Bytes f = Header(0x0400).Append(Record(n.name, {}, 5, {}));
        // The sum goes through the layout in order: header 4, length 4, text, padding, end of
        // flags 1, user word 4, matrix 48, "NULL" 4, child count 4, closing tag 4. For "abcde"
        // that is 81 bytes.
        EXPECT_EQ(f.b.size(), 4 + 4 + n.name.size() + n.padding + 1 + 4 + 48 + 4 + 4 + 4) << n.name;
        ASSERT_EQ(Load(lump, f), 0) << n.name;
        EXPECT_EQ(lump.name ? std::string(lump.name) : std::string("(none)"), n.name.empty() ? "(none)" : n.name);
        EXPECT_EQ(lump.userWord, 5u);
    }
}

TEST(LumpFileRead, FlagBytesSetTheirFlagsAndMirroringFollowsTheMatrix) {
    Lump lump;
    // Flag bytes are numbers looked up one by one and not bit masks: 12 stands for WORLD_ABSOLUTE
    // and 1 for NO_RAY_CAST.
    ASSERT_EQ(Load(lump, Header(0x0400).Append(Record("a", {12, 1}, 0, {}))), 0);
    EXPECT_TRUE(lump.flags & Lump::WORLD_ABSOLUTE);
    EXPECT_TRUE(lump.flags & Lump::NO_RAY_CAST);
    EXPECT_FALSE(lump.flags & Lump::MIRRORED);

    Lump positive;
    // Byte 7 does not set MIRRORED by itself. It is accepted in the file, but the flag follows the
    // sign of the matrix determinant, which is +1 for this identity rotation.
    ASSERT_EQ(Load(positive, Header(0x0400).Append(Record("p", {7}, 0, {}))), 0);
    EXPECT_FALSE(positive.flags & Lump::MIRRORED) << "a positive determinant is not mirrored";

    Bytes mirrored = Header(0x0400);
    // The record is spelled out by hand because Record offers a translation but no way to pass xx.
    // With xx = -1 the determinant is -1, so the same byte 7 now ends in MIRRORED.
    mirrored.U32(1).Text("m").Zeros(3).U8(7).U8(0).U32(0).Matrix(0, 0, 0, -1).Text("NULL").U32(0).U32(0);
    Lump negative;
    ASSERT_EQ(Load(negative, mirrored), 0);
    EXPECT_TRUE(negative.flags & Lump::MIRRORED);
}

// The error names the byte and the object file, as the loader found it on disk, so that the one bad
// file among a car's many can be told.
TEST(LumpFileRead, RetiredAndInvalidFlagBytesAreFatalUnlessErrorsContinue) {
    struct Case {
        std::uint8_t flag;
        const char* text;
    };
    qv_File_Init();
    qv_files_test::TempFolder dir;
    for (const Case& c : {Case{3, "deprecated flags (byte 3) in object file '"},
                          Case{13, "Invalid lump flag (byte 13) in object file '"}}) {
        const std::string path = dir / "body.CNT";
        // The valid byte 1 comes first, so the error has to name the second byte and not merely
        // the first one it met. A real file is written because the text must carry the path it was
        // loaded from.
        qv_test::WriteBytes(path, Header(0x0400).Append(Record("a", {1, c.flag}, 0, {})).b);
        // The fatal error is raised in a child process, which keeps its effects out of this one.
        // The check after the load fails the child if no exception was thrown.
        QV_RUN_IN_CHILD({
            const QV::LumpContext context;
            try {
                Lump::LoadFromFile(path.c_str(), context);
                QV_CHILD_CHECK(false);
            } catch (const QV::FatalErrorException& error) {
                const std::string text = error.Text();
                QV_CHILD_CHECK(text.find(std::string(c.text) + path + "'") != std::string::npos) << text;
                QV_CHILD_CHECK(text.find("SOURCE\\COMMON\\DATA_MANAGEMENT\\qv_Lump") != std::string::npos);
            }
        });
        // Here the bad byte comes before the valid 1. NO_RAY_CAST can be set only if the loader
        // stepped over the bad byte and went on reading the flag list, and the result code is
        // still 0.
        QV_RUN_IN_CHILD({
            qv_SetContinueAfterError(true);
            Lump lump;
            QV_CHILD_CHECK(Load(lump, Header(0x0400).Append(Record("a", {c.flag, 1}, 0, {}))) == 0);
            QV_CHILD_CHECK((lump.flags & Lump::NO_RAY_CAST) != 0);
        });
    }
}

TEST(LumpFileRead, TaggedChunksAfterTheChildren) {
    Lump lump;
    Bytes tags;
    // Tag 0xFFFFFFFF carries a length and is skipped by it, here over six bytes. Tag 2 has no
    // payload, since tag 3 follows at once. Tag 3 holds the stored scalar, and tag 0 closes the
    // list. A wrong step at an earlier tag would spoil the 2.5.
    tags.U32(0xFFFFFFFFu).U32(6).Text("xxxxxx").U32(2).U32(3).F32(2.5f).U32(0);
    ASSERT_EQ(Load(lump, Header(0x0400).Append(Record("a", {}, 0, {}, tags))), 0);
    EXPECT_EQ(lump.storedScalar, 2.5f);

    // An octree chunk has no length: without the physics octree reader the file cannot be read on.
    Lump withOctree;
    EXPECT_EQ(Load(withOctree, Header(0x0400).Append(Record("a", {}, 0, {}, Bytes().U32(1).U32(0)))), 30);
}

// A stand-in octree reader: the chunk is a version word and a state word (0 good, 1 out of date, 2
// malformed); what was built anew is counted.
struct OctreeChunkHooks {
    // Saves the hook set before changing it and resets the build counter, which is static and
    // would otherwise carry over from an earlier use.
    OctreeChunkHooks() : saved(qv_Lump_GetHooks()) {
        builds() = 0;
        qvLumpHooks& hooks = qv_Lump_GetHooks();
        hooks.octreeRead = [](QV::ByteCursor& cursor, Lump*, int version, bool* stale) -> qvOctree* {
            std::uint32_t own = 0, state = 0;
            // A negative version stands for the current layout, where the chunk brings a version
            // word of its own ahead of the state. The old layout passes the file's version, so its
            // chunk starts with the state word directly.
            if (version < 0 && !cursor.ReadU32(&own)) return nullptr;
            if (!cursor.ReadU32(&state)) return nullptr;
            *stale = state == 1;
            // Null has two meanings for the loader, separated by the stale flag: out of date, so
            // build a new octree, or malformed, so give up on the file. A short chunk also returns
            // null and leaves the flag as the loader set it.
            return state == 0 ? Stored() : nullptr;
        };
        hooks.octreeBuildFromLump = [](Lump*) {
            ++builds();
            return Built();
        };
        // Releasing has to do nothing here, because the octree pointers are addresses inside a
        // static array and were never allocated.
        hooks.releaseOctree = [](Lump*) {};
    }
    ~OctreeChunkHooks() { qv_Lump_GetHooks() = saved; }
    // Stored and Built are two distinct addresses used as labels: the test compares them to see
    // where the lump's octree came from. They are never dereferenced.
    static qvOctree* Stored() { return reinterpret_cast<qvOctree*>(&Marks()[0]); }
    static qvOctree* Built() { return reinterpret_cast<qvOctree*>(&Marks()[1]); }
    static char* Marks() {
        static char marks[2];
        return marks;
    }
    static int& builds() {
        static int count = 0;
        return count;
    }
    qvLumpHooks saved;
};

TEST(LumpFileRead, AnOutOfDateOctreeIsBuiltAnewAndAMalformedOneFailsTheFile) {
    OctreeChunkHooks hooks;
    const struct {
        std::uint32_t state;
        int result;
        qvOctree* octree;
        int builds;
    } cases[] = {{0, 0, OctreeChunkHooks::Stored(), 0}, {1, 0, OctreeChunkHooks::Built(), 1}, {2, 30, nullptr, 0}};
    for (const auto& c : cases) {
        // Current layout: the chunk is a tag of the record, followed by more tags.
        OctreeChunkHooks::builds() = 0;
        Lump lump;
        // Tag 1 opens the octree chunk with its own version 5 and the state, and tag 3 follows
        // behind it. Reading 4.5 afterwards shows that the chunk was consumed to its last byte
        // even when it was out of date.
        const Bytes tags = Bytes().U32(1).U32(5).U32(c.state).U32(3).F32(4.5f).U32(0);
        EXPECT_EQ(Load(lump, Header(0x0400).Append(Record("a", {}, 0, {}, tags))), c.result) << c.state;
        EXPECT_EQ(OctreeChunkHooks::builds(), c.builds) << c.state;
        if (c.result == 0) {
            EXPECT_EQ(lump.octree, c.octree) << c.state;
            EXPECT_TRUE(lump.flags & Lump::HAS_OCTREE) << c.state;
            EXPECT_EQ(lump.storedScalar, 4.5f) << "the tags after the chunk are still read";
        }

        // Old layout: the chunk follows the records, then a trailer.
        OctreeChunkHooks::builds() = 0;
        Lump old("old");
        // The file is built without its closing octree word so that the next line can write a 1 in
        // that place, which announces a chunk.
        Bytes file = OldFile({OldRecord("root", "", 0, -1), OldRecord("A", "", 0, 0)}, 0x0207, false);
        // No version word precedes the state in this layout. The eight zeros are the trailer that
        // follows the chunk.
        file.U16(1).U32(c.state).Zeros(8);
        EXPECT_EQ(Load(old, file), c.result) << "old " << c.state;
        EXPECT_EQ(OctreeChunkHooks::builds(), c.builds) << "old " << c.state;
        if (c.result == 0) {
            EXPECT_EQ(old.octree, c.octree) << "old " << c.state;
        }
    }
}

TEST(LumpFileRead, FilesCutShortOrLyingEndTheReadWithoutReadingPastThem) {
    // Covers a name with and without padding, flag bytes, two children and a tag, so the cuts
    // below fall inside each kind of field.
    const Bytes good = Header(0x0400).Append(Record("root", {1}, 9, {Record("a", {}, 0, {}), Record("bb", {12}, 0, {})},
                                                     Bytes().U32(3).F32(1).U32(0)));
    Lump whole;
    ASSERT_EQ(Load(whole, good), 0);
    EXPECT_EQ(ChildNames(&whole), "abb");
    // The loop stops one short of the full size, since the complete file is the one length that
    // loads. A cut of 0 is included: an empty buffer has to give 30 as well.
    for (std::size_t cut = 0; cut < good.b.size(); ++cut) {
        // Each prefix in a block of its own, so a read past it would be caught by the sanitizers.
        std::vector<std::uint8_t> prefix(good.b.begin(), good.b.begin() + static_cast<std::ptrdiff_t>(cut));
        Lump lump;
        const QV::LumpContext context;
        const int result = lump.LoadFromMemory(prefix.data(), prefix.size(), "x.CNT", context);
        EXPECT_EQ(result, 30) << cut;
    }

    const struct {
        const char* what;
        Bytes file;
    } lies[] = {
        {"name of 256 bytes", Header(0x0400).U32(256).Zeros(300)},
        {"a billion children", Header(0x0400).U32(0).U8(0).U32(0).Matrix().Text("NULL").U32(1000000000).Zeros(200)},
        {"skip chunk longer than the file", Header(0x0400).Append(Record("a", {}, 0, {}, Bytes().U32(0xFFFFFFFFu).U32(1000).U32(0)))},
        {"a save type without reader", Header(0x0400).U32(0).U8(0).U32(0).Matrix().Text("SKIN").U32(0).U32(0)},
    };
    // These files are long enough for the header fields but claim something they do not hold. The
    // 256-byte name is refused although 300 bytes follow it, and the huge child count has to end
    // in the same code 30 when its records are not there.
    for (const auto& lie : lies) {
        Lump lump;
        EXPECT_EQ(Load(lump, lie.file), 30) << lie.what;
    }

    // Nesting deeper than the reader allows.
    Bytes deep;
    const int levels = 300;
    // Each record announces one child and is followed by that child, which nests them 300 deep.
    // The innermost one brings its own closing tag and the loop after it adds the other 300, so
    // the file is complete and the depth is the one thing left to refuse.
    for (int i = 0; i < levels; ++i) deep.U32(0).U8(0).U32(0).Matrix().Text("NULL").U32(1);
    deep.U32(0).U8(0).U32(0).Matrix().Text("NULL").U32(0).U32(0);
    for (int i = 0; i < levels; ++i) deep.U32(0);
    Lump deepLump;
    EXPECT_EQ(Load(deepLump, Header(0x0400).Append(deep)), 30);
}

TEST(LumpFileWrite, TheRoundTripKeepsTheHierarchyAndLeavesNoSaveChildrenOut) {
    qv_File_Init();
    qv_files_test::TempFolder dir;
    Lump root("root");
    root.userWord = 11;
    root.flags |= Lump::NO_RAY_CAST;
    // A NaN is not equal to zero, so its tag has to be written. It also has to come back as a NaN,
    // which the test below asks with isnan because a NaN does not compare equal to itself.
    root.storedScalar = std::nanf("");
    Lump* a = new Lump("child A");
    qvM34 turned;
    qv_M34_SetIdentity(&turned);
    turned.m[0][0] = -1;  // a mirrored matrix keeps MIRRORED through the file
    turned.m[3][1] = 4;
    a->SetMatrix(turned);
    a->flags |= Lump::WORLD_ABSOLUTE;
    // Has to come after SetMatrix, since the flag is worked out from the matrix. The root's matrix
    // stays the identity, so attaching the lump later does not change the answer.
    a->UpdateMirrored();
    a->userWord = 22;
    a->storedScalar = 1.5f;
    QV::Spline* spline = qv_Spline_Create();
    qv_Spline_AddKnot(spline, {0, 0, 0});
    qv_Spline_AddKnot(spline, {2, 0, 0});
    a->SetObject(spline);
    // The lump took its own reference in SetObject, so the creator's is given back and the spline
    // now lives as long as the lump does.
    spline->Release();
    Lump* hidden = new Lump("hidden");
    hidden->flags |= Lump::NO_SAVE;
    Lump* b = new Lump("B");
    root.AppendChild(a);
    root.AppendChild(hidden);
    root.AppendChild(b);

    qv_test::MemoryLumpWriter record;
    // The sum is the same record layout without a file header: "B" takes four bytes with its
    // padding, and the total is 73. An extra tag 3 would add eight bytes.
    b->WriteRecord(record);
    EXPECT_EQ(record.bytes.size(), 4 + 4 + 1 + 4 + 48 + 4 + 4 + 4u) << "no tag 3 for a zero value";

    const std::string path = dir / "scene";
    // SaveFile adds the extension ".CNT" itself, which is why the path is given without it and the
    // load below appends it.
    ASSERT_EQ(root.SaveFile(path.c_str(), 0, 0), 0);
    const QV::LumpContext context;
    Lump* loaded = Lump::LoadFromFile((path + ".CNT").c_str(), context);
    ASSERT_NE(loaded, nullptr);
    EXPECT_STREQ(loaded->name, "root");
    EXPECT_EQ(ChildNames(loaded), "child AB");
    EXPECT_EQ(loaded->userWord, 11u);
    EXPECT_TRUE(loaded->flags & Lump::NO_RAY_CAST);
    EXPECT_TRUE(std::isnan(loaded->storedScalar));
    const Lump* la = loaded->firstChild;
    EXPECT_EQ(la->userWord, 22u);
    EXPECT_EQ(la->storedScalar, 1.5f);
    EXPECT_TRUE(la->flags & Lump::WORLD_ABSOLUTE);
    EXPECT_TRUE(la->flags & Lump::MIRRORED);
    // The tolerance is zero because floats are stored as they are: the matrix has to survive the
    // file without rounding.
    EXPECT_TRUE(QvMatrixNear(la->localMatrix, turned, 0.0f));
    ASSERT_NE(la->object, nullptr);
    ASSERT_NE(la->object->AsSpline(), nullptr);
    // Two knots make one segment, so the spline's own data came through and not just its type.
    EXPECT_EQ(la->object->AsSpline()->segment_count, 1);
    // The next sibling of the first child is B, since the hidden lump was left out. No tag 3 was
    // written for it, so its value has to be the default 0.
    EXPECT_EQ(la->nextSibling->storedScalar, 0.0f);
    // LoadFromFile hands a new lump to the caller, and deleting it takes the children along.
    delete loaded;
}

TEST(LumpFileRead, ResultCodes) {
    qv_File_Init();
    qv_files_test::TempFolder dir;
    const QV::LumpContext context;
    Lump lump;
    // A path of 256 characters gives the same code as a file that does not exist.
    EXPECT_EQ(lump.LoadFile(std::string(256, 'a').c_str(), context), 57);
    EXPECT_EQ(lump.LoadFile((dir / "absent.CNT").c_str(), context), 57);
    qv_files_test::WriteBytes(dir / "empty.CNT", "");
    EXPECT_EQ(lump.LoadFile((dir / "empty.CNT").c_str(), context), 30);
    // The first two bytes read as 0x2346, one above the magic number 0x2345. The version behind it
    // is valid, so code 15 is about the magic alone, while the empty file before it fails with 30.
    qv_files_test::WriteBytes(dir / "magic.CNT", std::string("\x46\x23\x00\x04", 4));
    EXPECT_EQ(lump.LoadFile((dir / "magic.CNT").c_str(), context), 15);
    // Code 20 is for a file that could not be created, here because the folder does not exist.
    EXPECT_EQ(lump.SaveFile((dir / "no such folder/x").c_str(), 0, 0), 20);
    EXPECT_EQ(Load(lump, OldFile({})), 30) << "an old file without records";

    // A failed load through LoadFromFile destroys what it made.
    qv_lumptest::RecordingListener listener;
    qv_lumptest::ScopedListener scope(&listener);
    // Nine bytes: the header, a name length of 0 and the end of the flags. The file breaks off
    // where the user word should begin, after the lump has already been made.
    qv_files_test::WriteBytes(dir / "cut.CNT", std::string("\x45\x23\x00\x04\x00\x00\x00\x00\x00", 9));
    EXPECT_EQ(Lump::LoadFromFile((dir / "cut.CNT").c_str(), context), nullptr);
    // The listener hears both ends of the lump's life, so the half-read lump was destroyed and not
    // leaked. The lump has no name, hence the dash.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"created -", "destroyed -"}));
}

// The post-parse hook sees what followed the magic number, as the asynchronous load hands it, and only
// for a file that was read.
TEST(LumpFileRead, PostParseHookGetsTheBytesAfterTheMagicOfAReadFile) {
    qv_File_Init();
    qv_files_test::TempFolder dir;
    Lump root("root");
    root.AppendChild(new Lump("child"));
    ASSERT_EQ(root.SaveFile((dir / "scene").c_str(), 0, 0), 0);
    const std::string file = qv_files_test::ReadBytes(dir / "scene.CNT");
    ASSERT_GT(file.size(), 2u);
    // The hook lambda captures nothing, so its results go to statics. They are reset before use
    // because statics keep their values if the test is run repeatedly in one process.
    static std::string seen;
    static int calls = 0;
    seen.clear();
    calls = 0;
    QV::LumpContext context;
    context.lumpPostParse = [](Lump*, std::uint32_t length, const void* data) {
        ++calls;
        seen.assign(static_cast<const char*>(data), length);
    };
    Lump loaded;
    ASSERT_EQ(loaded.LoadFile((dir / "scene.CNT").c_str(), context), 0);
    EXPECT_EQ(calls, 1);
    // The first two bytes are the magic number, so what the hook receives begins with the version
    // word and runs to the end of the file.
    EXPECT_EQ(seen, file.substr(2));
    qv_files_test::WriteBytes(dir / "cut.CNT", std::string("\x45\x23\x00\x04\x00\x00\x00\x00\x00", 9));
    Lump cut;
    EXPECT_EQ(cut.LoadFile((dir / "cut.CNT").c_str(), context), 30);
    EXPECT_EQ(calls, 1) << "a file that could not be read is not handed on";
}

TEST(LumpFileOldFormat, DepthsNestRecordsAndSkippedRecordsCountAsDepthZero) {
    OldFormatHooks hooks;
    // A record of depth n hangs below the latest record of depth n - 1, and the first record
    // stands for the lump being loaded. So A and C are children of the root and B is a child of A.
    Lump root("loaded");
    // T has a type that is skipped, and its depth of 7 is ignored and counted as 0, so D with
    // depth 1 lands below it. E sets record flag 1 and the user word 77.
    const Bytes file = OldFile({OldRecord("root", "", 0, -1), OldRecord("A", "", 0, 0, 1), OldRecord("B", "", 0, 1, 2),
                                OldRecord("C", "", 0, 0), OldRecord("T", "", 93, 7), OldRecord("D", "", 0, 1),
                                OldRecord("E", "", 0, 0, 0, 1, 77)});
    static std::vector<std::string> texts;
    texts.clear();
    // The progress callback is global, so the former one is kept and put back right after the
    // load. The callback adds its text to a static vector because it captures nothing.
    const qvProgressTextCallback previous = qv_Progress_SetTextCallback([](const char* text) { texts.push_back(text); });
    ASSERT_EQ(Load(root, file), 0);
    qv_Progress_SetTextCallback(previous);
    EXPECT_EQ(texts, (std::vector<std::string>{"Loading objects..."}));
    EXPECT_STREQ(root.name, "loaded") << "the root keeps its own name";
    EXPECT_EQ(ChildNames(&root), "ACTE");
    EXPECT_EQ(ChildNames(root.firstChild), "B");
    EXPECT_EQ(ChildNames(root.firstChild->nextSibling->nextSibling), "D") << "D (depth 1) hangs below the skipped record";
    const Lump* e = root.GetChild(3);
    // Record flag 1 of the old layout becomes NO_RAY_CAST.
    EXPECT_TRUE(e->flags & Lump::NO_RAY_CAST);
    EXPECT_EQ(e->userWord, 77u);
    EXPECT_EQ(root.firstChild->localMatrix.m[3][0], 1.0f);
}

TEST(LumpFileOldFormat, ModelsLightsAndOtherTypes) {
    OldFormatHooks hooks;
    Lump root("loaded");
    Bytes light = OldRecord("L", "", 17, 0);
    // A light record is longer than the others: its parameters follow the fixed 128 bytes, so a
    // reader that did not take them would read the next record from the wrong place.
    light.U32(0).U32(0x00FF8040).F32(25).F32(10).F32(200);
    const Bytes file = OldFile({OldRecord("root", "", 0, -1), OldRecord("M", "wheel.mdl", 1, 0), light, OldRecord("X", "", 50, 0)});
    // The path is passed with a folder because a model's file name is looked up beside the object
    // file: "wheel.mdl" is asked for as "C:\Game\Levels\wheel.mdl". The light's outer angle of 200
    // reaches the hook as 179.
    ASSERT_EQ(Load(root, file, "C:\\Game\\Levels\\old.CNT"), 0);
    EXPECT_EQ(OldFormatHooks::calls(),
              (std::vector<std::string>{"model C:\\Game\\Levels\\wheel.mdl", "light 1 " + std::to_string(0x00FF8040) + " 25 179"}));
    ASSERT_NE(root.firstChild->object, nullptr);
    EXPECT_NE(root.firstChild->object->GetModel(), nullptr);
    EXPECT_NE(root.GetChild(1)->object, nullptr);
    EXPECT_FALSE(root.GetChild(2)->flags & Lump::ACTIVE) << "an unknown type leaves the lump inactive";
}

// A failed model does not turn into an error code. The read ends with result 0 and the root is
// left without children, so a caller cannot tell this from the code alone.
TEST(LumpFileOldFormat, AModelThatCannotBeLoadedEndsTheReadAndTakesItsLumpsAlong) {
    OldFormatHooks hooks;
    Lump root("loaded");
    qv_lumptest::RecordingListener listener;
    qv_lumptest::ScopedListener scope(&listener);
    static int ends = 0;
    ends = 0;
    const qvProgressEndCallback previous = qv_Progress_SetEndCallback([] { ++ends; });
    // A is complete when M fails, and Z comes after the failure. A has to be destroyed again
    // although nothing was wrong with it, and Z must not be made at all.
    const Bytes file = OldFile({OldRecord("root", "", 0, -1), OldRecord("A", "", 0, 0), OldRecord("M", "missing.mdl", 1, 0),
                                OldRecord("Z", "", 0, 0)});
    EXPECT_EQ(Load(root, file), 0);
    qv_Progress_SetEndCallback(previous);
    EXPECT_EQ(ends, 1) << "the progress section was closed";
    EXPECT_EQ(root.firstChild, nullptr);
    // The newest lump goes first. The root is missing from the list because it was constructed
    // before the listener was installed.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"created A", "created M", "destroyed M", "destroyed A"}));

    // Octrees follow the records from version 0x0203; without the physics reader the file fails.
    Lump other("o");
    // Built without the octree word so that a 1 can follow, which announces a chunk. The second
    // file keeps the zero word and loads, which shows that the version 0x0208 is not the reason
    // for the failure.
    Bytes withOctree = OldFile({OldRecord("root", "", 0, -1)}, 0x0208, false);
    withOctree.U16(1).Zeros(16);
    EXPECT_EQ(Load(other, withOctree), 30);
    const Bytes withoutOctree = OldFile({OldRecord("root", "", 0, -1)}, 0x0208);
    EXPECT_EQ(Load(other, withoutOctree), 0);
}

// Lumps that draw forms and shapes: polyhedron meshes, boxes and their placements, shapes, capsule and
// half-space placements, unknown kinds.
namespace qv_formlumps_test {

using QV::Lump;

// Forms are counted, so the deleter gives a reference back and does not delete. A form also held
// by a shape therefore survives the end of the pointer.
struct FormReleaser {
    void operator()(qvForm* form) const {
        if (form) form->Release();
    }
};
using FormPtr = std::unique_ptr<qvForm, FormReleaser>;

FormPtr CubeHull(int kind, float rounding = 0.0f) {
    FormPtr form(qv_Form_New(kind, 8, 0, 0));
    // The three low bits of the index choose the coordinates of a corner: i = 5 is binary 101 and
    // gives (1, 0, 1). Counting from 0 to 7 covers all eight corners of the unit cube.
    for (int i = 0; i < 8; ++i) form->poly.points[i] = {(i & 1) ? 1.0f : 0.0f, (i & 2) ? 1.0f : 0.0f, (i & 4) ? 1.0f : 0.0f};
    form->poly.rounding = rounding;
    // Runs after the points and the rounding are in place, since the faces and planes that the
    // lump routines draw are derived from the hull's data.
    EXPECT_EQ(qv_Form_UpdateDerived(form.get()), 0);
    return form;
}

// Answers null for a null lump and for one without an object, so a failed creation shows up as a
// failed check and not as a crash.
QV::Model* ModelOf(const Lump* lump) { return lump && lump->object ? lump->object->GetModel() : nullptr; }

TEST(FormLumps, PolyhedraBecomeMeshesOfTheirFacesAndBoxesCarryTheirPlacement) {
    FormPtr cube = CubeHull(QV_FORM_POLYHEDRON);
    std::unique_ptr<Lump> mesh(qv_Lump_CreateFromForm(cube.get()));
    ASSERT_NE(mesh, nullptr);
    EXPECT_STREQ(mesh->name, "Polyhedron");
    QV::Model* model = ModelOf(mesh.get());
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(qv_Model_GetFaceCount(model), 12) << "six square faces, two triangles each";
    EXPECT_EQ(model->boundMax.x, 1.0f);

    // A rounded hull is pushed out by its rounding.
    FormPtr rounded = CubeHull(QV_FORM_ROUNDED_POLYHEDRON, 0.25f);
    std::unique_ptr<Lump> roundMesh(qv_Lump_CreateFromForm(rounded.get()));
    ASSERT_NE(roundMesh, nullptr);
    // The cube ends at 1 and the rounding adds 0.25 on each side, so the bounds run from -0.25 to
    // 1.25. The tolerance is wide enough for the padding of about 0.001 that finalising puts on a
    // model's bounds.
    EXPECT_NEAR(ModelOf(roundMesh.get())->boundMax.y, 1.25f, 2e-3f);
    EXPECT_NEAR(ModelOf(roundMesh.get())->boundMin.z, -0.25f, 2e-3f);
    EXPECT_GT(qv_Model_GetFaceCount(ModelOf(roundMesh.get())), 12) << "strips along the edges";

    qvFormPoly empty = cube->poly;
    // Only the copy loses its planes; the cube itself is left as it was. Without planes there are
    // no faces to draw, and the answer is null and not an empty lump.
    empty.num_planes = 0;
    EXPECT_EQ(qv_Lump_CreatePolyhedron(empty, 0.0f), nullptr);

    // A Cuboid's box is carried by its matrix; the lump stays at the identity.
    FormPtr cuboid(qv_Form_New(QV_FORM_CUBOID));
    cuboid->cuboid.local_box = {{0, 0, 0}, {1, 2, 3}};
    qv_M34_SetIdentity(&cuboid->cuboid.matrix);
    cuboid->cuboid.matrix.m[3][0] = 10.0f;
    std::unique_ptr<Lump> box(qv_Lump_CreateFromForm(cuboid.get()));
    ASSERT_NE(box, nullptr);
    EXPECT_STREQ(box->name, "box");
    // The local box starts at x = 0 and the form's matrix moves it by 10. The bounds show 10 while
    // the lump's own matrix shows 0, so the placement went into the model's vertices and is not
    // applied twice.
    EXPECT_NEAR(ModelOf(box.get())->boundMin.x, 10.0f, 1e-5f);
    EXPECT_EQ(box->localMatrix.m[3][0], 0.0f);

    FormPtr wire = CubeHull(QV_FORM_POLYHEDRON);
    // The type is changed after the hull was completed, so the data is that of a drawable cube and
    // the type alone decides that nothing is made.
    wire->type = QV_FORM_WIREFRAME;
    EXPECT_EQ(qv_Lump_CreateFromForm(wire.get()), nullptr);

    // A shape: the wire frame is not drawn, the box is.
    qvShape* shape = qv_Shape_Create(QV_FORM_NULL);
    FormPtr aligned(qv_Form_CreateBoxFromBounds({{0, 0, 0}, {1, 1, 1}}));
    shape->AppendForm(wire.get());
    shape->AppendForm(aligned.get());
    std::unique_ptr<Lump> drawn(qv_Lump_CreateFromShape(shape));
    EXPECT_STREQ(drawn->name, "shape");
    ASSERT_NE(drawn->firstChild, nullptr);
    EXPECT_STREQ(drawn->firstChild->name, "box");
    // The shape holds two forms, but the wire frame gives no lump and is passed over, so the box
    // is the one and only child.
    EXPECT_EQ(drawn->firstChild->nextSibling, nullptr);
    shape->Release();
}

TEST(FormLumps, CapsuleAndHalfSpacePlacements) {
    qvFormTicTac tictac{};
    // With both ends equal the axis has no direction to normalise. The routine has to fall back to
    // an unrotated placement at the end point and a length of 0.
    tictac.end0 = tictac.end1 = {1, 2, 3};
    qvM34 placement;
    // Starts at a value no capsule can have, so the zero checked below must have been written by
    // the call.
    float length = -1.0f;
    qv_Form_CapsulePlacement(tictac, &placement, &length);
    EXPECT_EQ(length, 0.0f);
    EXPECT_EQ(placement.m[0][0], 1.0f);
    EXPECT_EQ(placement.m[1][1], 1.0f);
    EXPECT_EQ(placement.m[3][2], 3.0f);
    // The ends now differ by 4 along Z. That is the length, and the axis direction (0, 0, 1)
    // becomes row X of the placement, so m[0][2] is 1.
    tictac.end1 = {1, 2, 7};
    qv_Form_CapsulePlacement(tictac, &placement, &length);
    EXPECT_EQ(length, 4.0f);
    EXPECT_EQ(placement.m[0][2], 1.0f) << "row X along the axis";

    FormPtr half(qv_Form_New(QV_FORM_HALF_SPACE));
    // The plane holds a unit normal and its distance from the origin along it. The placement sits
    // at normal times distance, (0, 0, 2), with its Z row pointing against the normal.
    half->half.plane = {{0, 0, 1}, 2.0f};
    qvV3 up;
    ASSERT_TRUE(qv_Form_HalfSpacePlacement(*half, &placement, &up));
    // For a normal along Z the hint (n.y, -n.x, 0) would be the zero vector, which cannot serve as
    // an up direction, so +Y is used here.
    EXPECT_EQ(up.y, 1.0f);
    EXPECT_EQ(placement.m[3][2], 2.0f);
    EXPECT_NEAR(placement.m[2][2], -1.0f, 1e-6f) << "facing -n";
    half->half.plane = {{1, 0, 0}, -1.0f};
    ASSERT_TRUE(qv_Form_HalfSpacePlacement(*half, &placement, &up));
    // With n = (1, 0, 0) the hint works out as (0, -1, 0). The distance of -1 puts the placement
    // at x = -1, on the far side of the origin.
    EXPECT_EQ(up.y, -1.0f) << "the horizontal hint (n.y, -n.x, 0)";
    EXPECT_EQ(placement.m[3][0], -1.0f);
}

// Measures the vertices themselves. The bounds stored in a model are padded by finalising and
// could not be compared to within 1e-5.
qvBox ModelVertexBounds(const Lump* lump) { return qv_modeltest::VertexBounds(ModelOf(lump)); }

TEST(FormLumps, SpheresCapsulesAndHalfSpacesAreDrawnWhereTheFormIs) {
    FormPtr sphere(qv_Form_New(QV_FORM_SPHERE));
    sphere->sphere.centre = {1, 2, 3};
    sphere->sphere.radius = 2.0f;
    std::unique_ptr<Lump> ball(qv_Lump_CreateFromForm(sphere.get()));
    ASSERT_NE(ModelOf(ball.get()), nullptr);
    EXPECT_STREQ(ball->name, "sphere");
    EXPECT_EQ(qv_Model_GetFaceCount(ModelOf(ball.get())), 200) << "subdivision level 4";
    qvBox box = ModelVertexBounds(ball.get());
    // The centre is at y = 2 and the radius is 2, so the poles are at 0 and 4. Y is compared
    // because vertices lie exactly on the poles, while the extent in X or Z depends on how the
    // sphere is divided.
    EXPECT_NEAR(box.min.y, 0.0f, 1e-5f) << "the poles lie on the Y axis";
    EXPECT_NEAR(box.max.y, 4.0f, 1e-5f);
    // Checks the distance of each vertex from the centre, which also catches a ball that has the
    // right height but is squeezed or placed wrongly sideways.
    for (const QV::ModelAppVertex& v : ModelOf(ball.get())->appData->vertices) {
        const qvV3 d = {v.position.x - 1.0f, v.position.y - 2.0f, v.position.z - 3.0f};
        EXPECT_NEAR(std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z), 2.0f, 1e-5f);
    }
    EXPECT_EQ(ball->localMatrix.m[3][0], 0.0f) << "the placement is in the vertices";

    // A capsule along +Z from (1, 2, 3), and one of length 0 drawn at end0.
    FormPtr tictac(qv_Form_New(QV_FORM_TICTAC));
    tictac->tictac.radius = 0.5f;
    tictac->tictac.end0 = {1, 2, 3};
    tictac->tictac.end1 = {1, 2, 7};
    std::unique_ptr<Lump> capsule(qv_Lump_CreateFromForm(tictac.get()));
    ASSERT_NE(ModelOf(capsule.get()), nullptr);
    EXPECT_STREQ(capsule->name, "Tic Tac");
    box = ModelVertexBounds(capsule.get());
    // The caps reach one radius past the ends: 3 - 0.5 = 2.5 and 7 + 0.5 = 7.5 along the axis, and
    // 1 + 0.5 = 1.5 across it.
    EXPECT_NEAR(box.min.z, 2.5f, 1e-5f);
    EXPECT_NEAR(box.max.z, 7.5f, 1e-5f);
    EXPECT_NEAR(box.max.x, 1.5f, 1e-5f);
    // Equal ends leave just the two caps, a ball of radius 0.5 round (1, 2, 3): x from 0.5 to 1.5
    // and z up to 3.5. The form is reused, so its radius stays the same.
    tictac->tictac.end1 = tictac->tictac.end0;
    std::unique_ptr<Lump> point(qv_Lump_CreateFromForm(tictac.get()));
    box = ModelVertexBounds(point.get());
    EXPECT_NEAR(box.min.x, 0.5f, 1e-5f);
    EXPECT_NEAR(box.max.x, 1.5f, 1e-5f);
    EXPECT_NEAR(box.max.z, 3.5f, 1e-5f);

    // The half-space card lies in the plane z = 2 and faces +Z.
    FormPtr half(qv_Form_New(QV_FORM_HALF_SPACE));
    half->half.plane = {{0, 0, 1}, 2.0f};
    std::unique_ptr<Lump> plane(qv_Lump_CreateFromForm(half.get()));
    ASSERT_NE(ModelOf(plane.get()), nullptr);
    EXPECT_STREQ(plane->name, "half_space");
    box = ModelVertexBounds(plane.get());
    // Equal minimum and maximum in Z show that the card is flat and lies in the plane. It stands
    // in for an unlimited surface, so its extent, 2.5 in +X, is a drawing size and not a property
    // of the form.
    EXPECT_NEAR(box.min.z, 2.0f, 1e-5f);
    EXPECT_NEAR(box.max.z, 2.0f, 1e-5f);
    EXPECT_NEAR(box.max.x, 2.5f, 1e-5f);
    qvPlane facing;
    // The plane of the first face shows which way the card is wound. The placement's Z row faces
    // against the normal, but the drawn side has to face along it.
    qv_Model_GetFacePlane(ModelOf(plane.get()), 0, &facing, nullptr);
    EXPECT_NEAR(facing.n.z, 1.0f, 1e-5f);

    // A shape of a wire frame and a sphere: one child, the sphere.
    FormPtr wire = CubeHull(QV_FORM_POLYHEDRON);
    wire->type = QV_FORM_WIREFRAME;
    qvShape* shape = qv_Shape_Create(QV_FORM_NULL);
    shape->AppendForm(wire.get());
    shape->AppendForm(sphere.get());
    std::unique_ptr<Lump> drawn(qv_Lump_CreateFromShape(shape));
    ASSERT_NE(drawn->firstChild, nullptr);
    EXPECT_STREQ(drawn->firstChild->name, "sphere");
    EXPECT_EQ(drawn->firstChild->nextSibling, nullptr);
    shape->Release();
}

TEST(FormLumps, AnUnknownKindIsFatal) {
    // The unknown kind is expected to end in a fatal error, so the call runs in a child process,
    // which reports failure if the call returns.
    QV_RUN_IN_CHILD({
        qvForm odd;
        odd.type = 12;
        try {
            qv_Lump_CreateFromForm(&odd);
            QV_CHILD_CHECK(false);
        } catch (const QV::FatalErrorException& error) {
            QV_CHILD_CHECK(std::string(error.Text()).find("Unknown shape") != std::string::npos);
        }
    });
}

}  // namespace qv_formlumps_test

// Gathering models, materials and images under a lump (each once, with a reference), the filter's three
// answers, and material replacement that moves references on models and on the lumps' own materials.
namespace qv_lumpgather_test {

using QV::Lump;

// A model whose one part draws with the material.
QV::Model* PartModel(const char* name, QV::Material* material) {
    QV::Model* model = qv_Model_Create(0, 0, nullptr, name, 0);
    // The geometry is put together by hand, with the link back to its model, so that the test
    // decides exactly which material the one part draws with.
    model->geometry = new QV::ModelGeometry();
    model->geometry->model = model;
    model->geometry->parts.resize(1);
    model->geometry->parts[0].material = material;
    // The part stores a plain pointer, so the reference it stands for has to be added by hand. The
    // model gives it back when it is destroyed; without this line that would take away a reference
    // belonging to someone else.
    material->AddRef();
    return model;
}

Lump* Child(Lump* parent, const char* name, QV::Model* model) {
    Lump* child = new Lump(name);
    parent->AppendChild(child);
    if (model) {
        // SetObject adds the lump's reference and the next line drops the creator's, which leaves
        // the lump as the model's owner. A null model makes a lump without an object.
        child->SetObject(model);
        model->Release();
    }
    return child;
}

// Skips lumps by their name's first letter: 's' the subtree, 'l' the lump alone.
int ByName(Lump* lump, void*) {
    if (!lump->name) return kQvGatherTake;
    // The answer decides two things: whether this lump counts and whether the walk goes below it.
    // Skipping the lump alone still visits its children, so "under-lone" is reached and
    // "under-sub" is not.
    if (lump->name[0] == 's') return kQvGatherSkipSubtree;
    if (lump->name[0] == 'l') return kQvGatherSkipLump;
    return kQvGatherTake;
}

}  // namespace qv_lumpgather_test

using namespace qv_lumpgather_test;

TEST(LumpGather, SharedMaterialsAndImagesAreGatheredOnceWithAReference) {
    auto* imageA = new QV::Graphics::GpuResource();
    auto* imageB = new QV::Graphics::GpuResource();
    auto* steel = new QV::Material("steel");
    steel->SetTexture(1, imageA);
    steel->SetTexture(2, imageB);
    {
        // The inner block destroys the root, its lumps and their models before the material and
        // images are released at the end, so those last releases drop the creator's references
        // after the others are gone.
        Lump root("root");
        Child(&root, "a", PartModel("a", steel));
        Child(&root, "b", PartModel("b", steel));
        std::vector<QV::Graphics::GpuResource*> images;
        // Both models draw with the same material, so each image is met twice and listed once. The
        // order is that of the texture slots, 1 before 2.
        EXPECT_EQ(qv_Lump_GatherImages(images, &root, true, nullptr, nullptr), 2);
        EXPECT_EQ(images, (std::vector<QV::Graphics::GpuResource*>{imageA, imageB}));
        // The count is read while the gathered list still holds its reference. Releasing the list
        // takes exactly that one away and empties the vector, so it can be filled again.
        const int held = imageA->GetRefCount();
        qv_Gather_Release(images);
        EXPECT_EQ(imageA->GetRefCount(), held - 1);
        EXPECT_TRUE(images.empty());

        std::vector<QV::Material*> materials;
        EXPECT_EQ(qv_Lump_GatherMaterials(materials, &root, true, nullptr, nullptr), 1);
        EXPECT_EQ(materials[0], steel);
        qv_Gather_Release(materials);

        std::set<QV::Graphics::GpuResource*> set;
        EXPECT_EQ(qv_Material_GatherImageSet(steel, set), 2);

        // Each distinct image once, until an answer is not zero.
        std::vector<QV::Graphics::GpuResource*> visited;
        const auto visit = [](QV::Graphics::GpuResource* image, void* user) {
            static_cast<std::vector<QV::Graphics::GpuResource*>*>(user)->push_back(image);
            return 0;
        };
        EXPECT_EQ(Lump::ForEachImage(&root, visit, &visited), 0);
        EXPECT_EQ(visited, (std::vector<QV::Graphics::GpuResource*>{imageA, imageB}));
        const auto stop = [](QV::Graphics::GpuResource*, void*) { return 7; };
        // The first answer other than zero ends the walk and becomes the result, here 7 from the
        // first image. A null root visits nothing and gives 0.
        EXPECT_EQ(Lump::ForEachImage(&root, stop, nullptr), 7);
        EXPECT_EQ(Lump::ForEachImage(nullptr, stop, nullptr), 0);
    }
    steel->Release();
    imageA->Release();
    imageB->Release();
}

TEST(LumpGather, TheFilterSkipsALumpOrItsWholeSubtree) {
    auto* metal = new QV::Material("metal");
    {
        Lump root("root");
        Lump* lone = Child(&root, "lone", PartModel("lone", metal));
        Child(lone, "under-lone", PartModel("under-lone", metal));
        Lump* sub = Child(&root, "sub", PartModel("sub", metal));
        Child(sub, "under-sub", PartModel("under-sub", metal));
        std::vector<QV::Model*> models;
        // Four models hang below the root. "lone" drops out alone and "sub" takes "under-sub" with
        // it, so one is left. The root passes the filter but carries no model.
        EXPECT_EQ(qv_Lump_GatherModels(models, &root, true, ByName, nullptr), 1);
        EXPECT_STREQ(models[0]->name, "under-lone") << "1 skips only the lump, 2 the whole subtree";
        qv_Gather_Release(models);
        // The same vector is filled again, which works because the release before it also emptied
        // it.
        EXPECT_EQ(qv_Lump_GatherModels(models, &root, true, nullptr, nullptr), 4);
        qv_Gather_Release(models);
        EXPECT_EQ(qv_Lump_GatherModels(models, lone, false, nullptr, nullptr), 1) << "without recursion, the root's own";
        qv_Gather_Release(models);
    }
    metal->Release();
}

TEST(LumpGather, ReplacingWithOwnMaterialsMovesEveryReference) {
    auto* a = new QV::Material("A");
    auto* b = new QV::Material("B");
    {
        Lump root("root");
        Lump* child = Child(&root, "car", PartModel("car", a));
        child->SetMaterial(a);
        // Taken after the set-up, when the material is held three times: by its creator, by the
        // model's part and by the lump itself. The last two are the ones that have to move.
        const int aBefore = a->GetRefCount();
        const int bBefore = b->GetRefCount();
        // The two lists are paired by position, so the first old material is replaced by the first
        // new one. Both places change, which moves two references from A to B.
        qv_Lump_ReplaceMaterialsWithOwn(&root, {a}, {b});
        EXPECT_EQ(child->GetMaterial(), b);
        EXPECT_EQ(child->GetObject()->GetModel()->geometry->parts[0].material, b);
        EXPECT_EQ(a->GetRefCount(), aBefore - 2);
        EXPECT_EQ(b->GetRefCount(), bBefore + 2);

        // Without the own materials only the models change.
        qv_Lump_ReplaceMaterials({b}, &root, {a});
        EXPECT_EQ(child->GetObject()->GetModel()->geometry->parts[0].material, a);
        EXPECT_EQ(child->GetMaterial(), b);
    }
    a->Release();
    b->Release();
}

TEST(LumpGather, EntriesSetsAndTheLumpsOwnMaterialsOverTheWholeWalk) {
    auto* image = new QV::Graphics::GpuResource();
    auto* paint = new QV::Material("paint");
    auto* glass = new QV::Material("glass");
    paint->SetTexture(0, image);
    {
        Lump root("root");
        // The root has a material of its own but no model, so routines that look at model parts do
        // not find glass here, while those that look at the lumps do.
        root.SetMaterial(glass);
        Lump* body = Child(&root, "body", PartModel("body", paint));
        QV::Model* bodyModel = body->GetObject()->GetModel();
        Lump* sub = Child(&root, "sub", PartModel("sub", glass));

        std::vector<QV::ModelPart*> entries;
        // An entry is the model's part itself and not its material, so the pointer has to be the
        // address inside the body's geometry. The filter drops "sub", which leaves one.
        EXPECT_EQ(qv_Lump_GatherMaterialEntries(entries, &root, true, ByName, nullptr), 1);
        EXPECT_EQ(entries[0], &bodyModel->geometry->parts[0]);
        // The vector still holds the body's entry from the call before. It is recognised and not
        // added again, so the total is two and not three.
        EXPECT_EQ(qv_Lump_GatherMaterialEntryList(entries, &root, true, nullptr, nullptr), 2) << "each entry once";
        const int paintHeld = paint->GetRefCount();
        entries.clear();  // entries carry no reference
        EXPECT_EQ(paint->GetRefCount(), paintHeld);

        // The part materials first, then the lumps' own; the image set reaches through every material.
        std::vector<QV::Material*> materials;
        // Glass is used twice, by the part of "sub" and by the root itself, and is listed once.
        // Paint comes first although the root is the first lump of the walk, because the parts are
        // gone through before the lumps' own materials.
        EXPECT_EQ(qv_Lump_GatherPartMaterials(&root, materials), 2);
        EXPECT_EQ(materials, (std::vector<QV::Material*>{paint, glass}));
        qv_Gather_Release(materials);
        std::set<QV::Graphics::GpuResource*> set;
        // Glass has no image, so the single entry is the one in paint's slot 0. The materials are
        // held for the time of the call, and the count check shows that those references are
        // dropped again.
        EXPECT_EQ(qv_Lump_GatherImageSet(&root, set, nullptr), 1);
        EXPECT_EQ(paint->GetRefCount(), paintHeld) << "the materials it went through are given back";

        std::vector<QV::Model*> models;
        // With the filter only the body's model is left, and the three calls that follow start
        // from this vector of models and do not walk the lumps again.
        EXPECT_EQ(qv_Lump_GatherModelVector(models, &root, ByName), 1);
        std::set<QV::Graphics::GpuResource*> modelImages;
        EXPECT_EQ(qv_Models_GatherImageSet(models, modelImages), 1);
        EXPECT_EQ(qv_Models_GatherMaterialEntries(models, entries), 1);
        EXPECT_EQ(qv_Models_GatherMaterials(models, materials), 1);
        qv_Gather_Release(materials);
        qv_Gather_Release(models);

        // The library's collections: the lump's own material, the models with the objects carrying them.
        qv_Lump_CollectMaterial(&root, materials);
        // The second call finds glass in the list already and adds nothing, so calling it for many
        // lumps builds a list without duplicates.
        qv_Lump_CollectMaterial(&root, materials);
        EXPECT_EQ(materials, (std::vector<QV::Material*>{glass}));
        qv_Gather_Release(materials);
        std::vector<qvModelWithObject> pairs;
        // The pairs come in walk order. Each names the lump's object beside the model, so a caller
        // can reach the object that gave the model.
        qv_Lump_CollectModels(&root, pairs, true, nullptr, nullptr);
        ASSERT_EQ(pairs.size(), 2u);
        EXPECT_EQ(pairs[0].model, bodyModel);
        EXPECT_EQ(pairs[0].object, body->GetObject());
        EXPECT_EQ(pairs[1].object, sub->GetObject());
        pairs.clear();
        qv_Lump_CollectModels(&root, pairs, false, nullptr, nullptr);
        EXPECT_TRUE(pairs.empty()) << "without take only the root, which has no model";
        EXPECT_EQ(qv_Lump_CollectUniqueModels(&root, models, nullptr), 2);
        qv_Gather_Release(models);
    }
    paint->Release();
    glass->Release();
    image->Release();
}

// Collects what the visitor sees.
struct Visits {
    // The two vectors grow together, so the image and the offset of one visit share an index.
    std::vector<QV::Graphics::GpuResource*> images;
    std::vector<int> offsets;
};
void Visit(QV::Graphics::GpuResource* image, int offset, void* user) {
    // The image may be null: a layer without one is still reported, and its offset with it.
    static_cast<Visits*>(user)->images.push_back(image);
    static_cast<Visits*>(user)->offsets.push_back(offset);
}

TEST(MaterialCollect, OldStyleMaterialsGiveTheirLayersAndOthersTheirTable) {
    auto* a = new QV::Graphics::GpuResource();
    auto* b = new QV::Graphics::GpuResource();
    auto* old = new QV::Material("old");
    old->SetLayerCount(3);
    // Layer 1 is left without an image and layers 0 and 2 share one. The visitor has to report all
    // three, while the collecting call below drops the empty layer and the duplicate.
    old->GetLayers()[0].SetImage(a);
    old->GetLayers()[2].SetImage(a);
    old->SetTexture(5, b);  // an old-style material's table is not what it draws its layers with
    Visits visits;
    EXPECT_EQ(qv_Material_ForEachTexture(old, Visit, &visits), 0);
    EXPECT_EQ(visits.images, (std::vector<QV::Graphics::GpuResource*>{a, nullptr, a}));
    // The offsets grow by 40 from layer to layer, so an offset tells which layer the image belongs
    // to even when the same image appears twice.
    EXPECT_EQ(visits.offsets, (std::vector<int>{0, 40, 80}));
    std::vector<QV::Graphics::GpuResource*> list;
    const int held = a->GetRefCount();
    qv_Material_CollectTextures(old, list);
    EXPECT_EQ(list, (std::vector<QV::Graphics::GpuResource*>{a}));
    // One reference for one list entry, although the image was met in two layers. More would leave
    // it alive after the list is released.
    EXPECT_EQ(a->GetRefCount(), held + 1);
    qv_Gather_Release(list);

    // Without layers the material is no longer taken as old-style, so the same call now reads the
    // texture table and finds the image in slot 5.
    old->SetLayerCount(0);
    qv_Material_CollectTextures(old, list);
    EXPECT_EQ(list, (std::vector<QV::Graphics::GpuResource*>{b}));
    qv_Gather_Release(list);
    old->Release();
    a->Release();
    b->Release();
}

// Hierarchy walks and passes: searches with matrices, collections, paths, list sorting, type names,
// material and model passes, and the animation players' advance.
using QV::Lump;

namespace qv_lumphierarchy_test {

using qv_test::At;
using qv_test::QuarterTurnY;

// The matrix is set before the lump is linked. The parent owns the child from AppendChild on and
// deletes it with itself, so callers keep the returned pointer for looking only.
Lump* Child(Lump* parent, const char* name, const qvM34& matrix = At(0, 0, 0)) {
    Lump* child = new Lump(name);
    child->SetMatrix(matrix);
    parent->AppendChild(child);
    return child;
}

std::string ListNames(const Lump* head) {
    std::string names;
    // Follows listNext, the chain that collecting calls build through the lumps, and not the
    // sibling links of the tree.
    for (const Lump* each = head; each; each = each->listNext) names += each->name;
    return names;
}

// A one-triangle model in the y = 0 plane spanning (0..1, 0, 0..1).
QV::Model* TriangleModel(const char* name) { return qv_test::Mesh({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, {.name = name}); }

void Attach(Lump* lump, QV::Model* model) {
    // SetObject adds a reference, so the creator's can be given back here and the model dies with
    // the lump.
    lump->SetObject(model);
    model->Release();
}

// Adds nothing to the base class. It exists so that a lump can hold something that has a model but
// is not exactly a Model.
class DerivedModel : public QV::Model {
public:
    DerivedModel() : QV::Model("derived") {}
};

}  // namespace qv_lumphierarchy_test

using namespace qv_lumphierarchy_test;

TEST(LumpHierarchy, CollectionsComeOutInReverseWalkOrderWithTheirCount) {
    Lump root("r");
    Lump* a = Child(&root, "a");
    Child(a, "x");
    Child(&root, "b");
    int count = 0;
    // The walk goes r, a, x, b and puts each lump at the front of the chain, so the chain reads
    // backwards. A null predicate takes every lump.
    EXPECT_EQ(ListNames(Lump::CollectLumps(&root, nullptr, &count)), "bxar");
    EXPECT_EQ(count, 4);
    // The chain runs through the lumps themselves, so this call relinks them and the chain from
    // the call before is no longer valid.
    EXPECT_EQ(ListNames(Lump::CollectLumps(&root, [](const Lump* l) { return l->firstChild == nullptr; }, &count)), "bx");
    EXPECT_EQ(count, 2);
    // The starting lump is not one of its own descendants, hence 3, while the matching count
    // includes it and gives 4.
    EXPECT_EQ(Lump::CountDescendants(&root), 3);
    EXPECT_EQ(Lump::CountMatching(&root, nullptr), 4);
    // A null root gives an empty chain, and the count is still written as 0, so a caller does not
    // read the number of an earlier call.
    EXPECT_EQ(Lump::CollectLumps(nullptr, nullptr, &count), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(LumpHierarchy, WorldMatrixWalksCarryLocalMatricesAndAbsoluteChildrenFromTheStart) {
    Lump world("world");
    // The start is placed 100 away from its parent on purpose: the matrices handed to the callback
    // are relative to the start, so the 100 must not appear in those of its ordinary children.
    Lump* start = Child(&world, "s", At(100, 0, 0));
    Lump* a = Child(start, "a", QuarterTurnY(1, 0, 0));
    Child(a, "g", At(0, 0, 2));
    Lump* absolute = Child(start, "w", At(5, 5, 5));
    // This lump's matrix counts from the world and not from its parent, so the walk has to bring
    // it into the start's space: 5 - 100 = -95 in X.
    absolute->flags |= Lump::WORLD_ABSOLUTE;

    struct Seen {
        std::vector<std::string> names;
        std::vector<qvM34> matrices;
    } seen;
    Lump::FindWithWorldMatrixFromRoot(
        start,
        [](Lump* lump, const qvM34& matrix, void* user) -> void* {
            auto* s = static_cast<Seen*>(user);
            s->names.push_back(lump->name);
            s->matrices.push_back(matrix);
            return nullptr;
        },
        &seen);
    ASSERT_EQ(seen.names, (std::vector<std::string>{"s", "a", "g", "w"}));
    // The start is its own origin, so it is reported with the identity and not with its local
    // matrix.
    EXPECT_TRUE(QvMatrixNear(seen.matrices[0], At(0, 0, 0), 0.0f));
    EXPECT_TRUE(QvMatrixNear(seen.matrices[1], QuarterTurnY(1, 0, 0), 0.0f));
    // g's translation (0, 0, 2) turned by a's rotation (Z row becomes +X) and moved by a's position.
    EXPECT_TRUE(QvV3Near({seen.matrices[2].m[3][0], seen.matrices[2].m[3][1], seen.matrices[2].m[3][2]}, {3, 0, 0}, 1e-6f));
    // The absolute child is placed in world space: relative to the start it is (-95, 5, 5).
    EXPECT_TRUE(QvV3Near({seen.matrices[3].m[3][0], seen.matrices[3].m[3][1], seen.matrices[3].m[3][2]}, {-95, 5, 5}, 1e-4f));

    // The first non-null answer ends the walk.
    const void* found = Lump::FindWithWorldMatrixFromRoot(
        start, [](Lump* lump, const qvM34&, void*) -> void* { return lump->name[0] == 'g' ? lump : nullptr; }, nullptr);
    // The callback's answer is returned as it is. Since the walk ends there, the lump after it is
    // not asked.
    EXPECT_EQ(found, a->firstChild);
}

TEST(LumpHierarchy, SearchesStopAtTheFirstAnswer) {
    Lump root("r");
    Lump* a = Child(&root, "a");
    Child(a, "x");
    Child(&root, "b");
    std::string order;
    // The answer 7 at x ends the walk and is passed on unchanged. The recorded order shows that b,
    // which comes later, was not visited.
    EXPECT_EQ(Lump::FindInHierarchy(
                  &root,
                  [](Lump* lump, void* user) {
                      *static_cast<std::string*>(user) += lump->name;
                      return lump->name[0] == 'x' ? 7 : 0;
                  },
                  &order),
              7);
    EXPECT_EQ(order, "rax");
    order.clear();
    // The first callback runs on the way down and writes the name, the second runs once the
    // children are done and writes it as a capital: taking 32 from an ASCII small letter gives its
    // capital.
    EXPECT_EQ(Lump::ForEachPrePost(
                  &root,
                  [](Lump* lump, void* user) {
                      *static_cast<std::string*>(user) += lump->name;
                      return 0;
                  },
                  [](Lump* lump, void* user) {
                      *static_cast<std::string*>(user) += static_cast<char>(lump->name[0] - 32);
                      return 0;
                  },
                  &order),
              0);
    // Each capital comes after everything written for the lump's subtree: x closes before a, and r
    // closes last.
    EXPECT_EQ(order, "raxXAbBR");
    EXPECT_EQ(Lump::FindInHierarchy(nullptr, [](Lump*, void*) { return 1; }, nullptr), 0);
}

// ForEach visits a lump before its children; an answer with bit 1 set skips that lump's children (and is
// what a skipping start answers), other answers go nowhere and the walk goes on.
TEST(LumpHierarchy, ForEachSkipsTheChildrenOfALumpThatAnswersTwo) {
    Lump root("r");
    Lump* a = Child(&root, "a");
    Child(a, "x");
    Lump* b = Child(&root, "b");
    Child(b, "y");
    const struct {
        char skip;  // the lump whose answer is 2 (others answer 1)
        int answer;
        const char* order;
    } cases[] = {{'-', 0, "raxby"}, {'a', 0, "raby"}, {'b', 0, "raxb"}, {'r', 2, "r"}};
    // The dash matches no name, so that walk visits everything. Skipping a leaves out x, skipping
    // b leaves out y. When the root itself is skipped, its 2 is also what ForEach returns; in the
    // other cases the result is 0.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.skip);
        struct Walk {
            char skip;
            std::string order;
        } walk{c.skip, {}};
        EXPECT_EQ(Lump::ForEach(
                      &root,
                      [](Lump* lump, void* user) {
                          auto* w = static_cast<Walk*>(user);
                          w->order += lump->name;
                          // The other lumps answer 1, which has bit 1 clear. This shows that a
                          // nonzero answer alone neither stops the walk nor skips children, unlike
                          // in FindInHierarchy.
                          return lump->name[0] == w->skip ? 2 : 1;
                      },
                      &walk),
                  c.answer);
        EXPECT_EQ(walk.order, c.order);
    }
    EXPECT_EQ(Lump::ForEach(nullptr, [](Lump*, void*) { return 2; }, nullptr), 0);
}

TEST(LumpHierarchy, ModelSearchesAndPlainModelTests) {
    Lump root("r");
    Lump* a = Child(&root, "a");
    Lump* b = Child(&root, "b");
    Attach(a, TriangleModel("Wheel"));
    b->SetObject(new DerivedModel());
    // The lump holds its own reference by now, so this gives back the creator's without destroying
    // the model.
    b->object->Release();
    // The model is called "Wheel": the comparison ignores case and looks at the model's name, not
    // at the lump's, which is "a".
    EXPECT_EQ(Lump::FindByModelName(&root, "WHEEL"), a);
    EXPECT_EQ(Lump::FindByModelName(&root, "tyre"), nullptr);
    EXPECT_TRUE(Lump::IsPlainModel(a));
    EXPECT_FALSE(Lump::IsPlainModel(b));
    EXPECT_TRUE(Lump::HasModel(b));
    // Counting takes in each lump that has a model, whatever its class, so the derived one is
    // included here and missing from the collection below.
    EXPECT_EQ(Lump::CountModelLumps(&root), 2);
    int count = 0;
    EXPECT_EQ(ListNames(Lump::CollectModelLumps(&root, &count)), "a") << "derived classes are not collected";
    EXPECT_EQ(count, 1);
    const QV::Model* wheel = a->object->GetModel();
    // The face is found by its address and not by its contents, so the pointer must come from the
    // model's own face array. An equal face elsewhere belongs to no lump.
    EXPECT_EQ(Lump::FindByFace(&root, &wheel->appData->faces[0]), a);
    QV::ModelAppFace elsewhere{};
    EXPECT_EQ(Lump::FindByFace(&root, &elsewhere), nullptr);
}

TEST(LumpHierarchy, PathsAreVarintsFromTheRootDown) {
    Lump root("r");
    Child(&root, "a");
    Lump* b = Child(&root, "b");
    Lump* bx = Child(b, "bx");
    Child(b, "by");

    std::vector<std::uint8_t> bytes;
    Lump::WritePath(&root, &root, bytes);
    // The first number is how many steps down the path has. The root needs none, so its path is a
    // single zero.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0}));
    bytes.clear();
    Lump::WritePath(bx, &root, bytes);
    // Two steps: child 1 of the root is b, and child 0 of b is bx. Indices count from 0 in sibling
    // order, so a path is valid only as long as the tree is not rearranged.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{2, 1, 0}));
    const std::uint8_t* at = bytes.data();
    EXPECT_EQ(Lump::FindByPath(&root, &at, bytes.data() + bytes.size()), bx);
    // The cursor is moved past the path, so a reader can go on with whatever is stored behind it.
    EXPECT_EQ(at, bytes.data() + bytes.size());

    bytes.clear();
    // The second argument is a sibling of bx and not an ancestor. The climb from bx does not meet
    // it, and the buffer is left untouched, not filled with half a path.
    Lump::WritePath(bx, b->firstChild->nextSibling, bytes);
    EXPECT_TRUE(bytes.empty()) << "not below that root";

    const struct {
        std::vector<std::uint8_t> path;
        const Lump* expected;
    } reads[] = {
        {{2, 1, 1}, bx->nextSibling},
        {{2, 1, 2}, nullptr},     // runs off the child list
        {{1, 5}, nullptr},
        {{2, 1}, nullptr},        // cut short
        {{0x81}, nullptr},        // unfinished varint
    };
    // The first path is good and leads to the second child of b. The rest have to give null
    // without reading past the end: an index beyond the children, a path that stops before its
    // last step, and a byte whose top bit promises another.
    for (const auto& read : reads) {
        const std::uint8_t* cursor = read.path.data();
        EXPECT_EQ(Lump::FindByPath(&root, &cursor, read.path.data() + read.path.size()), read.expected);
    }

    // Child index 300 is the varint 82 2C.
    Lump wide("w");
    Lump* last = nullptr;
    // The loop includes 300, so it makes 301 children and the last one has index 300, which needs
    // more than the seven bits of one byte.
    for (int i = 0; i <= 300; ++i) last = Child(&wide, "c");
    bytes.clear();
    Lump::WritePath(last, &wide, bytes);
    // 300 is 2 * 128 + 44. The higher group comes first, with the top bit set to say that more
    // follows: 0x80 + 2 = 0x82, then 44 = 0x2C.
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{1, 0x82, 0x2C}));
    at = bytes.data();
    EXPECT_EQ(Lump::FindByPath(&wide, &at, bytes.data() + bytes.size()), last);
}

TEST(LumpHierarchy, InsertionSortMovesBeforeTheFirstNotGreaterLump) {
    Lump a("a"), b("b"), c("c");
    // Sorting rewrites the listNext links, so the order a, b, c has to be built anew before each
    // call.
    const auto chain = [&] {
        a.listNext = &b;
        b.listNext = &c;
        c.listNext = nullptr;
        return &a;
    };
    // A lump moves in front of the first one that is not smaller than it, and equal counts as
    // that. Each of the three goes to the front in turn, so equal lumps come out reversed and the
    // sort does not keep their order.
    EXPECT_EQ(ListNames(Lump::SortList(chain(), [](const Lump*, const Lump*) { return 0; })), "cba");
    EXPECT_EQ(ListNames(Lump::SortList(chain(), [](const Lump*, const Lump*) { return 1; })), "abc");
    // Starts as c, a, b. The chain's head changes in the sort, so the returned pointer has to be
    // used in place of the one passed in.
    c.listNext = &a;
    a.listNext = &b;
    b.listNext = nullptr;
    EXPECT_EQ(ListNames(Lump::SortList(&c, [](const Lump* x, const Lump* y) { return x->name[0] - y->name[0]; })), "abc");
    a.listNext = nullptr;
    EXPECT_EQ(Lump::SortList(&a, [](const Lump*, const Lump*) { return 0; }), &a);
}

TEST(LumpHierarchy, TypeNamesUseTheLowByte) {
    const struct {
        std::uint32_t code;
        const char* name;
    } cases[] = {{0, "QV_LUMP_TYPE_NULL"},          {3, "QV_LUMP_TYPE_SKINNED_MODEL"}, {17, "QV_LUMP_TYPE_SKIDMARKS"},
                 {18, "QV_LUMP_TYPE_UNKNOWN"},       {21, "QV_LUMP_TYPE_LOD_MODEL"},    {0x115, "QV_LUMP_TYPE_LOD_MODEL"},
                 {0x110, "QV_LUMP_TYPE_PORTALS_ROOT"}, {255, "QV_LUMP_TYPE_UNKNOWN"}};
    // Bits above the low byte are ignored: 0x115 has the low byte 0x15, which is 21, and 0x110 has
    // 16. The value 18 lies between known types and is still unknown, so the names are not one
    // unbroken range.
    for (const auto& c : cases) EXPECT_STREQ(Lump::GetTypeName(c.code), c.name) << c.code;
}

TEST(LumpHierarchy, DiagnosticsReportNullLumpsWithFewerThanTwoChildren) {
    Lump root("r");
    Lump* a = Child(&root, "a");
    Child(&root, "b");
    Attach(a, TriangleModel("m"));
    // Both calls print to standard output. The capture started here has to be ended by the
    // matching read below, before another one can start.
    testing::internal::CaptureStdout();
    EXPECT_EQ(Lump::ReportSuperfluousNulls(&root), 1) << "b only: r has two children, a has a model";
    EXPECT_TRUE(Lump::Print(nullptr));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("SuperfluousNullLump b - ACTIVE - NChidren 0"), std::string::npos) << printed;
    EXPECT_NE(printed.find("LUMP IS NULL\n"), std::string::npos);
    // This is lump b: it is active, has no object and no children, so it does nothing for the
    // tree. The root escapes because it has two children. A null lump is not counted as one.
    EXPECT_TRUE(Lump::IsSuperfluousNull(root.firstChild->nextSibling));
    EXPECT_FALSE(Lump::IsSuperfluousNull(nullptr));
}

TEST(LumpHierarchy, MaterialPassesVisitOverridesAndPartsAndRemapInTableOrder) {
    QV::Material* m[3] = {new QV::Material("m0"), new QV::Material("m1"), new QV::Material("m2")};
    {
        // The block makes the lumps and the model give up their references before the releases at
        // the end check that none are left.
        Lump root("r");
        Lump* a = Child(&root, "a");
        Lump* b = Child(&root, "b");
        root.SetMaterial(m[0]);
        a->SetMaterial(m[0]);
        QV::Model* model = TriangleModel("t");
        model->geometry = new QV::ModelGeometry();
        model->geometry->parts.resize(2);
        model->geometry->parts[0].material = m[1];
        // The part's pointer is set directly, so its reference is added by hand, and the same goes
        // for the second part.
        m[1]->AddRef();
        model->geometry->parts[1].material = m[2];
        m[2]->AddRef();
        Attach(b, model);

        static std::string order;
        order.clear();
        EXPECT_TRUE(Lump::ForEachMaterial(&root, [](QV::Material* material, Lump* lump) {
            order += lump->name + std::string(":") + material->GetName() + " ";
        }));
        // A lump's override is reported before the parts of its model, and the parts are gone
        // through from the last to the first, so m2 comes before m1. The material m0 is reported
        // twice because this pass does not look for duplicates.
        EXPECT_EQ(order, "r:m0 a:m0 b:m2 b:m1 ");

        std::vector<QV::Material*> collected;
        qv_Lump_CollectMaterials(&root, collected);
        // This pass, in contrast, lists each material once and takes the parts from first to last.
        EXPECT_EQ(collected, (std::vector<QV::Material*>{m[0], m[1], m[2]}));
        Lump::MarkMaterials(&root);
        for (QV::Material* each : m) EXPECT_TRUE(each->mFlags & QV::kMaterialFlag_Marked);
        EXPECT_EQ(Lump::FindMaterialInHierarchy(
                      &root, [](QV::Material* material, void*) -> void* { return material->GetName() == "m1" ? material : nullptr; },
                      nullptr),
                  m[1]);

        // m0 -> m1, then m1 -> m2: an override set by the first pair is moved on by the second.
        QV::Material* olds[2] = {m[0], m[1]};
        QV::Material* news[2] = {m[1], m[2]};
        // The pairs are applied one after the other in table order. The root goes from m0 to m1 by
        // the first and on to m2 by the second, so a table meant to swap two materials would not
        // swap them.
        Lump::RemapMaterials(&root, 2, olds, news);
        EXPECT_EQ(root.material, m[2]);
        EXPECT_EQ(a->material, m[2]);
        // Changes the lumps' own materials and takes the old and new one by the address of a
        // pointer.
        Lump::ReplaceMaterialOverrides(&root, &m[2], &m[0]);
        EXPECT_EQ(a->material, m[0]);
    }
    for (QV::Material* each : m) EXPECT_EQ(qv_Material_Release(each), nullptr) << "every reference was given back";
}

TEST(LumpHierarchy, CollectedModelsAreDistinctAndLeaveNoSaveSubtreesOut) {
    Lump root("r");
    Lump* a = Child(&root, "a");
    Lump* b = Child(&root, "b");
    Lump* hidden = Child(&root, "h");
    Lump* below = Child(hidden, "hx");
    // The flag is set on the upper lump only. The model hangs on the lump below it, which has no
    // flag of its own, so leaving it out shows that the whole subtree is skipped.
    hidden->flags |= Lump::NO_SAVE;
    QV::Model* shared = TriangleModel("shared");
    a->SetObject(shared);
    b->SetObject(shared);
    shared->Release();
    Attach(below, TriangleModel("below"));
    std::vector<QV::Model*> models;
    // The shared model hangs on two lumps and is listed once.
    qv_Lump_CollectModels(&root, models);
    EXPECT_EQ(models, (std::vector<QV::Model*>{shared}));
    int visits = 0;
    Lump::ForEachModel(
        &root,
        [](QV::Model*, void* user) {
            ++*static_cast<int*>(user);
            return 0;
        },
        &visits);
    // Two and not three visits: the shared model counts once, and the model below the unsaved lump
    // is included this time.
    EXPECT_EQ(visits, 2) << "every distinct model, saved or not";
}

TEST(LumpHierarchy, CentringAndBakingKeepEveryVertexWhereItWasInTheWorld) {
    Lump root("r");
    Lump* a = Child(&root, "a", QuarterTurnY(10, 0, 0));
    Attach(a, TriangleModel("t"));
    // Reads the matrix and the vertices anew at each call. The passes below change both, and a
    // corner stays in place only if the two changes cancel out.
    const auto worldCorners = [&] {
        std::vector<qvV3> corners;
        qvM34 world;
        a->GetWorldMatrix(&world);
        for (const QV::ModelAppVertex& v : a->object->GetModel()->appData->vertices) {
            qvV3 p;
            qv_V3_MulM34To(&p, v.position, world);
            corners.push_back(p);
        }
        return corners;
    };
    const std::vector<qvV3> before = worldCorners();
    // Moves the vertices so that the middle of their bounds becomes the model's origin, and shifts
    // the lump by the opposite amount, turned by the lump's rotation. Leaving out that turn would
    // move the triangle here, as the lump is turned by a quarter.
    Lump::CentreModelOnLump(&root);
    const QV::Model* model = a->object->GetModel();
    EXPECT_TRUE(QvV3Near(model->boundCentre, {0, 0, 0}, 1e-6f));
    std::vector<qvV3> after = worldCorners();
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(QvV3Near(after[i], before[i], 1e-5f)) << i;

    // The flag is cleared first, since it was set when the matrix was given. Otherwise the check
    // below would hold whether or not baking sets it.
    a->flags &= ~Lump::MATRIX_CHANGED;
    Lump::BakeTransforms(&root);
    // The whole placement has gone into the vertices, so the lump is left at the identity.
    EXPECT_TRUE(QvMatrixNear(a->localMatrix, At(0, 0, 0), 0.0f));
    EXPECT_TRUE(a->flags & Lump::MATRIX_CHANGED) << "the renderer learns of the new matrix";
    after = worldCorners();
    for (std::size_t i = 0; i < before.size(); ++i) EXPECT_TRUE(QvV3Near(after[i], before[i], 1e-5f)) << i;
    // The turn is about Y, and the triangle lies flat, so its normal has to stay +Y after the
    // bake.
    EXPECT_TRUE(QvV3Near(model->appData->faces[0].normal, {0, 1, 0}, 1e-6f)) << "planes follow the vertices";
}

TEST(LumpAnimationPlayers, PlayOncePlayersStopAtAnEndAndMayDetachTheirTarget) {
    Lump root("r");
    Lump* target = Child(&root, "t");
    static std::vector<float> posed;
    posed.clear();
    qvLumpAnimationPlayer backwards;
    backwards.length = 2.0f;
    backwards.time = 0.5f;
    backwards.speed = -1.0f;
    backwards.flags = kLumpAnimation_PlayOnce;
    // Records the time of each pose, which shows later both how often the player was posed and
    // with which values.
    backwards.pose = [](qvLumpAnimationPlayer*, float time) { posed.push_back(time); };
    qvLumpAnimationPlayer looping;
    looping.length = 1.0f;
    looping.time = 0.75f;
    qvLumpAnimationPlayer detaching;
    detaching.length = 1.0f;
    // The two flags work together: the first makes the player stop at its end, the second then
    // takes the target off its parent.
    detaching.flags = kLumpAnimation_PlayOnce | kLumpAnimation_DetachAtEnd;
    detaching.target = target;
    // The list keeps the addresses of these local objects, so they have to be removed before the
    // test returns. Adding the looping player again must not make it advance twice per call.
    qv_LumpAnimation_Add(&backwards);
    qv_LumpAnimation_Add(&looping);
    qv_LumpAnimation_Add(&detaching);
    qv_LumpAnimation_Add(&looping);  // listed once

    qv_LumpAnimations_Advance(0.25f);
    EXPECT_FLOAT_EQ(backwards.time, 0.25f);
    // 0.75 + 0.25 reaches the length of 1 exactly and wraps to 0, so the end itself already
    // belongs to the next round.
    EXPECT_FLOAT_EQ(looping.time, 0.0f) << "wrapped into the length";
    EXPECT_FALSE(looping.flags & kLumpAnimation_Stopped) << "a looping player never stops";
    qv_LumpAnimations_SetPaused(1);
    // While paused, a full second passes without any change, so the next advance continues from
    // 0.25.
    qv_LumpAnimations_Advance(1.0f);
    EXPECT_FLOAT_EQ(backwards.time, 0.25f);
    qv_LumpAnimations_SetPaused(0);
    qv_LumpAnimations_Advance(1.0f);
    // 0.25 - 1 would be negative. A player running backwards is held at 0, its end, poses there
    // once more and is stopped.
    EXPECT_EQ(backwards.time, 0.0f);
    EXPECT_TRUE(backwards.flags & kLumpAnimation_Stopped);
    EXPECT_TRUE(detaching.flags & kLumpAnimation_Stopped);
    // The second advance takes this player past its length, which detaches the target. It then has
    // no parent to delete it, hence the delete at the end of the test.
    EXPECT_EQ(target->parent, nullptr);
    qv_LumpAnimations_Advance(1.0f);
    // Four advances, but two poses: the paused one and the one after the stop add nothing.
    EXPECT_EQ(posed, (std::vector<float>{0.25f, 0.0f})) << "stopped players are not advanced";

    qv_LumpAnimation_Remove(&backwards);
    qv_LumpAnimation_Remove(&looping);
    qv_LumpAnimation_Remove(&detaching);
    delete target;
}

// Lump lifetime: listeners, attached objects and materials, copies and destruction.
using QV::Lump;
using qv_lumptest::CountingObject;
using qv_lumptest::HookSpy;
using qv_lumptest::RecordingListener;
using qv_lumptest::ScopedListener;

TEST(LumpLifetime, ListenersHearCreationLastAndTheParentDieBeforeItsChildren) {
    RecordingListener listener;
    ScopedListener installed(&listener);
    Lump* root = new Lump("root");
    root->AppendChild(new Lump("a"));
    root->AppendChild(new Lump("b"));
    // The grandchild is made last, so its creation is heard after b although it comes before b in
    // the tree.
    root->firstChild->AppendChild(new Lump("a1"));
    delete root;
    // Creation follows the order of the calls. Destruction follows the tree, each parent before
    // its children and one branch completed before the next, so a listener must not expect the
    // children to be gone when the parent is reported.
    const std::vector<std::string> expected = {"created root", "created a",   "created b",   "created a1",
                                               "destroyed root", "destroyed a", "destroyed a1", "destroyed b"};
    EXPECT_EQ(listener.events, expected);
}

TEST(LumpLifetime, AListenerAddedTwiceHearsTwiceAndRemovalTakesTheFirst) {
    RecordingListener first;
    RecordingListener second;
    // Registered a second time below. The list does not filter duplicates, and a null listener is
    // accepted and ignored.
    Lump::AddLifeCycleListener(&first);
    Lump::AddLifeCycleListener(&second);
    Lump::AddLifeCycleListener(&first);
    Lump::AddLifeCycleListener(nullptr);
    { Lump lump("x"); }
    // One lump gives two events, its creation and its destruction. Two registrations make that 4
    // for the first listener and 2 for the second.
    EXPECT_EQ(first.events.size(), 4u);
    EXPECT_EQ(second.events.size(), 2u);
    // Takes away one of the two registrations, so the next lump adds 2 events and not 4, which
    // gives 6.
    Lump::RemoveLifeCycleListener(&first);
    { Lump lump("y"); }
    EXPECT_EQ(first.events.size(), 6u);
    Lump::RemoveLifeCycleListener(&first);
    Lump::RemoveLifeCycleListener(&second);
    Lump::RemoveLifeCycleListener(&second);  // absent: nothing
    { Lump lump("z"); }
    EXPECT_EQ(first.events.size(), 6u);
    EXPECT_EQ(second.events.size(), 4u);
}

TEST(LumpLifetime, AttachingObjectsFramesEachAttachmentAndCountsReferences) {
    bool firstDeleted = false;
    auto* first = new CountingObject(&firstDeleted);
    auto* second = new CountingObject();
    {
        Lump lump("holder");
        lump.SetObject(first);
        // One reference belongs to the creator and one to the lump.
        EXPECT_EQ(first->refMirror, 2);
        EXPECT_EQ(first->attaches, 1);
        EXPECT_EQ(first->setLumps, 1);
        EXPECT_EQ(first->lastLump, &lump);

        // The same object again: no detach, no attach, no count change.
        lump.SetObject(first);
        EXPECT_EQ(first->refMirror, 2);
        EXPECT_EQ(first->attaches, 1);
        EXPECT_EQ(first->detaches, 0);

        first->Release();  // the lump now holds the only reference
        // The lump's reference was the last one, so replacing the object destroys it. The first
        // object must not be touched after this line.
        lump.SetObject(second);
        EXPECT_TRUE(firstDeleted);
        EXPECT_EQ(second->attaches, 1);
        EXPECT_EQ(second->refMirror, 2);  // its creator's and the lump's
    }
    // Leaving the block destroyed the lump, which tells its object that it is detached and then
    // gives its reference back. The object lives on because its creator still holds it.
    EXPECT_EQ(second->detaches, 1);
    EXPECT_EQ(second->refMirror, 1);
    second->Release();
}

TEST(LumpLifetime, MaterialOverridesMoveTheirCountedReference) {
    HookSpy spy;
    QV::Material* red = spy.MaterialAt(0);
    QV::Material* blue = spy.MaterialAt(1);
    Lump root("root");
    Lump* child = new Lump("child");
    root.AppendChild(child);

    root.SetMaterial(red);
    // The spy's materials start at a count of 0, so the numbers here are those of the lumps alone.
    EXPECT_EQ(spy.materialCounts[0], 1);
    root.SetMaterial(red);  // held already: the count stays, even as the only reference
    EXPECT_EQ(spy.materialCounts[0], 1);
    Lump::SetColourRecursive(&root, {0.5f, 0.5f, 0.5f, 1.0f});
    // The root has this material already and keeps its count; the child takes the second
    // reference.
    root.SetMaterialRecursive(red);
    EXPECT_EQ(spy.materialCounts[0], 2);
    EXPECT_EQ(root.GetMaterial(), red);
    EXPECT_EQ(child->colour.r, 0.5f);

    // Both lumps change, which moves two references from red to blue. The result still is 0,
    // because it counts models and there are none below.
    EXPECT_EQ(Lump::ReplaceMaterialEverywhere(&root, red, blue), 0);  // no models below
    EXPECT_EQ(spy.materialCounts[0], 0);
    EXPECT_EQ(spy.materialCounts[1], 2);
    EXPECT_EQ(Lump::ReplaceMaterialEverywhere(nullptr, red, blue), 0);
    child->SetMaterial(nullptr);
    EXPECT_EQ(spy.materialCounts[1], 1);
}

TEST(LumpLifetime, CopiesShareObjectsKeepChildOrderAndLeaveTheOctreeBehind) {
    HookSpy spy;
    auto* object = new CountingObject();
    Lump source("source");
    source.SetObject(object);
    // Leaves the source lump as the only holder, so the counts below show exactly what the copy
    // adds and gives back.
    object->Release();
    source.flags |= Lump::HAS_OCTREE | Lump::NO_SAVE;
    source.poolIndex = 7;
    source.userWord = 0x1234;
    source.storedScalar = 2.5f;
    source.flags2 = 3;
    source.owner = &source;
    // The last row is the translation, so the check of m[3][2] reads its Z value, 6.
    source.SetMatrix({{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {4, 5, 6}}});
    source.AppendChild(new Lump("first"));
    source.AppendChild(new Lump("second"));

    // The copy takes over name, flags, pool index, user word and matrix, and shares the object
    // with a reference of its own. The stored scalar, the second flag word and the owner start
    // from their defaults.
    Lump* copy = Lump::CloneConstruct(source);
    EXPECT_STREQ(copy->name, "source");
    EXPECT_EQ(copy->object, object);
    EXPECT_EQ(object->refMirror, 2);
    EXPECT_TRUE(copy->flags & Lump::HAS_OCTREE);
    EXPECT_TRUE(copy->flags & Lump::NO_SAVE);
    // The octree belongs to the source and would be released twice if both lumps pointed to it, so
    // the copy starts without one.
    EXPECT_EQ(copy->octree, nullptr);
    EXPECT_EQ(copy->poolIndex, 7);
    EXPECT_EQ(copy->userWord, 0x1234u);
    EXPECT_EQ(copy->storedScalar, 0.0f);
    EXPECT_EQ(copy->flags2, 0);
    EXPECT_EQ(copy->owner, nullptr);
    EXPECT_EQ(copy->localMatrix.m[3][2], 6.0f);
    ASSERT_EQ(Lump::GetChildCount(copy), 2);
    EXPECT_STREQ(copy->GetChild(0)->name, "first");
    EXPECT_STREQ(copy->GetChild(1)->name, "second");
    // Children are copied and not shared, since a lump can have one parent only. Their order is
    // kept.
    EXPECT_NE(copy->GetChild(0), source.GetChild(0));
    EXPECT_EQ(spy.calls.front(), "bind 7");
    delete copy;
    // Deleting the copy gives back just its own reference, and the source keeps the object.
    EXPECT_EQ(object->refMirror, 1);
}

TEST(LumpLifetime, DestructionLetsTheSubsystemsGoFirst) {
    HookSpy spy;
    Lump* lump = new Lump("dying");
    lump->flags |= Lump::HAS_OCTREE;
    // The address is a label for the spy, whose hook records the release without looking at what
    // it points to.
    lump->octree = reinterpret_cast<qvOctree*>(&spy);
    delete lump;
    // The order matters to the hooks: each is given a lump whose name can still be read, so these
    // calls come before the lump's own data is freed.
    const std::vector<std::string> expected = {"teardown dying", "octree dying", "vfx dying"};
    EXPECT_EQ(spy.calls, expected);
}

TEST(LumpLifetime, FlagWordsChangeByOperation) {
    struct Case {
        int word, operation;
        std::uint32_t value;
        std::uint32_t flags;
        std::uint16_t flags2;
    };
    // Word 0 is flags and word 1 is flags2. Operation 0 assigns, 1 keeps the common bits, 2 adds
    // bits and 3 inverts them: 0x0F with 0xFF gives 0xF0. The second word has 16 bits, so 0x12345
    // is cut to 0x2345. An unknown word or operation changes nothing.
    const Case cases[] = {
        {0, 0, 0x10, 0x10, 0x0F},     {0, 1, 0x3, 0x1, 0x0F},      {0, 2, 0x100, 0x105, 0x0F},
        {0, 3, 0x5, 0x0, 0x0F},       {1, 0, 0x12345, 0x5, 0x2345}, {1, 1, 0x3, 0x5, 0x03},
        {1, 2, 0x30, 0x5, 0x3F},      {1, 3, 0xFF, 0x5, 0xF0},      {2, 0, 0x1, 0x5, 0x0F},
        {0, 4, 0x1, 0x5, 0x0F},
    };
    for (const Case& c : cases) {
        Lump lump("flags");
        lump.flags = 0x5;
        lump.flags2 = 0x0F;
        lump.ModifyFlags(c.word, c.operation, c.value);
        EXPECT_EQ(lump.flags, c.flags) << c.word << "/" << c.operation;
        EXPECT_EQ(lump.flags2, c.flags2) << c.word << "/" << c.operation;
    }
}

TEST(LumpLifetime, RecursiveSettersReachTheSubtreeAndAcceptNull) {
    Lump root("root");
    // The upper bytes are filled so that the check shows they survive: setting the type to 32
    // replaces the low byte alone and gives 0xAABBCC20.
    root.ownerType = 0xAABBCC00;
    Lump* child = new Lump("child");
    root.AppendChild(child);
    child->flags |= Lump::NO_SAVE | Lump::SCALED;
    int ownerObject = 0;
    Lump::SetOwnerTypeRecursive(&root, 32);
    Lump::SetOwnerRecursive(&root, &ownerObject);
    Lump::ClearFlagsRecursive(&root, Lump::NO_SAVE);
    Lump::SetMirroredRecursive(&root);
    EXPECT_EQ(root.ownerType, 0xAABBCC20u);
    EXPECT_EQ(child->ownerType, 32u);
    EXPECT_EQ(child->owner, &ownerObject);
    // The child carries an unrelated flag as well. Clearing takes away NO_SAVE, mirroring adds its
    // bit, and SCALED is left as it was.
    EXPECT_EQ(child->flags & (Lump::NO_SAVE | Lump::SCALED | Lump::MIRRORED), Lump::SCALED | Lump::MIRRORED);
    // A null root is an empty subtree for these calls, so callers need no check of their own.
    Lump::SetOwnerTypeRecursive(nullptr, 1);
    Lump::SetOwnerRecursive(nullptr, nullptr);
    Lump::ClearFlagsRecursive(nullptr, 1);
    Lump::SetColourRecursive(nullptr, {});
}

TEST(LumpLifetime, TheLightListTakesUpToFourLightsOfTheKnownKinds) {
    HookSpy spy;  // the stand-in light kind is the low nibble of the light's address
    class LightObject : public CountingObject {
    public:
        explicit LightObject(std::uintptr_t kind) : m_kind(kind) {}
        // The pointer is a number made to look like one: 0x1000 plus the kind. The spy reads the
        // kind from its lowest digit, and nothing may dereference it.
        QV::Light* AsLight() override { return reinterpret_cast<QV::Light*>(0x1000 + m_kind); }

    private:
        std::uintptr_t m_kind;
    };
    Lump lit("lit");
    // A null light adds no entry, but the list itself is created, so the pointer is valid from
    // here on.
    lit.AddLight(nullptr, 0);
    ASSERT_NE(lit.lightList, nullptr);
    EXPECT_EQ(lit.lightList->count, 0);

    std::vector<Lump*> lights;
    // Six lights are offered. Kind 3 is refused, the next four accepted ones fill the list, and
    // the last finds it full. This is why entry 1 is the third light and entry 3 the fifth.
    const std::uintptr_t kinds[] = {0, 3, 1, 2, 2, 1};
    for (std::uintptr_t kind : kinds) {
        Lump* light = new Lump("light");
        auto* object = new LightObject(kind);
        light->SetObject(object);
        object->Release();
        lights.push_back(light);
        lit.AddLight(light, static_cast<std::uint32_t>(kind));
    }
    Lump plain("no object");
    // A lump without an object has no light to ask for its kind and is refused too. The list is
    // also full by now, and the count stays at 4.
    lit.AddLight(&plain, 9);
    ASSERT_EQ(lit.lightList->count, 4);
    EXPECT_EQ(lit.lightList->entries[0].lightLump, lights[0]);
    EXPECT_EQ(lit.lightList->entries[1].lightLump, lights[2]);  // kind 3 refused
    EXPECT_EQ(lit.lightList->entries[3].lightLump, lights[4]);
    lit.ResetLightList();
    EXPECT_EQ(lit.lightList->count, 0);
    // The list refers to the lights and does not own them, and they have no parent, so the test
    // deletes them.
    for (Lump* light : lights) delete light;
}

TEST(LumpObjects, TheBaseAnswersNeutrallyAndAdaptersForwardGeometryOnly) {
    class Plain : public QV::LumpObject {
    public:
        Plain() : QV::LumpObject(0) {}
        void Serialise(Lump*, QV::LumpWriter&) override {}
        // Returns its own address in the shape of a model, so that the test can see that the
        // answer came from this object. It is compared and not used.
        QV::Model* GetModel() override { return reinterpret_cast<QV::Model*>(this); }
    };
    CountingObject base;
    EXPECT_EQ(base.GetModel(), nullptr);
    EXPECT_EQ(base.AsModel(), nullptr);
    EXPECT_EQ(base.AsLight(), nullptr);
    EXPECT_EQ(base.AsSkinnedModel(), nullptr);
    EXPECT_STREQ(base.GetName(), "unknown");
    EXPECT_FALSE(base.IsLitBy(nullptr, nullptr));
    EXPECT_EQ(base.TestVisibility(nullptr, nullptr, 0), 4);
    EXPECT_EQ(base.TestSweptVisibility(nullptr, nullptr, nullptr, 0), 4);
    QV::LumpObject* same = base.Instantiate();
    // By default an object is not copied for a new user: the same one comes back with one more
    // reference.
    EXPECT_EQ(same, &base);
    EXPECT_EQ(base.refMirror, 2);
    // Gives that reference back. The object is a local variable, so its count has to stay above
    // zero until the block ends.
    same->Release();

    auto* inner = new Plain();
    auto* adapter = new QV::LumpObjectAdapter(inner);
    // The geometry question is passed on to the inner object. The question about the type is not,
    // as the next line shows: the adapter itself is no model.
    EXPECT_EQ(adapter->GetModel(), reinterpret_cast<QV::Model*>(inner));
    EXPECT_EQ(adapter->AsModel(), nullptr);
    EXPECT_STREQ(adapter->GetName(), "unknown");
    EXPECT_EQ(adapter->GetObjectClass(), 0);
    // Setting the object it already holds must not drop the reference in between, or the adapter
    // would be left with a dead one.
    adapter->SetAdaptee(inner);
    inner->Release();  // the adapter keeps it alive
    EXPECT_EQ(adapter->GetAdaptee(), inner);
    adapter->Release();
}

// Lump matrices: dirty marking, top-down world matrices, relative matrices, absolute placement and
// handedness.
using QV::Lump;

namespace qv_lumpmatrix_test {

constexpr float kTolerance = 1e-5f;

using qv_test::At;
using qv_test::QuarterTurnY;

void UpdateTopDown(Lump* root) {
    // Goes depth first, which visits a parent before its children. A child's world matrix is built
    // from its parent's, so the other order would use stale values.
    for (Lump* lump = root; lump; lump = lump->NextInSubtree(root)) lump->UpdateWorldMatrix();
}


TEST(LumpMatrix, MarkingStopsAtSubtreesThatAreAlreadyDirty) {
    Lump root("root");
    Lump* dirtyChild = new Lump("dirty");
    Lump* cleanChild = new Lump("clean");
    Lump* underDirty = new Lump("under");
    root.AppendChild(dirtyChild);
    root.AppendChild(cleanChild);
    dirtyChild->AppendChild(underDirty);
    UpdateTopDown(&root);
    // Leave the dirty child's own child clean: marking must not reach it through the dirty child.
    dirtyChild->flags |= Lump::WORLD_DIRTY;
    // Cleared so that the last check can tell whether marking sets it. Marking means that the
    // cached world matrix is stale, not that someone gave the lump a new matrix.
    root.flags &= ~Lump::MATRIX_CHANGED;

    root.MarkMatrixDirty();
    EXPECT_TRUE(root.flags & Lump::WORLD_DIRTY);
    EXPECT_TRUE(cleanChild->flags & Lump::WORLD_DIRTY);
    // Marking does not go below a lump that is dirty already, because its subtree is taken to be
    // dirty too. The test breaks that rule by hand to make the early stop visible; code that
    // cleans a child must therefore never do so under a dirty parent.
    EXPECT_FALSE(underDirty->flags & Lump::WORLD_DIRTY);
    EXPECT_FALSE(root.flags & Lump::MATRIX_CHANGED);
}

TEST(LumpMatrix, ResettingTheLocalMatrixMarksItChangedAndTheSubtreeDirty) {
    Lump root("root");
    root.SetMatrix(At(5, 0, 0));
    Lump* lump = new Lump("reset");
    Lump* child = new Lump("child");
    root.AppendChild(lump);
    lump->AppendChild(child);
    lump->SetMatrix(QuarterTurnY(1, 2, 3));
    child->SetMatrix(At(0, 1, 0));
    // Brings all three lumps up to date, so the dirty flags checked below can come from the reset
    // alone.
    UpdateTopDown(&root);
    lump->flags &= ~Lump::MATRIX_CHANGED;

    lump->ResetLocalMatrix();
    EXPECT_TRUE(QvMatrixNear(lump->localMatrix, *qv_M34_Identity(), 0.0f));
    EXPECT_TRUE(lump->flags & Lump::MATRIX_CHANGED);
    EXPECT_TRUE(lump->flags & Lump::WORLD_DIRTY);
    EXPECT_TRUE(child->flags & Lump::WORLD_DIRTY) << "the child's world matrix is stale too";
    // The change spreads downwards only: the root's own world matrix does not depend on its
    // children.
    EXPECT_FALSE(root.flags & Lump::WORLD_DIRTY);
    UpdateTopDown(&root);
    // With an identity matrix the lump sits where its parent is, at x = 5, and the child adds its
    // own y = 1.
    EXPECT_TRUE(QvMatrixNear(lump->worldMatrix, At(5, 0, 0), kTolerance));
    EXPECT_TRUE(QvMatrixNear(child->worldMatrix, At(5, 1, 0), kTolerance));
}

TEST(LumpMatrix, WorldMatricesFollowTheParentAsTheFlagsSay) {
    struct Case {
        const char* what;
        std::uint32_t flags;
        qvM34 expected;
    };
    const qvM34 parentMatrix = QuarterTurnY(10, 0, 0);
    const qvM34 local = At(1, 2, 3);
    qvM34 composed;
    // The local matrix is the left factor, as points are row vectors: they go through the local
    // matrix first and the parent's second.
    qv_M34_Mul(&composed, local, parentMatrix);
    qvM34 translatedOnly = local;
    // The child's offset is added to the parent's position as it stands, without being turned: x
    // is 1 + 10, and the child keeps its own rotation.
    translatedOnly.m[3][0] += 10;
    const Case cases[] = {
        {"inherits rotation and translation", 0, composed},
        {"translation only keeps its own orientation", Lump::TRANSLATION_ONLY, translatedOnly},
        {"world absolute ignores the parent", Lump::WORLD_ABSOLUTE, local},
    };
    for (const Case& c : cases) {
        Lump parent("parent");
        parent.SetMatrix(parentMatrix);
        Lump* child = new Lump("child");
        parent.AppendChild(child);
        child->SetMatrix(local);
        child->flags |= c.flags;
        UpdateTopDown(&parent);
        EXPECT_TRUE(QvMatrixNear(child->worldMatrix, c.expected, kTolerance)) << c.what;
        // An update clears the dirty flag but leaves MATRIX_CHANGED, which is for others to see
        // and clear.
        EXPECT_FALSE(child->flags & Lump::WORLD_DIRTY) << c.what;
        EXPECT_TRUE(child->flags & Lump::MATRIX_CHANGED) << c.what;
        // The matrix built from local matrices agrees with the cache, dirty or not.
        qvM34 fromLocals;
        child->GetWorldMatrix(&fromLocals);
        // GetWorldMatrix multiplies the local matrices up to the root and does not look at
        // TRANSLATION_ONLY, so for that flag the full product is expected here and not the cached
        // value.
        EXPECT_TRUE(QvMatrixNear(fromLocals, c.flags & Lump::TRANSLATION_ONLY ? composed : c.expected, kTolerance)) << c.what;
    }
}

TEST(LumpMatrix, RelativeMatrices) {
    Lump world("ancestor");
    // Placed far away so that a result in which the common ancestor did not cancel out would be
    // off by about 100.
    world.SetMatrix(QuarterTurnY(100, 0, 0));
    Lump* a = new Lump("a");
    Lump* b = new Lump("b");
    world.AppendChild(a);
    world.AppendChild(b);
    a->SetMatrix(At(1, 0, 0));
    b->SetMatrix(QuarterTurnY(0, 5, 0));
    Lump* absolute = new Lump("absolute");
    Lump* belowAbsolute = new Lump("below");
    b->AppendChild(absolute);
    absolute->AppendChild(belowAbsolute);
    absolute->flags |= Lump::WORLD_ABSOLUTE;
    absolute->SetMatrix(At(0, 0, 7));
    belowAbsolute->SetMatrix(At(0, 1, 0));

    qvM34 out;
    // A lump relative to itself is the identity. Null stands for the world, so null against null
    // is the identity as well.
    Lump::GetRelativeMatrix(&out, a, a);
    EXPECT_TRUE(QvMatrixNear(out, *qv_M34_Identity(), kTolerance));
    Lump::GetRelativeMatrix(&out, nullptr, nullptr);
    EXPECT_TRUE(QvMatrixNear(out, *qv_M34_Identity(), kTolerance));

    // From world space into b: the inverse of b's world matrix.
    qvM34 bWorld;
    b->GetWorldMatrix(&bWorld);
    qvM34 inverse;
    qv_M34_Invert(&inverse, bWorld);
    Lump::GetRelativeMatrix(&out, nullptr, b);
    EXPECT_TRUE(QvMatrixNear(out, inverse, kTolerance));

    // Siblings meet at their common ancestor, whose matrix drops out: a's local times inverse of b's.
    qvM34 bInverse;
    qv_M34_Invert(&bInverse, b->localMatrix);
    qvM34 expected;
    // The product reads from left to right: out of a into the common parent, then from there into
    // b.
    qv_M34_Mul(&expected, a->localMatrix, bInverse);
    Lump::GetRelativeMatrix(&out, a, b);
    EXPECT_TRUE(QvMatrixNear(out, expected, kTolerance));

    // Below a world-absolute lump the chain stops there.
    qv_M34_Mul(&expected, belowAbsolute->localMatrix, absolute->localMatrix);
    Lump::GetRelativeMatrix(&out, belowAbsolute, nullptr);
    // The chain is the lower matrix times that of the absolute lump. The matrices of b and of the
    // ancestor must not enter, or the result would be turned and moved by 100.
    EXPECT_TRUE(QvMatrixNear(out, expected, kTolerance));
}

TEST(LumpMatrix, MakingAbsoluteAndBackRestoresTheLocalMatrixAndRecordsBothWays) {
    qv_lumptest::HookSpy spy;
    Lump parent("parent");
    parent.SetMatrix(QuarterTurnY(3, 4, 5));
    Lump* child = new Lump("child");
    parent.AppendChild(child);
    const qvM34 local = QuarterTurnY(1, 2, 3);
    child->SetMatrix(local);
    // Taken before the flag changes, as the local matrix has to become exactly this so that the
    // lump does not move in the world.
    qvM34 worldBefore;
    child->GetWorldMatrix(&worldBefore);

    child->MakeWorldAbsolute();
    EXPECT_TRUE(child->flags & Lump::WORLD_ABSOLUTE);
    EXPECT_TRUE(QvMatrixNear(child->localMatrix, worldBefore, kTolerance));
    // The lump is absolute already. Multiplying by the parent again would move it, so the second
    // call has to leave the matrix alone.
    child->MakeWorldAbsolute();
    EXPECT_TRUE(QvMatrixNear(child->localMatrix, worldBefore, kTolerance));

    // Multiplies by the inverse of the parent's world matrix, which gives the first local matrix
    // back to within rounding.
    child->MakeParentRelative();
    EXPECT_FALSE(child->flags & Lump::WORLD_ABSOLUTE);
    EXPECT_TRUE(QvMatrixNear(child->localMatrix, local, kTolerance));
    child->MakeParentRelative();

    // Four calls but two records: the repeated ones change nothing and must not be recorded
    // either.
    ASSERT_EQ(spy.calls.size(), 2u);
    EXPECT_EQ(spy.calls[0], "MAKE_MATRIX_GLOBAL 1");
    EXPECT_EQ(spy.calls[1], "MAKE_MATRIX_GLOBAL 0");
}

TEST(LumpMatrix, HandednessIsTheDeterminantSignAgainstTheParent) {
    Lump parent("parent");
    Lump* child = new Lump("child");
    parent.AppendChild(child);
    qvM34 flipped = At(0, 0, 0);
    flipped.m[0][0] = -1.0f;

    // The bits of the argument choose the rows to negate: 1 is X, 2 is Y and 4 is Z. One negated
    // row makes the determinant negative, and the result says whether the lump is mirrored now.
    EXPECT_TRUE(parent.Mirror(1));  // negated X row
    child->SetMatrix(flipped);
    // The child's matrix is negative and so is its parent's. The two signs cancel, so the child
    // appears the right way round in the world.
    EXPECT_FALSE(child->UpdateMirrored());  // mirrored twice
    EXPECT_FALSE(child->flags & Lump::MIRRORED);
    child->SetMatrix(At(1, 1, 1));
    // An unmirrored matrix below a mirrored parent gives a mirrored child. The flag therefore has
    // to be worked out again when a parent changes, not just when the lump's own matrix does.
    EXPECT_TRUE(child->UpdateMirrored());
    EXPECT_TRUE(parent.Mirror(2 | 4));  // three negated rows: still negative
    // Negating three rows flips the sign three times, here from negative to positive. The calls
    // add up: each one works on the matrix the one before has left.
    EXPECT_FALSE(parent.Mirror(1 | 2 | 4));
}

TEST(LumpMatrix, PointsAndDirectionsCarriedToWorldStopAtAnAbsoluteLump) {
    Lump top("top");
    // Stands 100 away so that going on past the absolute lump would show in the result.
    top.SetMatrix(At(100, 0, 0));
    Lump* absolute = new Lump("absolute");
    top.AppendChild(absolute);
    absolute->SetMatrix(QuarterTurnY(0, 10, 0));
    absolute->flags |= Lump::WORLD_ABSOLUTE;
    Lump* leaf = new Lump("leaf");
    absolute->AppendChild(leaf);
    leaf->SetMatrix(At(1, 0, 0));

    qvV3 point;
    // Without a point the lump's own origin is carried. It lies at (1, 0, 0) in the absolute lump,
    // the quarter turn takes that to (0, 0, -1), and the translation adds 10 in Y.
    leaf->TransformPointToWorld(&point, nullptr);
    EXPECT_TRUE(QvV3Near(point, {0, 10, -1}, kTolerance));
    qvV3 direction;
    leaf->TransformDirectionToWorld(&direction, {1, 0, 0});
    // The same turn, but a direction has no place: neither translation enters.
    EXPECT_TRUE(QvV3Near(direction, {0, 0, -1}, kTolerance));
}

TEST(LumpMatrix, SubtreeTranslationsAndRelativeWorldMatrices) {
    Lump root("root");
    root.SetMatrix(At(50, 50, 50));
    Lump* a = new Lump("a");
    Lump* b = new Lump("b");
    root.AppendChild(a);
    root.AppendChild(b);
    a->SetMatrix(At(2, 0, 0));
    b->SetMatrix(At(4, 2, 0));
    Lump* leaf = new Lump("leaf");
    b->AppendChild(leaf);
    leaf->SetMatrix(At(0, 0, 6));

    qvBox box;
    // Collects the local translations as plain numbers without composing them: (50, 50, 50), (2,
    // 0, 0), (4, 2, 0) and (0, 0, 6). Their smallest and largest values give the box from 0 to 50.
    root.GetTranslationBounds(&box);
    EXPECT_TRUE(QvV3Near(box.min, {0, 0, 0}, 0));
    EXPECT_TRUE(QvV3Near(box.max, {50, 50, 50}, 0));

    // The translations of a and b span (2, 0, 0) to (4, 2, 0) with the middle at (3, 1, 0). Taking
    // that away leaves (-1, -1, 0) and (1, 1, 0). The same is done at each level below.
    root.CentreChildren();
    EXPECT_TRUE(QvV3Near({a->localMatrix.m[3][0], a->localMatrix.m[3][1], 0}, {-1, -1, 0}, kTolerance));
    EXPECT_TRUE(QvV3Near({b->localMatrix.m[3][0], b->localMatrix.m[3][1], 0}, {1, 1, 0}, kTolerance));
    EXPECT_FLOAT_EQ(leaf->localMatrix.m[3][2], 0.0f);  // the only child sits on its parent

    // Adds the offset to the local matrix of each lump, so in the world it adds up with the depth
    // and a lump two levels down moves by three offsets.
    root.TranslateRecursive({1, 0, 0});
    EXPECT_FLOAT_EQ(root.localMatrix.m[3][0], 51.0f);
    EXPECT_FLOAT_EQ(a->localMatrix.m[3][0], 0.0f);

    root.ResetSubtreeWorldMatrices();
    EXPECT_TRUE(QvMatrixNear(root.worldMatrix, *qv_M34_Identity(), 0));
    // The root's world matrix is set to the identity, so its own 51 does not count: (2, 1, 0) from
    // b plus (1, 0, 0) from the leaf is (3, 1, 0).
    EXPECT_TRUE(QvV3Near({leaf->worldMatrix.m[3][0], leaf->worldMatrix.m[3][1], leaf->worldMatrix.m[3][2]}, {3, 1, 0}, kTolerance));
}

TEST(LumpMatrix, WorldBoundsComeFromTheObjectOrAreEmpty) {
    Lump lump("boxed");
    lump.UpdateWorldMatrix();
    // An empty box has its minimum at the largest float and its maximum at the smallest, so
    // merging anything into it gives the other box without a special case.
    EXPECT_EQ(lump.worldBounds.min.x, 3.4028235e38f);
    EXPECT_EQ(lump.worldBounds.max.z, -3.4028235e38f);

    auto* object = new qv_lumptest::CountingObject();
    object->hasBox = true;
    // The six floats are the minimum and then the maximum, so counting up gives (0, 1, 2) and (3,
    // 4, 5).
    for (int i = 0; i < 6; ++i) object->boxFloats[i] = static_cast<float>(i);
    lump.SetObject(object);
    object->Release();
    // The lump was brought up to date above, so it is marked again before the update that has to
    // pick up the new object's box.
    lump.MarkMatrixDirty();
    lump.UpdateWorldMatrix();
    EXPECT_TRUE(QvV3Near(lump.worldBounds.min, {0, 1, 2}, 0));
    EXPECT_TRUE(QvV3Near(lump.worldBounds.max, {3, 4, 5}, 0));
}

}  // namespace qv_lumpmatrix_test

// Lump pools: growth, cloning of template hierarchies, giving lumps back (leaves first, ordinary lumps
// below pool lumps, lumps the dynamics side keeps), the deferred list and destruction.
namespace qv_lump_pool_test {

using QV::Lump;
using qv_lumptest::CountingObject;
using qv_lumptest::HookSpy;

// What the bind hook saw: "<userWord>:<entry>" per call.
std::vector<std::string>& Binds() {
    // Kept inside the function so that the hook, which captures nothing, and the tests reach the
    // same list.
    static std::vector<std::string> binds;
    return binds;
}

class LumpPoolTest : public ::testing::Test {
protected:
    LumpPoolTest() {
        Binds().clear();
        // The spy member has been constructed at this point and has saved the original hooks, so
        // changing the global set here is undone at the end.
        qvLumpHooks& hooks = qv_Lump_GetHooks();
        hooks.dynPoolBindLump = [](Lump* lump, std::uint16_t entry) {
            Binds().push_back(std::to_string(lump->userWord) + ":" + std::to_string(entry));
        };
        // The user word 99 marks a lump that may not go back yet. Setting it to another value
        // later is how a test makes the dynamics side let go.
        hooks.lumpPoolKeeps = [](const Lump* lump) { return lump->userWord == 99; };
        qv_LumpPool_Init(&pool, nullptr);
    }
    // Destroying the pool calls the hooks, so it happens in the destructor's body while they are
    // still installed. The members are destroyed after it.
    ~LumpPoolTest() override { qv_LumpPool_Destroy(&pool); }

    // A pool lump tagged with word, under parent when given.
    Lump* Tagged(std::uint32_t word, Lump* parent = nullptr) {
        // The word is written after the acquisition, so bindings made while acquiring are logged
        // with whatever the lump held before.
        Lump* lump = qv_LumpPool_Acquire(&pool);
        lump->userWord = word;
        if (parent) parent->AppendChild(lump);
        return lump;
    }
    static std::vector<std::uint32_t> ChildWords(const Lump* lump) {
        std::vector<std::uint32_t> words;
        for (const Lump* child = lump->firstChild; child; child = child->nextSibling) words.push_back(child->userWord);
        return words;
    }

    HookSpy spy;  // restores the hooks after the pool is gone
    qvLumpPool pool;
};

TEST_F(LumpPoolTest, ANewPoolHoldsAHundredAndGrowsOneAtATime) {
    EXPECT_EQ(pool.freeCount, 100);
    ASSERT_EQ(pool.allLumps.size(), 100u);
    // Names are not used for pool lumps. The flag is what tells them from ordinary lumps when a
    // mixed tree is released.
    for (const Lump* lump : pool.allLumps) {
        EXPECT_TRUE(lump->flags & Lump::POOL_OWNED);
        EXPECT_EQ(lump->name, nullptr);
    }
    std::vector<Lump*> taken;
    // The first hundred empty the free list and the last one makes a new lump. All of them stay
    // listed in allLumps, free or not, which is how the pool finds them when it is destroyed.
    for (int i = 0; i < 101; ++i) taken.push_back(qv_LumpPool_Acquire(&pool));
    EXPECT_EQ(pool.allLumps.size(), 101u) << "the 101st acquisition grows by exactly one";
    EXPECT_EQ(pool.freeCount, 0);
    // Unlike Acquire, this call does not grow the pool, so it answers null when nothing is free.
    EXPECT_EQ(qv_LumpPool_TryAcquire(&pool), nullptr);
    EXPECT_EQ(taken[0]->listNext, nullptr) << "a handed-out lump is off the chain";
    for (Lump* lump : taken) qv_LumpPool_Release(&pool, lump);
    EXPECT_EQ(pool.freeCount, 101);
}

TEST_F(LumpPoolTest, CloneTreeCopiesEachLumpAndReversesTheChildren) {
    Lump root_template("root");
    CountingObject* object = new CountingObject();
    root_template.SetObject(object);
    object->Release();
    root_template.userWord = 7;
    root_template.ownerType = 48;
    root_template.poolIndex = 3;
    // These fields are given distinct values so that a field missing from the copy shows up as its
    // default in the checks below.
    root_template.poolFlags = 0x21;
    qvM34 placed = root_template.localMatrix;
    placed.m[3][0] = 5.0f;
    root_template.SetMatrix(placed);
    for (std::uint32_t word : {1u, 2u, 3u}) {
        Lump* child = new Lump("child");
        child->userWord = word;
        root_template.AppendChild(child);
    }

    Lump* clone = qv_LumpPool_CloneTree(&pool, &root_template);
    ASSERT_NE(clone, nullptr);
    EXPECT_EQ(clone->object, object) << "the object is shared";
    // One attachment by the template and one by the clone.
    EXPECT_EQ(object->attaches, 2);
    EXPECT_TRUE(clone->flags & Lump::POOL_OWNED);
    EXPECT_EQ(clone->userWord, 7u);
    EXPECT_EQ(clone->ownerType, 48u);
    EXPECT_EQ(clone->poolIndex, 3u);
    EXPECT_EQ(clone->poolFlags, 0x21u);
    EXPECT_EQ(clone->localMatrix.m[3][0], 5.0f);
    // The children are attached at the front one by one, so they end up in the opposite order.
    // Code that looks up a clone's children by index cannot use the template's indices.
    EXPECT_EQ(ChildWords(clone), (std::vector<std::uint32_t>{3, 2, 1}));
    // The word in front is 0 because the binding is made before the template's user word is
    // copied.
    EXPECT_EQ(Binds().front(), "0:3") << "bound to the template's pool entry";
    // Four lumps were taken for the root and its three children.
    EXPECT_EQ(pool.freeCount, 96);

    qv_LumpPool_ReleaseTree(&pool, clone);
    EXPECT_EQ(pool.freeCount, 100);
    EXPECT_EQ(object->detaches, 1) << "told it is detached";
    EXPECT_EQ(object->refMirror, 1) << "the clone's reference is released";
    // The lump is empty again when it goes back, so the next user does not find an old object or
    // old children in it.
    EXPECT_EQ(clone->object, nullptr);
    EXPECT_EQ(clone->firstChild, nullptr);
}

TEST_F(LumpPoolTest, ReleaseTreeGoesFromTheLeavesUpAndTakesOrdinaryLumpsOnlyBelowPoolLumps) {
    // Pool chain 1 -> 2 -> 3: unbound leaves first.
    Lump* top = Tagged(1);
    Lump* middle = Tagged(2, top);
    Tagged(3, middle);
    // Drops what acquiring has logged, which leaves the release's own calls.
    Binds().clear();
    qv_LumpPool_ReleaseTree(&pool, top);
    // The bottom lump comes first, so no lump goes back while something still hangs below it.
    // Entry 0 unbinds.
    EXPECT_EQ(Binds(), (std::vector<std::string>{"3:0", "2:0", "1:0"}));
    EXPECT_EQ(pool.freeCount, 100);

    // An ordinary root holding a pool lump (with an ordinary lump below it) and an ordinary pair.
    Lump ordinary_root("root");
    Lump* pooled = Tagged(10, &ordinary_root);
    Lump* below_pooled = new Lump("below pool");
    pooled->AppendChild(below_pooled);
    Lump* plain = new Lump("plain");
    ordinary_root.AppendChild(plain);
    Lump* below_plain = new Lump("below plain");
    plain->AppendChild(below_plain);
    // The root is ordinary and stays with its user. Only the pool lump is taken, and the ordinary
    // lump below it goes along because its parent is leaving.
    qv_LumpPool_ReleaseTree(&pool, &ordinary_root);
    EXPECT_EQ(pooled->parent, nullptr);
    EXPECT_EQ(below_pooled->parent, nullptr) << "taken back with its pool parent";
    // One more than the pool has made: the ordinary lump has been put on the free list too.
    EXPECT_EQ(pool.freeCount, 101);
    EXPECT_EQ(plain->parent, &ordinary_root) << "an ordinary lump under an ordinary parent stays";
    EXPECT_EQ(below_plain->parent, plain);
    EXPECT_EQ(qv_LumpPool_Acquire(&pool), below_pooled) << "the last one given back is handed out first";
    delete below_pooled;  // an ordinary lump: the pool never constructed it
}

TEST_F(LumpPoolTest, ALumpTheDynamicsSideKeepsIsSkippedWithItsSubtree) {
    Lump* parent = Tagged(1);
    Lump* kept = Tagged(99, parent);
    Lump* under_kept = Tagged(4, kept);
    Lump* sibling = Tagged(5, parent);
    // Four lumps are out, so 96 are free. The release takes the parent and the sibling and passes
    // over the kept lump, which brings the count to 98.
    qv_LumpPool_Release(&pool, parent);
    EXPECT_EQ(pool.freeCount, 98) << "the parent and its free sibling";
    EXPECT_EQ(sibling->parent, nullptr);
    // The link is left as it is, so the kept lump still points to a parent that is back on the
    // free list. Its user has to release it before relying on that parent.
    EXPECT_EQ(kept->parent, parent) << "kept lumps stay attached";
    EXPECT_EQ(under_kept->parent, kept);
    // The kept subtree is the user's to give back once the dynamics side lets go.
    kept->userWord = 0;
    // Takes the lump and the one below it, which makes the pool complete again.
    qv_LumpPool_Release(&pool, kept);
    EXPECT_EQ(pool.freeCount, 100);
}

TEST_F(LumpPoolTest, ReleaseClearsTheOwnerWords) {
    Lump* lump = Tagged(1);
    int owner = 0;
    lump->owner = &owner;
    lump->ownerType = 32;
    lump->poolFlags = 0x3;
    lump->poolIndex = 9;
    qv_LumpPool_Release(&pool, lump);
    EXPECT_EQ(lump->owner, nullptr);
    EXPECT_EQ(lump->ownerType, 0u);
    EXPECT_EQ(lump->poolFlags, 0u);
    // Release clears the owner, its type and the pool flags, but leaves the index standing.
    EXPECT_EQ(lump->poolIndex, 9u) << "the binding is the dynamics pool's to drop";
}

TEST_F(LumpPoolTest, DeferredLumpsWaitForTheSharedPool) {
    Lump* a = Tagged(1);
    Lump* b = Tagged(2);
    Lump holder("holder");
    holder.AppendChild(a);
    // Without a shared pool there is no list to put the lump on. The call answers false and does
    // not detach it, so the caller still has to release it in some other way.
    EXPECT_FALSE(qv_LumpPool_DeferRelease(a)) << "no shared pool";
    EXPECT_EQ(a->parent, &holder);

    qv_LumpPool_SetShared(&pool);
    EXPECT_TRUE(qv_LumpPool_DeferRelease(a));
    EXPECT_TRUE(qv_LumpPool_DeferRelease(b));
    // The lump is detached at once and released later. This also matters for the holder, which
    // would otherwise delete a lump that belongs to the pool.
    EXPECT_EQ(a->parent, nullptr);
    // New entries go to the front, so b, which was added last, leads to a. They do not count as
    // free yet.
    EXPECT_EQ(pool.deferred, b);
    EXPECT_EQ(b->listNext, a);
    EXPECT_EQ(pool.freeCount, 98);
    qv_LumpPool_ReleaseDeferred(&pool);
    EXPECT_EQ(pool.deferred, nullptr);
    EXPECT_EQ(pool.freeCount, 100);
    // The chain is released last first, so its first lump is on top of the free list.
    EXPECT_EQ(qv_LumpPool_Acquire(&pool), b);
    EXPECT_EQ(qv_LumpPool_Acquire(&pool), a);

    // Destroying the pool releases what is still deferred.
    EXPECT_TRUE(qv_LumpPool_DeferRelease(a));
    EXPECT_TRUE(qv_LumpPool_DeferRelease(b));
    // The shared pointer is cleared before the pool is destroyed, so nothing can defer a lump to a
    // pool that is gone.
    qv_LumpPool_SetShared(nullptr);
    qv_LumpPool_Destroy(&pool);
    EXPECT_EQ(pool.freeCount, 0);
    EXPECT_TRUE(pool.allLumps.empty());
    qv_LumpPool_Init(&pool, nullptr);  // for the fixture's own destroy
}

}  // namespace qv_lump_pool_test

// Hierarchy bounds and ray casts: limits, nearest and first hits, face sides, degenerate faces, octrees,
// filters, the hit hook and the detailed hit record.
using QV::Lump;
using QV::LumpRay;
using QV::LumpRayFilter;

namespace qv_lumpraycast_test {

using qv_test::At;
using qv_test::Holder;

// A model of the given triangles whose hits carry barycentric UVs.
QV::Model* Mesh(const std::vector<qvV3>& corners, QV::Material* material = nullptr) {
    // The corners are taken three at a time, and their order decides which side is the front.
    return qv_test::Mesh(corners, {.material = material, .cornerUvs = true});
}

// The unit floor triangle in y = 0 facing up: corners (0,0,0), (0,0,1), (1,0,0).
QV::Model* Floor(QV::Material* material = nullptr) { return Mesh({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}}, material); }

// The direction has length 1, so a ray that is not infinite covers exactly one unit downwards from
// its origin.
LumpRay Down(float x, float y, float z, bool infinite = true) { return {{x, y, z}, {0, -1, 0}, static_cast<std::uint8_t>(infinite)}; }

struct Cast {
    bool hit;
    float distance;
    Lump* lump;
    int face;
    qvV3 point;
};

Cast CastRay(Lump* lump, const LumpRay& ray, const LumpRayFilter* filter = nullptr) {
    Cast c{};
    // Neither 1 nor 99 is a result a cast here can give. A test that finds null and 0 after a miss
    // therefore knows that the cast has written them. The pointer is compared and never followed.
    c.lump = reinterpret_cast<Lump*>(1);
    c.face = 99;
    c.hit = Lump::RayIntersect(lump, ray, filter, &c.distance, &c.lump, &c.face, &c.point, nullptr, nullptr);
    return c;
}

}  // namespace qv_lumpraycast_test

using namespace qv_lumpraycast_test;

TEST(LumpRayCast, SegmentsReachTheirEndPointAndMissesLeaveTheEntryValues) {
    Lump root("r");
    Lump* floor = Holder(&root, "f", Floor());
    Cast c = CastRay(&root, Down(0.25f, 1.0f, 0.25f, false));
    EXPECT_TRUE(c.hit) << "the segment ends exactly on the face";
    EXPECT_FLOAT_EQ(c.distance, 1.0f);
    EXPECT_EQ(c.lump, floor);
    EXPECT_EQ(c.face, 0);
    EXPECT_TRUE(QvV3Near(c.point, {0.25f, 0, 0.25f}, 1e-6f));

    c = CastRay(&root, {{0.25f, 2.0f, 0.25f}, {0, -1, 0}, 0});
    EXPECT_FALSE(c.hit) << "a segment ending one unit short";
    // A segment's search starts with a limit just above 1, which lets a hit at the very end count.
    // After a miss that starting limit is what the distance still holds.
    EXPECT_FLOAT_EQ(c.distance, 1.00001f);
    EXPECT_EQ(c.lump, nullptr);
    EXPECT_EQ(c.face, 0);
    EXPECT_TRUE(QvV3Exact(c.point, {0, 0, 0}));

    // Inside the floor triangle x + z is at most 1, and 0.9 + 0.9 is not. The ray meets the plane
    // but not the face.
    c = CastRay(&root, Down(0.9f, 1.0f, 0.9f));
    EXPECT_FALSE(c.hit) << "outside the triangle";
    // An infinite ray starts with the largest float as its limit, so its miss looks different from
    // that of a segment. The returned flag is what tells a hit from a miss.
    EXPECT_EQ(c.distance, 3.4028235e38f);
}

TEST(LumpRayCast, TheNearestHitWinsUnlessTheFirstIsAskedFor) {
    Lump root("r");
    // The far floor is the first child on purpose: the order of the walk and the order of distance
    // disagree, which separates the two modes.
    Holder(&root, "low", Floor(), At(0, -5, 0));
    Lump* high = Holder(&root, "high", Floor(), At(0, -1, 0));
    Cast c = CastRay(&root, Down(0.25f, 0, 0.25f));
    EXPECT_EQ(c.lump, high);
    EXPECT_FLOAT_EQ(c.distance, 1.0f);
    EXPECT_TRUE(QvV3Near(c.point, {0.25f, -1, 0.25f}, 1e-6f));

    // With this bit the cast ends at the first face it meets in walk order. That saves time when
    // the question is just whether something is in the way, but the distance is not the shortest.
    const LumpRayFilter first{QV::kRayFilter_FirstHit, 0, 0, 0, 0, 0, 0};
    c = CastRay(&root, Down(0.25f, 0, 0.25f), &first);
    EXPECT_STREQ(c.lump->name, "low") << "walk order: the first child is tested first";
    EXPECT_FLOAT_EQ(c.distance, 5.0f);
}

TEST(LumpRayCast, FaceSidesFollowTheMaterialOrTheFilter) {
    QV::Material* twoSided = new QV::Material("two");
    twoSided->mFlags |= QV::kMaterialFlag_DoubleSided;
    QV::Material* unpickable = new QV::Material("ghost");
    unpickable->mFlags |= QV::kMaterialFlag_Unpickable;
    {
        // The lumps live in this inner block, so their models give up the materials before those
        // are released below.
        Lump plain("p");
        Holder(&plain, "f", Floor());
        Lump doubled("d");
        Holder(&doubled, "f", Floor(twoSided));
        Lump ghost("g");
        Holder(&ghost, "f", Floor(unpickable));
        // Comes from below, so it meets the back of a floor that faces up.
        const LumpRay fromBelow{{0.25f, -1, 0.25f}, {0, 1, 0}, 1};
        // With the cull bit the filter decides which sides count and the material's own flag is
        // not asked. The other bit then allows the back.
        const LumpRayFilter bothSides{QV::kRayFilter_CullByFilter | QV::kRayFilter_BothSides, 0, 0, 0, 0, 0, 0};
        const LumpRayFilter frontOnly{QV::kRayFilter_CullByFilter, 0, 0, 0, 0, 0, 0};
        const struct {
            Lump* lump;
            const LumpRayFilter* filter;
            bool hit;
        } cases[] = {
            {&plain, nullptr, false},   {&plain, &bothSides, true},    {&doubled, nullptr, true},
            {&doubled, &frontOnly, false}, {&ghost, &bothSides, false},
        };
        // The pairs show who decides: without a filter the double-sided material lets the back
        // count, and the front-only filter overrules it. No filter makes an unpickable face count.
        for (const auto& c : cases) EXPECT_EQ(CastRay(c.lump, fromBelow, c.filter).hit, c.hit) << c.lump->name << " " << (c.filter ? c.filter->mode : 0);
        EXPECT_FALSE(CastRay(&ghost, Down(0.25f, 1, 0.25f)).hit) << "unpickable faces are ignored from the front too";
    }
    qv_Material_Release(twoSided);
    qv_Material_Release(unpickable);
}

TEST(LumpRayCast, ATinyFaceTakesTheXAxisAsItsNormal) {
    // True normal -X; below the length limit the face counts as facing +X.
    Lump root("r");
    // The edges are 0.0001 long. Their cross product has a length of about 1e-8, too little to be
    // normalised into a dependable direction.
    Holder(&root, "tiny", Mesh({{0, 0, 0}, {0, 0, 1e-4f}, {0, 1e-4f, 0}}));
    EXPECT_TRUE(CastRay(&root, {{1, 2e-5f, 2e-5f}, {-1, 0, 0}, 1}).hit);
    // With the true normal the two results would be the other way round, so the pair of casts
    // tells which normal was used.
    EXPECT_FALSE(CastRay(&root, {{-1, 2e-5f, 2e-5f}, {1, 0, 0}, 1}).hit);
}

TEST(LumpRayCast, MaterialAndOwnerFiltersAndSkippedLumps) {
    QV::Material* tagged = new QV::Material("tagged");
    tagged->mRayFilter = 0x30;
    {
        Lump root("r");
        Lump* a = Holder(&root, "a", Floor(tagged), At(0, -1, 0));
        a->ownerType = 32;
        // The material's value is masked and compared: 0x30 & 0xF0 is 0x30, which passes here and
        // fails against the wanted 0x10. The owner filters work the same way on the lump's owner
        // type.
        const LumpRayFilter wantTag{QV::kRayFilter_Material, 0xF0, 0x30, 0, 0, 0, 0};
        const LumpRayFilter otherTag{QV::kRayFilter_Material, 0xF0, 0x10, 0, 0, 0, 0};
        const LumpRayFilter vehicles{QV::kRayFilter_Owner, 0, 0, 0xFF, 32, 0, 0};
        const LumpRayFilter peds{QV::kRayFilter_Owner, 0, 0, 0xFF, 48, 0, 0};
        EXPECT_TRUE(CastRay(&root, Down(0.25f, 0, 0.25f), &wantTag).hit);
        EXPECT_FALSE(CastRay(&root, Down(0.25f, 0, 0.25f), &otherTag).hit);
        EXPECT_TRUE(CastRay(&root, Down(0.25f, 0, 0.25f), &vehicles).hit);
        EXPECT_FALSE(CastRay(&root, Down(0.25f, 0, 0.25f), &peds).hit);
        // Each of the three flags is set alone and cleared again, so each one is shown to be
        // enough by itself.
        for (std::uint32_t skip : {std::uint32_t(Lump::NO_RAY_CAST), std::uint32_t(Lump::RAY_SKIP_OBJECT), std::uint32_t(Lump::RAY_SKIP_MODEL)}) {
            a->flags |= skip;
            EXPECT_FALSE(CastRay(&root, Down(0.25f, 0, 0.25f)).hit) << skip;
            a->flags &= ~skip;
        }
        a->flags &= ~Lump::ACTIVE;
        EXPECT_FALSE(CastRay(&root, Down(0.25f, 0, 0.25f)).hit);
    }
    qv_Material_Release(tagged);
}

TEST(LumpRayCast, AnOctreeAnswersForItsWholeSubtree) {
    qv_lumptest::HookSpy spy;
    static int casts = 0;
    // The last filter handed to the octree is copied here, since the pointer is not good for use
    // after the cast.
    static LumpRayFilter passed{};
    casts = 0;
    qv_Lump_GetHooks().octreeRayCast = [](qvOctree*, const LumpRay&, const LumpRayFilter* filter, float*, Lump**, int*,
                                          float*) {
        ++casts;
        // The mode 0xDEAD is a mark for "no filter was passed", which a default filter could not
        // show.
        passed = filter ? *filter : LumpRayFilter{0xDEAD, 0, 0, 0, 0, 0, 0};
        return false;
    };
    Lump root("r");
    Lump* holder = Holder(&root, "o", nullptr, At(0, -1, 0));
    Holder(holder, "f", Floor());
    // Any address will do, because the replaced hook does not look at it. The flag has to be set
    // together with the pointer.
    holder->octree = reinterpret_cast<qvOctree*>(&casts);
    holder->flags |= Lump::HAS_OCTREE;
    EXPECT_FALSE(CastRay(&root, Down(0.25f, 0, 0.25f)).hit) << "the octree missed, the child is not tested";
    EXPECT_EQ(casts, 1);
    EXPECT_EQ(passed.mode, 0xDEADu) << "no filter: none is passed on";
    // The octree's filter is the cast's own, masks and all (not just its mode bits).
    const LumpRayFilter masked{QV::kRayFilter_Material | QV::kRayFilter_Owner, 0xF0, 0x30, 0x0F, 0x02, 0x300, 0x100};
    EXPECT_FALSE(CastRay(&root, Down(0.25f, 0, 0.25f), &masked).hit);
    EXPECT_EQ(casts, 2);
    EXPECT_EQ(std::vector<std::uint32_t>({passed.mode, passed.materialMask, passed.materialValue, passed.ownerMask,
                                          passed.ownerValue, passed.shapeOwnerMask, passed.shapeOwnerValue}),
              std::vector<std::uint32_t>({masked.mode, 0xF0, 0x30, 0x0F, 0x02, 0x300, 0x100}));
    // With this bit the octree is left out and the walk goes down to the child, which does lie
    // under the ray. The number of octree casts stays at 2.
    const LumpRayFilter noOctrees{QV::kRayFilter_NoOctrees, 0, 0, 0, 0, 0, 0};
    EXPECT_TRUE(CastRay(&root, Down(0.25f, 0, 0.25f), &noOctrees).hit);
    EXPECT_EQ(casts, 2);

    // An octree hit reports the filed lump, placed relative to the starting lump.
    qv_Lump_GetHooks().octreeRayCast = [](qvOctree*, const LumpRay& ray, const LumpRayFilter*, float* limit, Lump** hit,
                                          int* face, float*) {
        *limit = ray.origin.y;  // the ray arrives in the holder's space: (.., 1, ..)
        *hit = nullptr;
        *face = 3;
        return true;
    };
    // The ray starts at y = 0 and the holder is at y = -1, so in the holder's space it starts at y
    // = 1, which the hook returns as the distance. The hook names no lump, so the holder itself is
    // reported.
    Cast c = CastRay(&root, Down(0.25f, 0, 0.25f));
    EXPECT_TRUE(c.hit);
    EXPECT_EQ(c.lump, holder);
    EXPECT_EQ(c.face, 3);
    EXPECT_FLOAT_EQ(c.distance, 1.0f);
    // The octree is not a real one, so it is taken off before the lump is destroyed.
    holder->flags &= ~Lump::HAS_OCTREE;
    holder->octree = nullptr;
}

TEST(LumpRayCast, TheHitHookVetoesAndTextureCoordinatesFollowTheWeights) {
    Lump root("r");
    Holder(&root, "f", Floor());
    static int calls = 0;
    calls = 0;
    const QV::LumpRayHitHook previous = Lump::SetRayHitHook([](Lump*, int, float, const qvV3&, qvM34*, const qvV2& uv) {
        ++calls;
        // The answer decides whether the hit counts. Here a hit is refused from u = 0.5 upwards.
        return uv.x < 0.5f;
    });
    // Corner 1 (0,0,1) has u = 1, corner 2 (1,0,0) has v = 1.
    qvV2 uv{-1, -1};
    float distance = 0;
    EXPECT_TRUE(Lump::RayIntersect(&root, Down(0.25f, 1, 0.125f), nullptr, &distance, nullptr, nullptr, nullptr, nullptr, &uv));
    // The weight of a corner is its texture value: z runs towards corner 1 and gives u = 0.125, x
    // runs towards corner 2 and gives v = 0.25.
    EXPECT_NEAR(uv.x, 0.125f, 1e-6f);
    EXPECT_NEAR(uv.y, 0.25f, 1e-6f);
    // Here z is 0.75, so u is too large and the hook refuses the one face on the way. It was still
    // asked, so the number of calls is 2.
    EXPECT_FALSE(Lump::RayIntersect(&root, Down(0.125f, 1, 0.75f), nullptr, &distance, nullptr, nullptr, nullptr, nullptr, &uv));
    EXPECT_EQ(calls, 2);
    const QV::LumpRayHitHook installed = Lump::GetRayHitHook();
    // Setting a hook returns the one that was installed, and this puts the former one back for the
    // tests that follow.
    EXPECT_EQ(Lump::SetRayHitHook(previous), installed);
}

TEST(LumpRayCast, DetailedHitsGiveCornersAndNormalsInTheStartingSpace) {
    Lump root("r");
    // The floor stood on its side: its local +Y becomes world +X (rows: X->(0,-1,0), Y->(1,0,0)).
    qvM34 side = At(-2, 0, 0);
    side.m[0][0] = 0;
    side.m[0][1] = -1;
    side.m[1][0] = 1;
    side.m[1][1] = 0;
    Lump* wall = Holder(&root, "w", Floor(), side);
    QV::LumpRayHit hit{};
    float distance = 0;
    // The ray runs along -X and meets the wall at x = -2 after 2 units. In the floor's own space
    // that is the point (0.25, 0, 0.25), inside the triangle.
    ASSERT_TRUE(Lump::RayIntersectDetailed(&root, {{0, -0.25f, 0.25f}, {-1, 0, 0}, 1}, nullptr, &hit, &distance));
    EXPECT_EQ(hit.lump, wall);
    EXPECT_EQ(hit.face, 0);
    EXPECT_FLOAT_EQ(distance, 2.0f);
    EXPECT_TRUE(QvV3Near(hit.normal, {1, 0, 0}, 1e-6f));
    // The plane's distance is the normal times a point on it: (1, 0, 0) with x = -2 gives -2.
    EXPECT_NEAR(hit.planeDistance, -2.0f, 1e-6f);
    EXPECT_TRUE(QvV3Near(hit.points[2], {-2, -1, 0}, 1e-6f)) << "corner (1,0,0) carried to the wall's place";

    // With the shape bit the model's box is hit instead: the +Y face of the box, code -2.
    Lump flat("flat");
    Holder(&flat, "f", Floor());
    const LumpRayFilter shapes{QV::kRayFilter_Shape, 0, 0, 0, 0, 0, 0};
    // The point (0.9, 0.9) is outside the triangle, as an earlier test shows, but inside its
    // bounding box, so the hit can only come from the box.
    ASSERT_TRUE(Lump::RayIntersectDetailed(&flat, Down(0.9f, 1, 0.9f), &shapes, &hit, &distance));
    EXPECT_EQ(hit.face, -2);
    EXPECT_EQ(hit.material, nullptr);
    EXPECT_TRUE(QvV3Near(hit.normal, {0, 1, 0}, 1e-6f));
    EXPECT_TRUE(QvV3Near(hit.points[0], {0.9f, 0.001f, 0.9f}, 1e-5f)) << "the box is the model's, padded by finalising";
}

TEST(LumpBounds, HierarchyBoxesFiltersAndAbsoluteChildren) {
    Lump root("r");
    qvBox box{};
    // Nothing below the root has bounds, so the code is 78. The box is still written and is the
    // empty one, with its limits inverted.
    EXPECT_EQ(Lump::GetHierarchyBounds(&root, &box, nullptr), 78);
    EXPECT_EQ(box.min.x, 3.4028235e38f);
    EXPECT_EQ(box.max.y, -3.4028235e38f);

    Lump* a = Holder(&root, "a", nullptr, At(10, 0, 0));
    Holder(a, "ax", Floor());
    Lump* w = Holder(&root, "w", Floor(), At(0, 50, 0));
    w->flags |= Lump::WORLD_ABSOLUTE;
    // Moves the root after its children were placed. Bounds are given in the root's space, so the
    // ordinary children do not notice, while the absolute one comes 20 closer: 50 - 20 = 30.
    root.SetMatrix(At(0, 20, 0));
    ASSERT_EQ(Lump::GetHierarchyBounds(&root, &box, nullptr), 0);
    EXPECT_TRUE(QvV3Near(box.min, {-0.001f, -0.001f, -0.001f}, 1e-6f)) << "the absolute child sits at y 50 in the world, 30 above r";
    EXPECT_TRUE(QvV3Near(box.max, {11.0f, 30.001f, 1.0f}, 1e-4f));

    ASSERT_EQ(Lump::GetHierarchyBounds(&root, &box, [](const Lump* l) { return l->name[0] != 'a'; }), 0);
    EXPECT_TRUE(QvV3Near(box.min, {-0.001f, 29.999f, -0.001f}, 1e-5f)) << "a's subtree left out, even its model child";

    ASSERT_EQ(Lump::GetHierarchyBoundsInParent(&root, &box, nullptr), 0);
    // In the parent's space the root's own 20 is added again, which puts the absolute child back
    // at 50.
    EXPECT_NEAR(box.max.y, 50.001f, 1e-4f);
    w->flags |= Lump::NO_RAY_CAST;
    ASSERT_EQ(Lump::GetRayCastBounds(&root, &box), 0);
    // With the upper floor excluded from ray casts, the floor at y = 0 and its padding of 0.001
    // are what is left.
    EXPECT_NEAR(box.max.y, 0.001f, 1e-5f);
}

// Stand-ins for the physics and dynamics sides: two bodies (keyed by address) with their shapes and world
// matrices, and one pool entry's shape.
struct CollisionBoundsHooks {
    CollisionBoundsHooks() : saved(qv_Lump_GetHooks()) {
        qvLumpHooks& hooks = qv_Lump_GetHooks();
        hooks.bodyShape = [](const qvPhysicsObject* body) -> const qvShape* {
            // A body is recognised by its address alone, and any other pointer has no shape.
            return body == Body(0) ? &Shapes()[0] : body == Body(1) ? &Shapes()[1] : nullptr;
        };
        hooks.bodyWorldMatrix = [](const qvPhysicsObject* body, qvM34* out) { *out = At(body == Body(0) ? 5.0f : 10.0f, 0, 0); };
        hooks.poolShape = [](const Lump* lump) -> const qvShape* { return lump->poolIndex == 1 ? &Shapes()[2] : nullptr; };
        // The three boxes have different sizes, so each face of a combined box can be traced to
        // the shape that set it.
        Shapes()[0].bounds = {{-1, -1, -1}, {1, 1, 1}};
        Shapes()[1].bounds = {{0, 0, 0}, {1, 1, 1}};
        Shapes()[2].bounds = {{-2, -2, -2}, {2, 2, 2}};
    }
    ~CollisionBoundsHooks() { qv_Lump_GetHooks() = saved; }
    // The addresses point into a small static array. They serve as keys for the hooks and are not
    // followed.
    static qvPhysicsObject* Body(int n) { return reinterpret_cast<qvPhysicsObject*>(&Marks()[n]); }
    static char* Marks() {
        static char marks[2];
        return marks;
    }
    static qvShape* Shapes() {
        static qvShape shapes[3];
        return shapes;
    }
    qvLumpHooks saved;
};

TEST(LumpBounds, CollisionBoundsGatherBodyAndPoolShapesInWorldAndLocalSpace) {
    CollisionBoundsHooks hooks;
    Lump root("r");
    root.SetMatrix(At(0, 20, 0));
    root.physicsObject = CollisionBoundsHooks::Body(0);  // its body at (5, 0, 0)
    Lump* bodied = Holder(&root, "b", nullptr);
    bodied->physicsObject = CollisionBoundsHooks::Body(1);  // at (10, 0, 0)
    Lump* pooled = Holder(&root, "p", nullptr, At(0, 0, 3));
    pooled->poolIndex = 1;
    Holder(&root, "plain", Floor());  // no shape: adds nothing

    // The answer is a pointer to the shape's own box and no copy, so it is in the shape's space
    // and is valid as long as the shape is.
    EXPECT_EQ(Lump::GetCollisionShapeBounds(&root), &CollisionBoundsHooks::Shapes()[0].bounds);
    EXPECT_EQ(Lump::GetCollisionShapeBounds(pooled), &CollisionBoundsHooks::Shapes()[2].bounds);
    EXPECT_EQ(Lump::GetCollisionShapeBounds(root.GetChild(2)), nullptr);

    qvBox box{};
    ASSERT_EQ(Lump::GetCollisionBoundsWorld(&root, &box), 0);
    // The bodies' boxes at their world matrices, the pool shape at the lump's world placement (0, 20, 3).
    EXPECT_TRUE(QvV3Near(box.min, {-2, -1, -1}, 1e-5f));
    EXPECT_TRUE(QvV3Near(box.max, {11, 22, 5}, 1e-5f));

    ASSERT_EQ(Lump::GetCollisionBoundsLocal(&root, &box), 0);
    // The root's own box untransformed, the other body 5 along from the root's body, the pool shape at
    // its local placement.
    EXPECT_TRUE(QvV3Near(box.min, {-2, -2, -1}, 1e-5f));
    EXPECT_TRUE(QvV3Near(box.max, {6, 2, 5}, 1e-5f));

    Lump lone("lone");
    // No shape at all gives an empty box and still the result 0, unlike the model bounds, which
    // report 78. A caller has to look at the box.
    ASSERT_EQ(Lump::GetCollisionBoundsWorld(&lone, &box), 0);
    EXPECT_EQ(box.min.x, 3.4028235e38f);
    // The bodies are just addresses, so they are taken off before the lumps are destroyed.
    root.physicsObject = nullptr;
    bodied->physicsObject = nullptr;
}

TEST(LumpBounds, AFunctionObjectFiltersAsAPredicateDoes) {
    Lump root("r");
    Holder(&root, "a", Floor(), At(10, 0, 0));
    Holder(&root, "b", Floor());
    const std::string skipped = "a";
    qvBox box{};
    // The lambda captures a local string, which a plain function pointer could not do. Leaving out
    // "a" leaves the floor at the origin, which ends at x = 1.
    ASSERT_EQ(Lump::GetHierarchyBoundsWith(&root, &box, [&skipped](const Lump* l) { return skipped != l->name; }), 0);
    EXPECT_NEAR(box.max.x, 1.0f, 1e-3f);
    // An empty function object means no filter, so both floors count and the box reaches 10 + 1.
    ASSERT_EQ(Lump::GetHierarchyBoundsWith(&root, &box, {}), 0);
    EXPECT_NEAR(box.max.x, 11.0f, 1e-3f);
}

TEST(LumpBounds, TheBoundingRadiusAddsTheModelRadiusToItsDistance) {
    Lump root("r");
    // The radius is measured from the root's own origin, so its placement in the world must not
    // show in the result.
    root.SetMatrix(At(100, 0, 0));
    // A model of radius 1: the vertices (±1, 0, 0) and (0, 0, 1) around the origin, centred by finalising.
    QV::Model* model = Mesh({{-1, 0, 0}, {0, 0, 1}, {1, 0, 0}});
    // Written over what finalising worked out, so that the sum below is exact.
    model->boundRadius = 1.0f;
    Holder(&root, "c", model, At(0, 3, 0));
    // The child is 3 away and its model reaches 1 further, so 4 encloses it from the root.
    EXPECT_FLOAT_EQ(Lump::GetBoundingRadius(&root), 4.0f);
    EXPECT_EQ(Lump::GetBoundingRadius(nullptr), 0.0f);
}

// Lump routines for cameras: the path follower, the forward probe and the half-turn matrix.
namespace qv_lump_routines_test {

QV::Spline* Line(const qvV3& a, const qvV3& b) {
    QV::Spline* spline = qv_Spline_Create();
    // The order of the knots gives the direction of travel: distance 0 is at a and the full length
    // is at b.
    qv_Spline_AddKnot(spline, a);
    qv_Spline_AddKnot(spline, b);
    qv_Spline_UpdateAll(spline);
    return spline;
}

TEST(LumpPathFollower, MovesAlongOneSplineLookingAtTheOther) {
    QV::Spline* path = Line({0, 0, 0}, {10, 0, 0});
    QV::Spline* target = Line({0, 0, 5}, {10, 0, 5});
    QV::Lump lump("camera");
    // The follower writes the matrix of the lump it was given. The lump is declared first, so it
    // outlives the follower that points to it.
    std::unique_ptr<QV::LumpPathFollower> still(qv_LumpPathFollower_Create(&lump, path, target, 0.0f));
    still->Update(1.0f);
    EXPECT_NEAR(lump.localMatrix.m[3][0], 0.0f, 1e-4f);
    EXPECT_NEAR(lump.localMatrix.m[2][2], 1.0f, 1e-4f) << "looking from the first start at the second";

    const float length = path->total_length;
    ASSERT_GT(length, 0.0f);
    std::unique_ptr<QV::LumpPathFollower> moving(qv_LumpPathFollower_Create(&lump, path, target, length));
    moving->Update(2.5f);
    // 2.5 seconds at one length a second give 2.5 lengths; two whole ones are taken off and half a
    // length remains.
    EXPECT_NEAR(moving->distance, 0.5f * length, 1e-3f) << "wrapped round";
    EXPECT_NEAR(lump.localMatrix.m[3][0], 5.0f, 0.05f);
    path->closed = true;
    // Starts again from the beginning, so that the different end is due to the changed path
    // setting and not to where the earlier run stopped.
    moving->distance = 0.0f;
    moving->Update(2.5f);
    EXPECT_FLOAT_EQ(moving->distance, length) << "held at the end";
    path->closed = false;

    QV::Spline* empty = qv_Spline_Create();
    std::unique_ptr<QV::LumpPathFollower> nowhere(qv_LumpPathFollower_Create(&lump, empty, target, 5.0f));
    nowhere->Update(1.0f);
    // The position on a path without knots is not defined, so the follower must not advance and
    // must not divide by the length of zero.
    EXPECT_EQ(nowhere->distance, 0.0f);
    empty->Release();
    path->Release();
    target->Release();
}

TEST(LumpRoutines, ProbeForwardAndHalfTurn) {
    QV::Lump root("root");
    auto* box = new QV::Lump("box");
    QV::Material* stone = new QV::Material("stone");
    QV::Model* model = qv_Model_CreateBox("box", {{-1, -1, 0}, {1, 1, 2}}, 0, stone);
    box->SetObject(model);
    model->Release();
    // All values start at zero, so only the diagonal and the one translation have to be filled in
    // to get an unturned box 10 units along Z.
    qvM34 at{};
    at.m[0][0] = at.m[1][1] = at.m[2][2] = 1.0f;
    at.m[3][2] = 10.0f;
    box->SetMatrix(at);
    root.AppendChild(box);

    QV::Lump eye("eye");
    // The outputs start with values no hit here can give. The material starts as the expected one,
    // so it is the failing probe below that shows it being written.
    qvV3 point{9, 9, 9}, normal{9, 9, 9};
    QV::Material* material = stone;
    ASSERT_TRUE(qv_Lump_ProbeForward(&root, &eye, &point, &normal, &material));
    EXPECT_NEAR(point.z, 10.0f, 1e-3f);
    EXPECT_NEAR(normal.z, -1.0f, 1e-3f) << "the box face towards the eye";
    EXPECT_EQ(material, stone);

    qvM34 away = eye.localMatrix;
    // The eye stays at the origin and looks along -Z, where there is nothing. The box is now
    // behind it.
    away.m[2][2] = -1.0f;
    eye.SetMatrix(away);
    material = stone;
    EXPECT_FALSE(qv_Lump_ProbeForward(&root, &eye, &point, &normal, &material));
    EXPECT_EQ(material, nullptr);
    EXPECT_NEAR(normal.z, -1.0f, 1e-3f) << "left as it was";

    QV::Lump turned("turned");
    // A half turn about Y negates the X and Z rows and keeps Y, and the first argument becomes the
    // translation.
    qv_Lump_SetHalfTurnMatrix({1, 2, 3}, &turned, box);
    EXPECT_EQ(turned.localMatrix.m[0][0], -1.0f);
    EXPECT_EQ(turned.localMatrix.m[1][1], 1.0f);
    EXPECT_EQ(turned.localMatrix.m[2][2], -1.0f);
    EXPECT_EQ(turned.localMatrix.m[3][2], 3.0f);
    // Gives back the creator's reference; the box model holds its own until the root takes it
    // down.
    stone->Release();
}

}  // namespace qv_lump_routines_test

// Object-file chunk dispatch by save type: the types that make nothing, the retired and unknown types
// (fatal), cameras by version, splines, and registered readers.
namespace {

// Begin and end are raw pointers into the vector. An empty vector gives a cursor with nothing
// left, which the tests of unknown types rely on.
QV::ByteCursor CursorOver(const std::vector<std::uint8_t>& bytes) { return {bytes.data(), bytes.data() + bytes.size()}; }

// A reader that records the bytes left when it was called and makes a counting object.
std::size_t g_saveTypeRemaining = 0;
QV::LumpObject* CountingReader(QV::ByteCursor& cursor, const char*, QV::Lump*, std::uint16_t, const QV::LumpContext&) {
    g_saveTypeRemaining = cursor.Left();
    // Leaves the bytes behind the fourth unread, so the reader decides how long its chunk is and
    // the caller goes on from there.
    cursor.Skip(4);
    return new qv_lumptest::CountingObject();
}

}  // namespace

TEST(LumpSaveTypes, TypesThatMakeNoObjectReadNothing) {
    const std::vector<std::uint8_t> bytes = {1, 2, 3, 4};
    QV::LumpContext context;
    // The light types behave as "NULL" does: the four bytes that follow belong to the next part of
    // the record and must still be there.
    for (const char* type : {"NULL", "LITa", "LITf", "LITp", "LITs"}) {
        QV::ByteCursor cursor = CursorOver(bytes);
        std::uint32_t word = 0;
        std::memcpy(&word, type, 4);
        const qvLumpObjectResult result = AllocateUsingSaveType(cursor, "", word, nullptr, 0x400, context);
        EXPECT_EQ(result.object, nullptr) << type;
        EXPECT_FALSE(result.stop) << type;
        EXPECT_EQ(cursor.Left(), 4u) << type;
    }
    EXPECT_EQ(qv_SaveType("MODL"), 0x4C444F4Du) << "the bytes 4D 4F 44 4C in file order";
}

TEST(LumpSaveTypes, RegisteredReadersReadTheirChunksAndCamerasNeedVersionOne) {
    QV::LumpContext context;
    // Readers are kept in a table shared by the whole program, so the entry has to be taken out
    // again at the end of the test.
    qv_LumpObject_RegisterReader(qv_SaveType("MODL"), CountingReader);
    const std::vector<std::uint8_t> model = {9, 9, 9, 9, 7};
    QV::ByteCursor cursor = CursorOver(model);
    qvLumpObjectResult result = AllocateUsingSaveType(cursor, "", qv_SaveType("MODL"), nullptr, 0x400, context);
    ASSERT_NE(result.object, nullptr);
    EXPECT_FALSE(result.stop);
    EXPECT_EQ(g_saveTypeRemaining, 5u);
    result.object->Release();

    // Cameras are read here: the chunk after its tag (version, switch and six values).
    std::vector<std::uint8_t> camera1 = {1, 0, 0, 0, 0, 0, 0, 0};
    // The values follow two words of four bytes, so the chunk has 32 bytes, and the cursor has to
    // end exactly behind them.
    for (float value : {1.0f, 1.0f, 1.0f, 1000.0f, 45.0f, 1.5f}) {
        std::uint8_t bytes[4];
        std::memcpy(bytes, &value, 4);
        camera1.insert(camera1.end(), bytes, bytes + 4);
    }
    cursor = CursorOver(camera1);
    result = AllocateUsingSaveType(cursor, "", qv_SaveType("CAML"), nullptr, 0x400, context);
    ASSERT_NE(result.object, nullptr);
    ASSERT_NE(result.object->AsCamera(), nullptr);
    EXPECT_EQ(cursor.Left(), 0u);
    result.object->Release();

    // Version 2 is not known, so the length of its data is not known either. The reader cannot
    // step over it and has to ask the caller to stop.
    const std::vector<std::uint8_t> camera2 = {2, 0, 0, 0, 5, 5, 5, 5};
    cursor = CursorOver(camera2);
    result = AllocateUsingSaveType(cursor, "", qv_SaveType("CAML"), nullptr, 0x400, context);
    EXPECT_EQ(result.object, nullptr);
    EXPECT_TRUE(result.stop) << "the rest of an unknown camera chunk cannot be read as the next record";

    // Registering null removes the reader. The same bytes that gave an object above now end the
    // read.
    qv_LumpObject_RegisterReader(qv_SaveType("MODL"), nullptr);
    cursor = CursorOver(model);
    result = AllocateUsingSaveType(cursor, "", qv_SaveType("MODL"), nullptr, 0x400, context);
    EXPECT_EQ(result.object, nullptr);
    EXPECT_TRUE(result.stop);
}

TEST(LumpSaveTypes, SplinesAreReadHere) {
    QV::Spline* source = qv_Spline_Create();
    qv_Spline_AddKnot(source, {0, 0, 0});
    qv_Spline_AddKnot(source, {1, 0, 0});
    std::vector<std::uint8_t> record;
    qv_Spline_WriteRecord(source, &record);
    source->Release();
    QV::LumpContext context;
    QV::ByteCursor cursor = CursorOver(record);
    // The type is passed in as a word, since the written record starts with the spline's data and
    // not with the tag.
    const qvLumpObjectResult result = AllocateUsingSaveType(cursor, "", qv_SaveType("SPLN"), nullptr, 0x400, context);
    ASSERT_NE(result.object, nullptr);
    EXPECT_NE(result.object->AsSpline(), nullptr);
    EXPECT_EQ(cursor.Left(), 0u);
    result.object->Release();
}

TEST(LumpSaveTypes, AStencilShadowShadowsTheObjectAboveItDrawsNothingAndIsWrittenAsAnEmptyObject) {
    std::vector<std::uint8_t> spline;
    QV::Spline* source = qv_Spline_Create();
    qv_Spline_AddKnot(source, {0, 0, 0});
    qv_Spline_AddKnot(source, {1, 0, 0});
    qv_Spline_WriteRecord(source, &spline);
    source->Release();
    // A root holding a spline, with two children: a shadow of it, and a shadow below the shadowless child.
    Bytes file = Header(0x0400);
    // The object's data stands between its tag and the child count, without a length of its own.
    // The loader depends on the spline reader to stop at the right byte.
    file.U32(4).Text("root").U8(0).U32(0).Matrix().Text("SPLN");
    for (std::uint8_t byte : spline) file.U8(byte);
    file.U32(2);
    // The shadow's tag has no data behind it: the child count and the closing tag follow at once.
    file.U32(6).Text("shadow").Zeros(2).U8(0).U32(0).Matrix().Text("SHAD").U32(0).U32(0);
    file.U32(5).Text("plain").Zeros(3).U8(0).U32(0).Matrix().Text("NULL").U32(1);
    file.U32(4).Text("dark").U8(0).U32(0).Matrix().Text("SHAD").U32(0).U32(0);
    // Two closing tags: the first ends "plain", whose child is complete, and the second ends the
    // root.
    file.U32(0).U32(0);
    Lump root;
    ASSERT_EQ(Load(root, file), 0);
    ASSERT_NE(root.object, nullptr);
    const std::int32_t splineRefs = root.object->GetRefCount();
    auto* shadow = dynamic_cast<QV::StencilShadow*>(root.firstChild->object);
    ASSERT_NE(shadow, nullptr);
    // A shadow takes the object of the lump directly above it, which here is the root's spline,
    // and holds a reference on it.
    EXPECT_EQ(shadow->GetShadowed(), root.object);
    EXPECT_EQ(splineRefs, 2) << "the root's and the shadow's";
    EXPECT_EQ(shadow->GetLength(), 20.0f);
    EXPECT_EQ(shadow->GetObjectClass(), 0);
    EXPECT_EQ(shadow->GetModel(), nullptr);
    EXPECT_EQ(shadow->CollectDrawItems(root.firstChild, ~0u, nullptr), 0) << "nothing to draw";
    const Lump* dark = root.firstChild->nextSibling->firstChild;
    ASSERT_STREQ(dark->name, "dark");
    auto* empty = dynamic_cast<QV::StencilShadow*>(dark->object);
    ASSERT_NE(empty, nullptr);
    // The parent of "dark" has no object, and the search does not go further up to the root's
    // spline. The shadow is still made, but it shadows nothing.
    EXPECT_EQ(empty->GetShadowed(), nullptr);

    qv_test::MemoryLumpWriter out;
    shadow->Serialise(root.firstChild, out);
    // Written as an object that makes nothing, so a saved file that is loaded again has the lump
    // but no shadow on it.
    EXPECT_EQ(std::string(out.bytes.begin(), out.bytes.end()), "NULL");
    // Dropping the shadow gives its reference on the shadowed object back.
    root.firstChild->SetObject(nullptr);
    EXPECT_EQ(root.object->GetRefCount(), 1);
}

TEST(LumpFactories, AStencilShadowLumpNeedsAModelWithGeometry) {
    QV::Model* model = Mesh({{0, 0, 0}, {0, 0, 1}, {1, 0, 0}});
    std::unique_ptr<Lump> made(Lump::CreateStencilShadow("shadow", model));
    ASSERT_NE(made, nullptr);
    EXPECT_STREQ(made->name, "shadow");
    auto* shadow = dynamic_cast<QV::StencilShadow*>(made->object);
    ASSERT_NE(shadow, nullptr);
    EXPECT_EQ(shadow->GetShadowed(), model);
    EXPECT_EQ(shadow->GetLength(), 20.0f);
    // The factory has given its own reference back, so the lump is the one holder and destroying
    // it destroys the shadow.
    EXPECT_EQ(shadow->GetRefCount(), 1) << "the lump's only";
    made.reset();
    // The shadow's reference on the model went with the lump, which leaves the one of the test.
    EXPECT_EQ(model->GetRefCount(), 1);
    // Made without geometry. There are no edges a shadow could be drawn from, so the factory
    // answers null, as it does for no model at all, and makes no lump.
    QV::Model* bare = qv_Model_Create(0, 0, nullptr, "bare", 0);
    EXPECT_EQ(Lump::CreateStencilShadow("none", bare), nullptr);
    EXPECT_EQ(Lump::CreateStencilShadow("none", nullptr), nullptr);
    bare->Release();
    model->Release();
}

TEST(LumpSaveTypes, RetiredAndUnknownTypesAreFatalErrors) {
    struct Case {
        const char* type;
        const char* text;
    };
    // Known types that are no longer read and words that are no type at all get different texts.
    // The expected text includes the type in quotes, so the four characters must be turned back
    // into readable form.
    for (const Case& c : {Case{"BNDS", "Unhandled Lump Type \"BNDS\""}, Case{"LINE", "Unhandled Lump Type \"LINE\""},
                          Case{"XXXX", "Invalid lump type \"XXXX\""}}) {
        qv_test::RunInChild([&] {
            QV::LumpContext context;
            const std::vector<std::uint8_t> bytes;
            QV::ByteCursor cursor = CursorOver(bytes);
            std::uint32_t word = 0;
            std::memcpy(&word, c.type, 4);
            try {
                AllocateUsingSaveType(cursor, "", word, nullptr, 0x400, context);
                QV_CHILD_CHECK(false);
            } catch (const QV::FatalErrorException& error) {
                QV_CHILD_CHECK(std::string(error.Text()).find(c.text) != std::string::npos) << error.Text();
            }
        });
        // Read from an object file, the error names the file as well.
        qv_test::RunInChild([&] {
            Lump lump;
            Bytes record = Header(0x0400);
            // The record is valid up to the type, so the error is raised by the object and not by
            // an earlier field.
            record.U32(1).Text("a").Zeros(3).U8(0).U32(0).Matrix(0, 0, 0, 1).Text(c.type).U32(0).U32(0);
            try {
                Load(lump, record, "Cars\\Rig\\body.CNT");
                QV_CHILD_CHECK(false);
            } catch (const QV::FatalErrorException& error) {
                // Looks for the type and the file in one piece, which also fixes their order. The
                // direct call above has no file and so no such ending.
                QV_CHILD_CHECK(std::string(error.Text()).find(std::string(c.text) + " in object file 'Cars\\Rig\\body.CNT'") !=
                               std::string::npos)
                    << error.Text();
            }
        });
        // With errors set to continue, the read stops instead.
        qv_test::RunInChild([&] {
            // The setting is changed in the child process and ends with it.
            qv_SetContinueAfterError(true);
            QV::LumpContext context;
            const std::vector<std::uint8_t> bytes;
            QV::ByteCursor cursor = CursorOver(bytes);
            std::uint32_t word = 0;
            std::memcpy(&word, c.type, 4);
            const qvLumpObjectResult result = AllocateUsingSaveType(cursor, "", word, nullptr, 0x400, context);
            QV_CHILD_CHECK(result.object == nullptr && result.stop);
        });
    }
}

// The lump tree: linking order, moves between parents, cycles, walks and look-ups.
using QV::Lump;

namespace {

std::string ChildNames(const Lump& parent) {
    std::string names;
    for (const Lump* child = parent.firstChild; child; child = child->nextSibling) names += child->name;
    return names;
}

// Every child's back-link points at the link that holds it, and its parent is the list's owner.
void ExpectLinksConsistent(const Lump& parent) {
    // Points to the link itself and not to the lump it names. It starts at the parent's firstChild
    // and then moves on to each nextSibling, which is what prevLink has to hold in turn.
    Lump* const* link = &parent.firstChild;
    for (const Lump* child = parent.firstChild; child; child = child->nextSibling) {
        EXPECT_EQ(child->prevLink, link) << child->name;
        EXPECT_EQ(child->parent, &parent) << child->name;
        link = &child->nextSibling;
    }
}

}  // namespace

TEST(LumpTree, AppendAddsAtTheEndAndAttachAtTheFront) {
    Lump root("root");
    Lump* a = new Lump("A");
    Lump* b = new Lump("B");
    Lump* c = new Lump("C");
    EXPECT_EQ(root.AppendChild(a), 0);
    EXPECT_EQ(root.AppendChild(b), 0);
    // Attaching puts the lump in front, so the former first child's prevLink has to change from
    // the parent's firstChild to the new lump's nextSibling.
    EXPECT_EQ(root.AttachChild(c), 0);
    EXPECT_EQ(ChildNames(root), "CAB");
    ExpectLinksConsistent(root);

    // Takes away the last child, which has no next sibling to correct. Detaching C afterwards
    // covers the other end, where the parent's firstChild itself has to change.
    b->Detach();
    EXPECT_EQ(ChildNames(root), "CA");
    EXPECT_EQ(b->parent, nullptr);
    EXPECT_EQ(b->prevLink, nullptr);
    ExpectLinksConsistent(root);
    c->Detach();
    EXPECT_EQ(ChildNames(root), "A");
    ExpectLinksConsistent(root);
    // A detached lump has no parent to delete it, so it belongs to the test again.
    delete b;
    delete c;
}

TEST(LumpTree, RefusedAndRepeatedLinksChangeNothing) {
    Lump root("root");
    Lump* a = new Lump("A");
    Lump* b = new Lump("B");
    root.AppendChild(a);
    root.AppendChild(b);
    Lump* grandchild = new Lump("g");
    a->AppendChild(grandchild);

    struct Case {
        const char* what;
        int (Lump::*link)(Lump*);
        Lump* target;
        Lump* child;
        int result;
    };
    // The first, second and last two pairs would break the tree or close a circle and are refused
    // with 30. A lump that is already a child is accepted with 0 and keeps its place, so appending
    // A again does not move it behind B.
    const Case cases[] = {
        {"append null", &Lump::AppendChild, &root, nullptr, 30},
        {"attach null", &Lump::AttachChild, &root, nullptr, 30},
        {"append self", &Lump::AppendChild, &root, &root, 30},
        {"attach self", &Lump::AttachChild, a, a, 30},
        {"append existing child", &Lump::AppendChild, &root, a, 0},
        {"attach existing child", &Lump::AttachChild, &root, b, 0},
        {"append own ancestor", &Lump::AppendChild, grandchild, &root, 30},
        {"attach own parent", &Lump::AttachChild, grandchild, a, 30},
    };
    for (const Case& c : cases) {
        // The cases run on one tree, one after the other. The checks after each show that a
        // refusal undoes nothing and leaves nothing half linked for the next.
        EXPECT_EQ((c.target->*c.link)(c.child), c.result) << c.what;
        EXPECT_EQ(ChildNames(root), "AB") << c.what;
        EXPECT_EQ(grandchild->parent, a) << c.what;
        EXPECT_EQ(root.parent, nullptr) << c.what;
    }
}

TEST(LumpTree, AChildOfAnotherParentMovesToTheEndWithItsSubtreeDirty) {
    Lump first("first");
    Lump second("second");
    Lump* moving = new Lump("M");
    Lump* below = new Lump("below");
    moving->AppendChild(below);
    first.AppendChild(moving);
    second.AppendChild(new Lump("X"));
    // The flags have to be clear before the move, since new lumps start dirty and the last two
    // checks would hold without the move doing anything.
    first.UpdateWorldMatrix();  // top down: each lump after its parent
    moving->UpdateWorldMatrix();
    below->UpdateWorldMatrix();
    ASSERT_FALSE(moving->flags & Lump::WORLD_DIRTY);
    ASSERT_FALSE(below->flags & Lump::WORLD_DIRTY);

    // The lump is taken out of the first parent's list as part of the call, so the caller need not
    // detach it. Its world matrix now depends on another parent, and so do those of the lumps
    // below it.
    EXPECT_EQ(second.AppendChild(moving), 0);
    EXPECT_EQ(ChildNames(first), "");
    EXPECT_EQ(ChildNames(second), "XM");
    ExpectLinksConsistent(second);
    EXPECT_TRUE(moving->flags & Lump::WORLD_DIRTY);
    EXPECT_TRUE(below->flags & Lump::WORLD_DIRTY);
}

TEST(LumpTree, TheDepthFirstWalkVisitsTheSubtreeOnceAndStaysInside) {
    // root has children a (a1, a2) and b (b1); outer holds root and a lump after it.
    Lump outer("outer");
    Lump* root = new Lump("root");
    outer.AppendChild(root);
    // Stands behind the root in the outer list, so a walk that climbed one level too far would run
    // into it.
    outer.AppendChild(new Lump("after"));
    Lump* a = new Lump("a");
    Lump* b = new Lump("b");
    root->AppendChild(a);
    root->AppendChild(b);
    a->AppendChild(new Lump("a1"));
    a->AppendChild(new Lump("a2"));
    b->AppendChild(new Lump("b1"));

    std::string order;
    for (Lump* lump = root; lump; lump = lump->NextInSubtree(root)) order += std::string(lump->name) + " ";
    EXPECT_EQ(order, "root a a1 a2 b b1 ");

    order.clear();
    // The walk takes its limit as an argument: from a2 it climbs to a and has to stop there,
    // although b is the next sibling.
    for (Lump* lump = a; lump; lump = lump->NextInSubtree(a)) order += std::string(lump->name) + " ";
    EXPECT_EQ(order, "a a1 a2 ");

    EXPECT_EQ(a->NextSkippingChildren(root), b);
    // b is the last child, so the step climbs to the root and ends. It must not go on to "after",
    // which is outside the subtree.
    EXPECT_EQ(b->NextSkippingChildren(root), nullptr);
    EXPECT_EQ(root->NextSkippingChildren(root), nullptr);

    // Counts the root itself along with its five descendants.
    EXPECT_EQ(Lump::GetSubtreeSize(root), 6);
    EXPECT_EQ(Lump::GetChildCount(a), 2);
    EXPECT_EQ(a->GetChild(1)->name, std::string("a2"));
    EXPECT_EQ(a->GetChild(2), nullptr);
    EXPECT_TRUE(Lump::IsDescendantOf(a->firstChild, root));
    // A lump counts as its own descendant, so a caller that needs a true ancestor has to compare
    // the two first.
    EXPECT_TRUE(Lump::IsDescendantOf(root, root));
    EXPECT_FALSE(Lump::IsDescendantOf(root, a));
    EXPECT_FALSE(Lump::IsDescendantOf(nullptr, root));
    EXPECT_EQ(Lump::GetChildCount(nullptr), 0);
    EXPECT_EQ(Lump::GetSubtreeSize(nullptr), 0);
}

TEST(LumpTree, FindByNameIgnoresCaseAndSkipsNamelessLumps) {
    Lump root("Car");
    root.AppendChild(new Lump(nullptr));
    Lump* wheel = new Lump("Wheel_FL");
    // The wheel hangs below the nameless lump. Skipping a lump without a name must leave out the
    // comparison only and not the children.
    root.firstChild->AppendChild(wheel);

    EXPECT_EQ(Lump::FindByName(&root, "wheel_fl"), wheel);
    EXPECT_EQ(Lump::FindByName(&root, "CAR"), &root);
    EXPECT_EQ(Lump::FindByName(&root, "wheel_fr"), nullptr);
    EXPECT_EQ(Lump::FindByName(nullptr, "car"), nullptr);
    // A null name finds nothing, and in particular not the nameless lump.
    EXPECT_EQ(Lump::FindByName(&root, nullptr), nullptr);
}

TEST(LumpTree, TheValidationWalkNamesEachBrokenLink) {
    Lump root("root");
    Lump* a = new Lump("A");
    Lump* b = new Lump("B");
    Lump* g = new Lump("g");
    root.AppendChild(a);
    root.AppendChild(b);
    a->AppendChild(g);
    // Linking and world updates keep the tree whole.
    EXPECT_EQ(qv_Lump_FindTreeFault(&root), "");
    root.UpdateWorldMatrix();
    a->UpdateWorldMatrix();
    EXPECT_EQ(qv_Lump_FindTreeFault(&root), "");
    EXPECT_EQ(qv_Lump_FindTreeFault(a), "");
    EXPECT_EQ(qv_Lump_FindTreeFault(nullptr), "");

    struct Case {
        const char* expected;
        std::function<void()> breakIt, mend;
    };
    // Kept so that the link can be put back exactly. It is the address of A's nextSibling and not
    // of a lump.
    Lump** b_link = b->prevLink;
    const Case cases[] = {
        {"a child does not name the lump whose list holds it", [&] { g->parent = b; }, [&] { g->parent = a; }},
        {"a child's prevLink is not the link that holds it (lump \"B\")", [&] { b->prevLink = &root.firstChild; },
         [&] { b->prevLink = b_link; }},
        {"a world-dirty lump has a child that is not (lump \"g\")",
         [&] {
             a->flags |= Lump::WORLD_DIRTY;
             g->flags &= ~Lump::WORLD_DIRTY;
         },
         [&] { g->flags |= Lump::WORLD_DIRTY; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        c.breakIt();
        // Looks for a part of the text, since the message may say more than the case expects, such
        // as the lump's name.
        EXPECT_THAT(qv_Lump_FindTreeFault(&root), ::testing::HasSubstr(c.expected));
        c.mend();
        // Mending is checked as well, so that a fault left over from one case cannot be taken for
        // the fault of the next.
        EXPECT_EQ(qv_Lump_FindTreeFault(&root), "");
    }
    // A subtree's root must be held where its prevLink says.
    a->prevLink = &b->nextSibling;
    // Starting at a, the walk does not see the parent's list. It can still ask whether the link a
    // names really holds a, and here that link is the end of the list, which holds null.
    EXPECT_THAT(qv_Lump_FindTreeFault(a), ::testing::HasSubstr("not held by the link its prevLink names"));
    a->prevLink = &root.firstChild;
    EXPECT_EQ(qv_Lump_FindTreeFault(a), "");
}

TEST(LumpTree, ABrokenLinkOrAnUpdateOutOfOrderStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    // Each entry damages a fresh tree of a root with the children A and B and names part of the
    // assert text it has to end in.
    const struct {
        const char* broken;
        void (*body)(Lump& root, Lump* a, Lump* b);
        const char* expected;
    } cases[] = {
        {"a child claims a link that holds another",
         [](Lump&, Lump*, Lump* b) {
             b->prevLink = &b->parent->firstChild;  // the first link holds a
             b->Detach();
         },
         "a child is held by the link its prevLink names"},
        {"the next sibling names another link",
         [](Lump&, Lump* a, Lump* b) {
             // B is the sibling after A. Detaching A would join B to the link before it, so B is
             // checked first to be held by A's nextSibling.
             b->prevLink = &a->firstChild;
             a->Detach();
         },
         "a child's next sibling names it as its previous link"},
        {"the first child names another parent",
         [](Lump& root, Lump* a, Lump*) {
             Lump other("other");
             a->parent = &other;
             // Attaching at the front touches the current first child, whose parent is now another
             // lump, so the damage is noticed there.
             root.AttachChild(new Lump("C"));
         },
         "the lump a link holds names the link and the parent"},
        {"a child brought up to date before its dirty parent",
         [](Lump&, Lump* a, Lump*) { a->UpdateWorldMatrix(); },
         "brought up to date after its parent's"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.broken);
        // The tree is built inside the block that is expected to fail, so nothing of it is shared
        // with the next case.
        QV_EXPECT_FATAL_ERROR(
            {
                Lump root("root");
                Lump* a = new Lump("A");
                Lump* b = new Lump("B");
                root.AppendChild(a);
                root.AppendChild(b);
                c.body(root, a, b);
            },
            c.expected);
    }
    // A world-absolute child does not read its parent's matrix: it may be brought up to date first.
    Lump root("root");
    Lump* a = new Lump("A");
    root.AppendChild(a);
    a->flags |= Lump::WORLD_ABSOLUTE;
    // Allowed although the root is still dirty: the world matrix is the lump's own. The root stays
    // dirty, since bringing a child up to date does not reach upwards.
    a->UpdateWorldMatrix();
    EXPECT_FALSE(a->flags & Lump::WORLD_DIRTY);
    EXPECT_TRUE(root.flags & Lump::WORLD_DIRTY);
}
