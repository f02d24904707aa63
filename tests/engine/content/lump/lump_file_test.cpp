// Object files: the current layout read from byte fixtures (names, flag bytes, tags), files cut short or
// lying, the writer and the round trip, the old layout's nesting, models and lights, and result codes.
#include "engine/content/context/qv_ContentContext.h"
#include "engine/content/lump/lump_TestSupport.h"
#include "engine/system/platform/qv_ByteCursor.h"
#include "engine/content/model/qv_Model.h"
#include "engine/files/files_test_support.h"
#include "engine/files/io/qv_FileIO.h"
#include "engine/maths/maths_test_util.h"
#include "engine/maths/vector/qv_Matrix.h"
#include "engine/maths/curves/qv_Spline.h"
#include "engine/system/diag/qv_Debug.h"
#include "engine/system/locale/qv_LoadingProgress.h"
#include "engine/system/memory/memory_test_util.h"
#include "tests/support/byte_builder.h"
#include "tests/support/content/scene_fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

using QV::Lump;

namespace qv_lumpfile_test {

// Little-endian byte building, with the placement field of object records.
struct Bytes : qv_test::BasicBytes<Bytes> {
    // Twelve floats, 48 bytes: the three rows of the 3x3 part, then the translation. xx is the
    // first diagonal element and the only one a caller can change; -1 makes the determinant -1,
    // which is how a mirrored record is built.
    Bytes& Matrix(float tx = 0, float ty = 0, float tz = 0, float xx = 1) {
        F32(xx).F32(0).F32(0).F32(0).F32(1).F32(0).F32(0).F32(0).F32(1);
        return F32(tx).F32(ty).F32(tz);
    }
};

// Two little-endian words, so version 0x0400 gives the bytes 45 23 00 04. ResultCodes spells the
// same four bytes out by hand.
Bytes Header(std::uint16_t version) { return Bytes().U16(0x2345).U16(version); }

// A version 0x0400 record without object: a length-prefixed name, flag bytes, user word, matrix, "NULL",
// children, then the tag bytes given (which must end with the closing tag).
Bytes Record(const std::string& name, const std::vector<std::uint8_t>& flags, std::uint32_t user, const std::vector<Bytes>& children,
             const Bytes& tags = Bytes().U32(0), float tx = 0) {
    Bytes r;
    // The stored length is that of the text alone. The padding is the negated length modulo 4: 5
    // characters take 3 zeros, 8 take none, and an empty name takes neither text nor padding.
    r.U32(static_cast<std::uint32_t>(name.size())).Text(name).Zeros(-name.size() & 3u);
    for (std::uint8_t f : flags) r.U8(f);
    // The zero byte ends the flag list, which has no count of its own. "NULL" is the save type of
    // a record without an object, so no object data stands between it and the child count.
    r.U8(0).U32(user).Matrix(tx).Text("NULL").U32(static_cast<std::uint32_t>(children.size()));
    for (const Bytes& child : children) r.Append(child);
    return r.Append(tags);
}

// The bytes come from memory, so path names no file that has to exist. It still matters for the
// old layout, where model names are looked up in the folder of this path.
int Load(Lump& lump, const Bytes& file, const char* path = "Levels\\Test\\scene.CNT") {
    const QV::LumpContext context;
    return lump.LoadFromMemory(file.b.data(), file.b.size(), path, context);
}

// An old-format record (versions 0x0207 and above carry the user word).
Bytes OldRecord(const std::string& name, const std::string& file, std::uint16_t type, std::int16_t depth, float tx = 0,
                std::uint16_t recordFlags = 0, std::uint32_t user = 0) {
    // Each record takes 128 bytes: two text fields of 32, type and filler 4, matrix 48, flags and
    // depth 4, filler 4, user word 4. Name and file must not exceed 32 characters, since the zero
    // count is an unsigned subtraction. A depth of -1 is stored as 0xFFFF.
    Bytes r;
    r.Text(name).Zeros(32 - name.size()).Text(file).Zeros(32 - file.size()).U16(type).Zeros(2).Matrix(tx);
    return r.U16(recordFlags).U16(static_cast<std::uint16_t>(depth)).Zeros(4).U32(user);
}

// Versions from 0x0203 end with the octree word; withOctreeWord false leaves it to the caller.
Bytes OldFile(const std::vector<Bytes>& records, std::uint16_t version = 0x0207, bool withOctreeWord = true) {
    Bytes f = Header(version);
    // The record count is taken from the list, so it agrees with what follows. The root's own
    // record counts too: a file with one child has two records.
    f.U32(0).U16(static_cast<std::uint16_t>(records.size()));
    for (const Bytes& r : records) f.Append(r);
    // A zero word says that no octree follows. A caller that passes false must append a word of
    // its own, and the octree's bytes if that word is 1.
    if (withOctreeWord && version >= 0x0203) f.U16(0);
    return f;
}

// Joins the names of the direct children in sibling order, without a separator: "child A" and "B"
// come out as "child AB". A child without a name shows as "-"; grandchildren are not visited.
std::string ChildNames(const Lump* lump) {
    std::string names;
    for (const Lump* child = lump->firstChild; child; child = child->nextSibling) names += child->name ? child->name : "-";
    return names;
}

// Scoped hook installation for the old format's models and lights.
struct OldFormatHooks {
    // The whole hook table is copied before anything is replaced, so the destructor can put it
    // back even when an ASSERT leaves the test early. Clearing the list keeps calls recorded by an
    // earlier test out of this one.
    OldFormatHooks() : saved(qv_Lump_GetHooks()) {
        calls().clear();
        qvLumpHooks& hooks = qv_Lump_GetHooks();
        hooks.modelLoad = [](const char* name, const QV::ContentContext*) -> QV::Model* {
            calls().push_back(std::string("model ") + name);
            // A file name containing "missing" stands for a model that cannot be loaded; other
            // names give an empty model, enough for the tests to see that an object was attached.
            return std::strstr(name, "missing") ? nullptr : qv_Model_Create(0, 0, nullptr, "m", 0);
        };
        // Range and outer are cut to whole numbers for the text, so a value of 179.5 would be
        // logged as 179. The fourth parameter is left out of the log.
        hooks.lightCreate = [](int kind, std::uint32_t colour, float range, float, float outer) -> QV::LumpObject* {
            calls().push_back("light " + std::to_string(kind) + " " + std::to_string(colour) + " " + std::to_string(static_cast<int>(range)) +
                              " " + std::to_string(static_cast<int>(outer)));
            return new qv_lumptest::CountingObject();
        };
    }
    ~OldFormatHooks() { qv_Lump_GetHooks() = saved; }
    // The hooks are lambdas without captures, as plain function pointers require, so they cannot
    // reach a member. The list therefore lives in a static that they and the tests share.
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
    // Sixteen characters fill the field with no terminator, so the reader has to end the string
    // itself. The 1 at the end of the line is the child count; the child "kid" follows with its
    // own closing tag, and the root's closing tag comes last.
    file.Text("ABCDEFGHIJKLMNOP").U8(0).U32(0).Matrix().Text("NULL").U32(1);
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
        // The lump starts with a name so that the empty case proves something: a stored length of
        // 0 must clear the old name to null, not leave it in place.
        Lump lump("old name");
        Bytes f = Header(0x0400).Append(Record(n.name, {}, 5, {}));
        // In order: header, length, text, padding, flag terminator, user word, matrix, save type,
        // child count, closing tag. For "abcde" that is 4+4+5+3+1+4+48+4+4+4 = 81 bytes.
        EXPECT_EQ(f.b.size(), 4 + 4 + n.name.size() + n.padding + 1 + 4 + 48 + 4 + 4 + 4) << n.name;
        ASSERT_EQ(Load(lump, f), 0) << n.name;
        EXPECT_EQ(lump.name ? std::string(lump.name) : std::string("(none)"), n.name.empty() ? "(none)" : n.name);
        EXPECT_EQ(lump.userWord, 5u);
    }
}

TEST(LumpFileRead, FlagBytesSetTheirFlagsAndMirroringFollowsTheMatrix) {
    Lump lump;
    // Byte 12 sets WORLD_ABSOLUTE and byte 1 sets NO_RAY_CAST. The stored byte is a code, not a
    // bit mask, so several flags need several bytes.
    ASSERT_EQ(Load(lump, Header(0x0400).Append(Record("a", {12, 1}, 0, {}))), 0);
    EXPECT_TRUE(lump.flags & Lump::WORLD_ABSOLUTE);
    EXPECT_TRUE(lump.flags & Lump::NO_RAY_CAST);
    EXPECT_FALSE(lump.flags & Lump::MIRRORED);

    Lump positive;
    // Byte 7 alone does not set MIRRORED: the matrix here is the identity, with determinant 1, and
    // the flag stays clear.
    ASSERT_EQ(Load(positive, Header(0x0400).Append(Record("p", {7}, 0, {}))), 0);
    EXPECT_FALSE(positive.flags & Lump::MIRRORED) << "a positive determinant is not mirrored";

    Bytes mirrored = Header(0x0400);
    // Written field by field because Record offers no way to pass xx. With xx at -1 the
    // determinant is -1, and the same byte 7 now goes with a set MIRRORED flag.
    mirrored.U32(1).Text("m").Zeros(3).U8(7).U8(0).U32(0).Matrix(0, 0, 0, -1).Text("NULL").U32(0).U32(0);
    Lump negative;
    ASSERT_EQ(Load(negative, mirrored), 0);
    EXPECT_TRUE(negative.flags & Lump::MIRRORED);
}

TEST(LumpFileRead, RetiredAndInvalidFlagBytesAreFatalUnlessErrorsContinue) {
    struct Case {
        std::uint8_t flag;
        const char* text;
    };
    for (const Case& c : {Case{3, "deprecated flags"}, Case{13, "Invalid lump flag"}}) {
        // Default behaviour: the load has to throw, so the failing check behind it is reached only
        // if Load returns. The text must hold both the message and the source path.
        QV_RUN_IN_CHILD({
            Lump lump;
            try {
                Load(lump, Header(0x0400).Append(Record("a", {c.flag}, 0, {})));
                QV_CHILD_CHECK(false);
            } catch (const QV::FatalErrorException& error) {
                const std::string text = error.Text();
                QV_CHILD_CHECK(text.find(c.text) != std::string::npos);
                QV_CHILD_CHECK(text.find("SOURCE\\COMMON\\DATA_MANAGEMENT\\qv_Lump") != std::string::npos);
            }
        });
        // With errors continuing, the bad byte is passed over and the list is read on: byte 1
        // behind it still sets NO_RAY_CAST and the load gives 0. The switch is set inside the
        // child body and not set back there.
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
    // Three kinds of tag before the closing 0: 0xFFFFFFFF carries a length and that many bytes to
    // skip, 2 carries nothing, and 3 carries the float for storedScalar. Reading 2.5 proves that
    // the first two were passed by exactly their size.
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
    // Replaces the reader, the builder and the release hook together, because the pointers handed
    // out here are not real octrees and must not reach code that would use them as such.
    OctreeChunkHooks() : saved(qv_Lump_GetHooks()) {
        builds() = 0;
        qvLumpHooks& hooks = qv_Lump_GetHooks();
        hooks.octreeRead = [](QV::ByteCursor& cursor, Lump*, int version, bool* stale) -> qvOctree* {
            std::uint32_t own = 0, state = 0;
            // A negative version means that the chunk brings its own version word, as in the
            // current layout. In the old layout the version comes with the call and only the state
            // word is read.
            if (version < 0 && !cursor.ReadU32(&own)) return nullptr;
            if (!cursor.ReadU32(&state)) return nullptr;
            *stale = state == 1;
            // Null has two meanings, told apart by stale: state 1 gives null with stale set, which
            // asks for a new build; state 2 gives null with stale clear, which fails the file.
            return state == 0 ? Stored() : nullptr;
        };
        hooks.octreeBuildFromLump = [](Lump*) {
            ++builds();
            return Built();
        };
        // Does nothing, since there is no octree behind the marks to free. Tests declare the hooks
        // before their lumps, so the lumps are destroyed while this hook is still in place.
        hooks.releaseOctree = [](Lump*) {};
    }
    ~OctreeChunkHooks() { qv_Lump_GetHooks() = saved; }
    static qvOctree* Stored() { return reinterpret_cast<qvOctree*>(&Marks()[0]); }
    static qvOctree* Built() { return reinterpret_cast<qvOctree*>(&Marks()[1]); }
    // Two static bytes give two distinct addresses that stay the same for the whole run. They
    // serve only for comparison, to tell a stored octree from a built one.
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
    // Each state goes through both layouts with the same expected result and build count. The
    // counter is reset before each load, so a build in the first cannot count for the second.
    for (const auto& c : cases) {
        // Current layout: the chunk is a tag of the record, followed by more tags.
        OctreeChunkHooks::builds() = 0;
        Lump lump;
        // Tag 1, the chunk's own version 5, the state, then tag 3 with 4.5 and the closing tag. If
        // the reader took too few or too many bytes, the scalar behind the chunk would come out
        // wrong.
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
        Bytes file = OldFile({OldRecord("root", "", 0, -1), OldRecord("A", "", 0, 0)}, 0x0207, false);
        // The word 1 announces an octree. No version word precedes the state here, and the eight
        // zeros are the trailer.
        file.U16(1).U32(c.state).Zeros(8);
        EXPECT_EQ(Load(old, file), c.result) << "old " << c.state;
        EXPECT_EQ(OctreeChunkHooks::builds(), c.builds) << "old " << c.state;
        if (c.result == 0) {
            EXPECT_EQ(old.octree, c.octree) << "old " << c.state;
        }
    }
}

TEST(LumpFileRead, FilesCutShortOrLyingEndTheReadWithoutReadingPastThem) {
    const Bytes good = Header(0x0400).Append(Record("root", {1}, 9, {Record("a", {}, 0, {}), Record("bb", {12}, 0, {})},
                                                     Bytes().U32(3).F32(1).U32(0)));
    Lump whole;
    ASSERT_EQ(Load(whole, good), 0);
    EXPECT_EQ(ChildNames(&whole), "abb");
    // Runs from 0 bytes to one byte short of the full file, so even a missing last byte of the
    // root's closing tag must give 30. Prefixes shorter than the header give 30 too, not the 15 of
    // a wrong first word.
    for (std::size_t cut = 0; cut < good.b.size(); ++cut) {
        // Each prefix in a block of its own, so a read past it would be caught by the sanitizers.
        std::vector<std::uint8_t> prefix(good.b.begin(), good.b.begin() + static_cast<std::ptrdiff_t>(cut));
        Lump lump;
        const QV::LumpContext context;
        const int result = lump.LoadFromMemory(prefix.data(), prefix.size(), "x.CNT", context);
        EXPECT_EQ(result, 30) << cut;
    }

    // The headers are valid, so the refusal has to come from the record itself. The skip chunk,
    // for example, claims 1000 bytes while only the four of the closing tag are left.
    const struct {
        const char* what;
        Bytes file;
    } lies[] = {
        {"name of 256 bytes", Header(0x0400).U32(256).Zeros(300)},
        {"a billion children", Header(0x0400).U32(0).U8(0).U32(0).Matrix().Text("NULL").U32(1000000000).Zeros(200)},
        {"skip chunk longer than the file", Header(0x0400).Append(Record("a", {}, 0, {}, Bytes().U32(0xFFFFFFFFu).U32(1000).U32(0)))},
        {"a save type without reader", Header(0x0400).U32(0).U8(0).U32(0).Matrix().Text("SKIN").U32(0).U32(0)},
    };
    for (const auto& lie : lies) {
        Lump lump;
        EXPECT_EQ(Load(lump, lie.file), 30) << lie.what;
    }

    // Nesting deeper than the reader allows.
    Bytes deep;
    // The file is complete: 300 records that each announce one child, an innermost record with its
    // closing tag, then the 300 closing tags of its parents. Only the depth is left as a ground
    // for refusing it.
    const int levels = 300;
    for (int i = 0; i < levels; ++i) deep.U32(0).U8(0).U32(0).Matrix().Text("NULL").U32(1);
    deep.U32(0).U8(0).U32(0).Matrix().Text("NULL").U32(0).U32(0);
    for (int i = 0; i < levels; ++i) deep.U32(0);
    Lump deepLump;
    EXPECT_EQ(Load(deepLump, Header(0x0400).Append(deep)), 30);
}

TEST(LumpFileWrite, TheRoundTripKeepsTheHierarchyAndLeavesNoSaveChildrenOut) {
    // Comes before the temporary folder and the file calls of this test; the tests that load from
    // memory do without it.
    qv_File_Init();
    qv_files_test::TempFolder dir;
    Lump root("root");
    root.userWord = 11;
    root.flags |= Lump::NO_RAY_CAST;
    // NaN differs from 0, so it is written as tag 3 and must come back. The check below uses isnan
    // because NaN does not compare equal to itself.
    root.storedScalar = std::nanf("");
    Lump* a = new Lump("child A");
    qvM34 turned;
    qv_M34_SetIdentity(&turned);
    turned.m[0][0] = -1;  // a mirrored matrix keeps MIRRORED through the file
    turned.m[3][1] = 4;
    a->SetMatrix(turned);
    a->flags |= Lump::WORLD_ABSOLUTE;
    // The flag is derived from the matrix, so this has to follow SetMatrix: called earlier, it
    // would still see the old matrix.
    a->UpdateMirrored();
    a->userWord = 22;
    a->storedScalar = 1.5f;
    QV::Spline* spline = qv_Spline_Create();
    qv_Spline_AddKnot(spline, {0, 0, 0});
    qv_Spline_AddKnot(spline, {2, 0, 0});
    a->SetObject(spline);
    // Gives up the reference held since qv_Spline_Create. The lump keeps the spline alive with its
    // own, and the spline is still there to be saved below.
    spline->Release();
    Lump* hidden = new Lump("hidden");
    hidden->flags |= Lump::NO_SAVE;
    Lump* b = new Lump("B");
    root.AppendChild(a);
    // Placed between the two saved children, so the expected "child AB" shows both that it is left
    // out and that its neighbours keep their order.
    root.AppendChild(hidden);
    root.AppendChild(b);

    qv_test::MemoryLumpWriter record;
    b->WriteRecord(record);
    // One record without the file header: length 4, "B" padded to 4, terminator 1, user word 4,
    // matrix 48, save type, child count and closing tag 4 each, 73 bytes in all. A tag 3 would add
    // 8.
    EXPECT_EQ(record.bytes.size(), 4 + 4 + 1 + 4 + 48 + 4 + 4 + 4u) << "no tag 3 for a zero value";

    const std::string path = dir / "scene";
    ASSERT_EQ(root.SaveFile(path.c_str(), 0, 0), 0);
    const QV::LumpContext context;
    // SaveFile was given the path without an extension and adds ".CNT" itself. The returned lump
    // belongs to the caller, who deletes it at the end.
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
    EXPECT_TRUE(QvMatrixNear(la->localMatrix, turned, 0.0f));
    ASSERT_NE(la->object, nullptr);
    ASSERT_NE(la->object->AsSpline(), nullptr);
    // Two knots make one segment.
    EXPECT_EQ(la->object->AsSpline()->segment_count, 1);
    EXPECT_EQ(la->nextSibling->storedScalar, 0.0f);
    delete loaded;
}

TEST(LumpFileRead, ResultCodes) {
    qv_File_Init();
    qv_files_test::TempFolder dir;
    const QV::LumpContext context;
    Lump lump;
    EXPECT_EQ(lump.LoadFile(std::string(256, 'a').c_str(), context), 57);
    EXPECT_EQ(lump.LoadFile((dir / "absent.CNT").c_str(), context), 57);
    qv_files_test::WriteBytes(dir / "empty.CNT", "");
    EXPECT_EQ(lump.LoadFile((dir / "empty.CNT").c_str(), context), 30);
    // The length 4 is passed because the bytes include a zero, at which a plain C string would
    // end. The first word reads 0x2346 instead of 0x2345.
    qv_files_test::WriteBytes(dir / "magic.CNT", std::string("\x46\x23\x00\x04", 4));
    EXPECT_EQ(lump.LoadFile((dir / "magic.CNT").c_str(), context), 15);
    EXPECT_EQ(lump.SaveFile((dir / "no such folder/x").c_str(), 0, 0), 20);
    EXPECT_EQ(Load(lump, OldFile({})), 30) << "an old file without records";

    // A failed load through LoadFromFile destroys what it made.
    qv_lumptest::RecordingListener listener;
    qv_lumptest::ScopedListener scope(&listener);
    // Nine bytes: the header, a name length of 0 and the flag terminator, so the read fails at the
    // user word. By then the lump exists, and having no name it is logged as "-".
    qv_files_test::WriteBytes(dir / "cut.CNT", std::string("\x45\x23\x00\x04\x00\x00\x00\x00\x00", 9));
    EXPECT_EQ(Lump::LoadFromFile((dir / "cut.CNT").c_str(), context), nullptr);
    EXPECT_EQ(listener.events, (std::vector<std::string>{"created -", "destroyed -"}));
}

TEST(LumpFileOldFormat, DepthsNestRecordsAndSkippedRecordsCountAsDepthZero) {
    OldFormatHooks hooks;
    Lump root("loaded");
    // Depth -1 marks the root's record and 0 a child of the root; a record of depth 1 goes below
    // the latest lump of depth 0. T has a type that is skipped and claims depth 7, yet it still
    // gets a lump and takes the place of a depth 0 parent.
    const Bytes file = OldFile({OldRecord("root", "", 0, -1), OldRecord("A", "", 0, 0, 1), OldRecord("B", "", 0, 1, 2),
                                OldRecord("C", "", 0, 0), OldRecord("T", "", 93, 7), OldRecord("D", "", 0, 1),
                                OldRecord("E", "", 0, 0, 0, 1, 77)});
    // Static because the callback is a lambda without captures; cleared before use so that a
    // repeated run starts empty.
    static std::vector<std::string> texts;
    texts.clear();
    const qvProgressTextCallback previous = qv_Progress_SetTextCallback([](const char* text) { texts.push_back(text); });
    ASSERT_EQ(Load(root, file), 0);
    qv_Progress_SetTextCallback(previous);
    EXPECT_EQ(texts, (std::vector<std::string>{"Loading objects..."}));
    EXPECT_STREQ(root.name, "loaded") << "the root keeps its own name";
    EXPECT_EQ(ChildNames(&root), "ACTE");
    EXPECT_EQ(ChildNames(root.firstChild), "B");
    EXPECT_EQ(ChildNames(root.firstChild->nextSibling->nextSibling), "D") << "D (depth 1) hangs below the skipped record";
    // Counted from 0, so index 3 is E in "ACTE". Its record flag 1 becomes NO_RAY_CAST.
    const Lump* e = root.GetChild(3);
    EXPECT_TRUE(e->flags & Lump::NO_RAY_CAST);
    EXPECT_EQ(e->userWord, 77u);
    EXPECT_EQ(root.firstChild->localMatrix.m[3][0], 1.0f);
}

TEST(LumpFileOldFormat, ModelsLightsAndOtherTypes) {
    OldFormatHooks hooks;
    Lump root("loaded");
    Bytes light = OldRecord("L", "", 17, 0);
    // A light's record is followed by five more words. The range 25 arrives unchanged, while the
    // 200 at the end reaches the hook as a value logged as 179.
    light.U32(0).U32(0x00FF8040).F32(25).F32(10).F32(200);
    const Bytes file = OldFile({OldRecord("root", "", 0, -1), OldRecord("M", "wheel.mdl", 1, 0), light, OldRecord("X", "", 50, 0)});
    ASSERT_EQ(Load(root, file, "C:\\Game\\Levels\\old.CNT"), 0);
    // The order of the calls follows the order of the records, and the model's bare file name is
    // joined to the folder of the path given to Load. The record of type 50 calls neither hook.
    EXPECT_EQ(OldFormatHooks::calls(),
              (std::vector<std::string>{"model C:\\Game\\Levels\\wheel.mdl", "light 1 " + std::to_string(0x00FF8040) + " 25 179"}));
    ASSERT_NE(root.firstChild->object, nullptr);
    EXPECT_NE(root.firstChild->object->GetModel(), nullptr);
    EXPECT_NE(root.GetChild(1)->object, nullptr);
    EXPECT_FALSE(root.GetChild(2)->flags & Lump::ACTIVE) << "an unknown type leaves the lump inactive";
}

TEST(LumpFileOldFormat, AModelThatCannotBeLoadedEndsTheReadAndTakesItsLumpsAlong) {
    OldFormatHooks hooks;
    Lump root("loaded");
    qv_lumptest::RecordingListener listener;
    qv_lumptest::ScopedListener scope(&listener);
    static int ends = 0;
    ends = 0;
    const qvProgressEndCallback previous = qv_Progress_SetEndCallback([] { ++ends; });
    const Bytes file = OldFile({OldRecord("root", "", 0, -1), OldRecord("A", "", 0, 0), OldRecord("M", "missing.mdl", 1, 0),
                                OldRecord("Z", "", 0, 0)});
    // The result is 0 although the model failed, so a caller cannot tell from the code alone; the
    // root is simply left without children.
    EXPECT_EQ(Load(root, file), 0);
    qv_Progress_SetEndCallback(previous);
    EXPECT_EQ(ends, 1) << "the progress section was closed";
    EXPECT_EQ(root.firstChild, nullptr);
    // Z is absent because reading stopped at M. The lumps made so far are destroyed from the last
    // to the first.
    EXPECT_EQ(listener.events, (std::vector<std::string>{"created A", "created M", "destroyed M", "destroyed A"}));

    // Octrees follow the records from version 0x0203; without the physics reader the file fails.
    Lump other("o");
    // The false leaves the octree word to the next line, which announces an octree. The second
    // file below has the word 0 instead, and the same lump then loads with 0 after the failed
    // attempt.
    Bytes withOctree = OldFile({OldRecord("root", "", 0, -1)}, 0x0208, false);
    withOctree.U16(1).Zeros(16);
    EXPECT_EQ(Load(other, withOctree), 30);
    const Bytes withoutOctree = OldFile({OldRecord("root", "", 0, -1)}, 0x0208);
    EXPECT_EQ(Load(other, withoutOctree), 0);
}
