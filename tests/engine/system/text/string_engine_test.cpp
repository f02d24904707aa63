/*
 * Checks the engine's string templates: one that owns a heap buffer, one that starts in a fixed
 * inline buffer, and a view over characters held elsewhere. Assignment and appending reserve first
 * and copy afterwards, and an inline string moves to the heap once its text outgrows the fixed
 * buffer. The tests follow capacity and inline state through these moves, then cover searching,
 * editing and overlapping sources. Heap use is measured by comparing the allocator's live block
 * count before and after.
 */
#include "engine/system/text/qv_String.h"

#include "engine/system/memory/qv_Memory.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using QV::SStringNTemplate;
using QV::SStringRefTemplate;
using QV::SStringTemplate;

// The count covers the whole engine heap, so it means something only as a difference around code
// that allocates nothing else.
uint64_t LiveHeapBlocks() {
    qvMemStats stats{};
    qv_Mem_GetStats(&stats);
    return stats.live_blocks;
}

TEST(StringEngine, OwningStringBufferStates) {
    SStringTemplate<char> s;
    // A string that was never assigned has no buffer, so its data is null rather than an empty
    // text.
    EXPECT_EQ(s.Data(), nullptr);
    EXPECT_EQ(s.Capacity(), 0u);
    s.Clear();  // no buffer: unchanged
    EXPECT_EQ(s.Data(), nullptr);

    s = "";
    ASSERT_NE(s.Data(), nullptr);
    EXPECT_STREQ(s.Data(), "");
    // Capacity leaves out the terminator: the buffer exists and holds the zero, yet reports 0.
    EXPECT_EQ(s.Capacity(), 0u);
    const char* first = s.Data();
    s = "";  // capacity 0 reserves again
    EXPECT_NE(s.Data(), nullptr);
    (void)first;

    s = "abc";
    EXPECT_EQ(s.Capacity(), 3u);
    s = "ab";  // fits: no growth
    EXPECT_EQ(s.Capacity(), 3u);
    EXPECT_EQ(s.Length(), 2u);
}

TEST(StringEngine, FixedBufferMovesToTheHeapAndStays) {
    // The lengths sit around the limit of 255: the 255-character text still fits inline, the
    // 256-character one is the first that does not.
    const std::string t300(300, 'x'), t255(255, 'y'), t256(256, 'z');
    SStringNTemplate<char, 255> s;
    EXPECT_TRUE(s.IsInline());
    EXPECT_EQ(s.Capacity(), 255u);

    s = t255.c_str();
    EXPECT_TRUE(s.IsInline());
    EXPECT_EQ(s.Length(), 255u);
    s = t256.c_str();
    EXPECT_FALSE(s.IsInline());
    EXPECT_EQ(s.Capacity(), 256u);

    SStringNTemplate<char, 255> h(t300.c_str());
    EXPECT_FALSE(h.IsInline());
    EXPECT_EQ(h.Length(), 300u);
    EXPECT_EQ(h.Capacity(), 300u);
    // A short text would fit inline again, but assignment keeps the heap buffer and its capacity
    // of 300.
    h = "0123456789";
    EXPECT_FALSE(h.IsInline());
    EXPECT_EQ(h.Capacity(), 300u);
    EXPECT_STREQ(h.Data(), "0123456789");

    // An explicit small Reserve brings a heap text back inline, keeping what fits.
    h.Reserve(4);
    EXPECT_TRUE(h.IsInline());
    EXPECT_STREQ(h.Data(), "0123");
    // Back inline, the capacity is that of the fixed buffer, not the 4 that was asked for.
    EXPECT_EQ(h.Capacity(), 255u);
}

TEST(StringEngine, GrowthIsExact) {
    SStringTemplate<char> s;
    s.Reserve(5);
    s = "abcde";
    ASSERT_EQ(s.Capacity(), 5u);
    s += "fgh";
    // Growth goes to exactly 5 + 3 = 8 with nothing to spare, so a further append has to reserve
    // again.
    EXPECT_EQ(s.Capacity(), 8u);
    EXPECT_STREQ(s.Data(), "abcdefgh");

    s.Append("XYZW", 2);  // reserves for the whole text, copies two
    EXPECT_STREQ(s.Data(), "abcdefghXY");
    // The reserve counts all four characters, 8 + 4 = 12, although only two were copied and the
    // length is 10.
    EXPECT_EQ(s.Capacity(), 12u);
    s.AppendBackslash();
    EXPECT_STREQ(s.Data(), "abcdefghXY\\");
    s.Reserve(1);  // the base never shrinks below the text
    // The request for 1 is raised to the text's length of 11, which still trims the spare
    // character from the capacity of 12.
    EXPECT_EQ(s.Capacity(), 11u);

    SStringNTemplate<char, 3> tiny("ab");
    tiny += "cd";
    EXPECT_FALSE(tiny.IsInline());
    EXPECT_STREQ(tiny.Data(), "abcd");
}

TEST(StringEngine, ViewAssignmentCopiesEmbeddedZeros) {
    const char raw[] = {'a', 0, 'b', 'c', 0};
    SStringNTemplate<char, 127> s;
    // The view spans four characters with a zero at index 1, so the copy has to go by length;
    // stopping at the zero would lose 'b' and 'c'.
    s = SStringRefTemplate<char>(raw, 4);
    EXPECT_EQ(s.Length(), 4u);
    EXPECT_EQ(s[2], 'b');
    EXPECT_EQ(s[3], 'c');

    const std::string std3("x\0y", 3);
    SStringNTemplate<char, 127> fromStd(std3);
    EXPECT_EQ(fromStd.Length(), 3u);
}

TEST(StringEngine, EraseMidAndFind) {
    struct EraseCase {
        uint32_t pos, count;
        const char* expected;
    };
    // QV_STRING_NPOS erases to the end, and a count that runs past it is clipped, so 100 from
    // position 4 removes just "ef". A position at the length, 6, or beyond it, 7, changes nothing.
    for (const auto& c : {EraseCase{2, QV_STRING_NPOS, "ab"}, EraseCase{1, 2, "adef"}, EraseCase{4, 100, "abcd"},
                          EraseCase{6, 1, "abcdef"}, EraseCase{7, 1, "abcdef"}, EraseCase{0, 0, "abcdef"}}) {
        SStringNTemplate<char, 255> s("abcdef");
        s.Erase(c.pos, c.count);
        EXPECT_STREQ(s.Data(), c.expected) << c.pos << "," << c.count;
        EXPECT_EQ(s.Length(), std::char_traits<char>::length(c.expected));
    }

    // Being const, this string stays as it is; Mid, + and WithBackslash give their results as
    // separate texts.
    const SStringNTemplate<char, 255> t("abcdef");
    EXPECT_STREQ(t.Mid(2, 3).Data(), "cde");
    EXPECT_STREQ(t.Mid(4, 10).Data(), "ef");
    EXPECT_STREQ(t.Mid(9, 1).Data(), "");
    EXPECT_STREQ((t + "gh").Data(), "abcdefgh");
    EXPECT_STREQ(t.WithBackslash().Data(), "abcdef\\");

    const SStringRefTemplate<char> v("abcdcd");
    EXPECT_EQ(v.Find("cd", 0), 2u);
    EXPECT_EQ(v.Find("cd", 3), 4u);
    // An empty search text matches at the start position as long as that lies within the text; 7
    // is beyond the length of 6.
    EXPECT_EQ(v.Find("", 3), 3u);
    EXPECT_EQ(v.Find("", 7), QV_STRING_NPOS);
    EXPECT_EQ(v.Find("abcdcdx", 0), QV_STRING_NPOS);
    EXPECT_EQ(v.FindChar('d', 4), 5u);
    EXPECT_EQ(v.FindChar('x', 0), QV_STRING_NPOS);

    const SStringRefTemplate<char> path("a\\b\\c");
    EXPECT_EQ(path.ReverseFindChar('\\'), 3u);
    // The second argument is the last index looked at. Searching back from 2 misses the backslash
    // at 3 and finds the one at 1.
    EXPECT_EQ(path.ReverseFindChar('\\', 2), 1u);
    EXPECT_EQ(path.ReverseFindChar('a', 0), 0u);
    EXPECT_EQ(SStringRefTemplate<char>("").ReverseFindChar('\\'), QV_STRING_NPOS);
    EXPECT_EQ(path.First(), 'a');
    EXPECT_EQ(path.Last(), 'c');
}

TEST(StringEngine, EditingHelpers) {
    SStringNTemplate<char, 255> s("a/b/c");
    s.SetBackslashAt(1);
    s.SetBackslashAt(99);  // outside the text: ignored
    EXPECT_STREQ(s.Data(), "a\\b/c");
    s.SetLength(3);
    EXPECT_STREQ(s.Data(), "a\\b");
    // SetLength can only shorten, so asking for 10 leaves the three characters alone.
    s.SetLength(10);
    EXPECT_EQ(s.Length(), 3u);
    s.Clear();
    EXPECT_TRUE(s.IsEmpty());
    // Clear empties the text but keeps the buffer.
    EXPECT_EQ(s.Capacity(), 255u);
}

TEST(StringEngine, AssigningFromItsOwnBufferIsSafe) {
    SStringTemplate<char> s("hello world");
    // The source lies inside the buffer being overwritten, six characters in, so the copy must
    // cope with overlap.
    s = s.Data() + 6;
    EXPECT_STREQ(s.Data(), "world");
    // The source is the whole text of the destination. Its length has to be taken before copying,
    // because the first appended character replaces the terminator that marks its end.
    s += s.Data();
    EXPECT_STREQ(s.Data(), "worldworld");
    SStringTemplate<char> e("");
    // With capacity 0 the assignment reserves again, so the old buffer must stay readable until
    // its text has been copied.
    e = e.Data();
    EXPECT_STREQ(e.Data(), "");
    s = s;
    EXPECT_STREQ(s.Data(), "worldworld");
}

TEST(StringEngine, WideInstances) {
    SStringNTemplate<char16_t, 256> w(u"caf\u00E9");
    EXPECT_EQ(w.Length(), 4u);
    w += u"\\x";
    EXPECT_EQ(w.ReverseFindChar(u'\\'), 4u);
    EXPECT_EQ(std::u16string(w.Mid(3, 1).Data()), u"\u00E9");
    const std::u16string big(400, u'w');
    SStringNTemplate<char16_t, 255> h(big);
    EXPECT_FALSE(h.IsInline());
    // Capacity counts characters, not bytes: 400 two-byte units report 400.
    EXPECT_EQ(h.Capacity(), 400u);
    EXPECT_EQ(std::u16string(h.Data()), big);
}

TEST(StringEngine, InlineStringsNeverTouchTheHeap) {
    const uint64_t before = LiveHeapBlocks();
    {
        SStringNTemplate<char, 260> path("C:\\data\\file.txt");
        path += "\\more";
        EXPECT_EQ(LiveHeapBlocks(), before);
    }
    EXPECT_EQ(LiveHeapBlocks(), before);
    {
        // Six characters do not fit the inline three, which costs exactly one heap block. The
        // inner scope destroys the string before the count is taken again.
        SStringNTemplate<char, 3> moved("abcdef");
        EXPECT_EQ(LiveHeapBlocks(), before + 1);
    }
    EXPECT_EQ(LiveHeapBlocks(), before);

    // Copies are independent.
    SStringNTemplate<char, 127> a("one");
    // Appending to the copy must leave the source alone, so the two cannot share a buffer.
    SStringNTemplate<char, 127> b(a);
    b += "two";
    EXPECT_STREQ(a.Data(), "one");
    SStringTemplate<char> c(a);
    c = b;
    EXPECT_STREQ(c.Data(), "onetwo");
}

}  // namespace
