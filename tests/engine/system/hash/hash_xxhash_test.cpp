// Streaming xxHash-32 against the library's one-shot XXH32.
#include "engine/system/hash/qv_XXHash.h"

#include <gtest/gtest.h>
#include <xxhash.h>

#include <algorithm>
#include <cctype>
#include <random>
#include <string>
#include <vector>

// The generator runs on from one seed to the next, so the same 5000 bytes are cut at different
// places for each stream.
TEST(HashXXHash, StreamEqualsOneShotWhateverTheSplit) {
    std::mt19937 rng(99);
    std::vector<uint8_t> data(5000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());

    for (uint32_t seed : {0u, 1u, 0x9E3779B1u}) {
        qv_XXHashStream stream(seed);
        for (size_t at = 0; at < data.size();) {
            // A piece can be empty; the position then stays put and the next draw carries on. The
            // cut to the remaining size keeps the last feed inside the buffer.
            const size_t n = std::min<size_t>(data.size() - at, rng() % 40);
            stream.Add(data.data() + at, n);
            at += n;
        }
        const uint32_t expected = XXH32(data.data(), data.size(), seed);
        EXPECT_EQ(stream.GetHash(), expected);  // keeps the state
        EXPECT_EQ(stream.Finish(), expected);   // releases it
        EXPECT_EQ(stream.Finish(), expected);   // a second finish answers the same
        stream.Add("more", 4);                  // ignored once finished
        EXPECT_EQ(stream.GetHash(), expected);
    }
}

TEST(HashXXHash, TextStringAndKeptStateFeeds) {
    qv_XXHashStream stream(0);
    stream.AddText("archive/");
    // The value is taken before the stream is finished, and more text follows, so computing it
    // must work on the state without closing it.
    const uint32_t partial = stream.GetHash();
    EXPECT_EQ(partial, XXH32("archive/", 8, 0));
    stream.AddString(std::string("Level01.zip"));
    stream.AddText(nullptr);
    stream.AddText("");
    EXPECT_EQ(stream.Finish(), XXH32("archive/Level01.zip", 19, 0));
}

TEST(HashXXHash, LowerCasedFeedEqualsHashOfALoweredCopy) {
    // Longer than the internal piece size, so the lowering is fed in several pieces.
    std::string text;
    for (int i = 0; i < 100; ++i) text += "Data\\Levels\\Track_" + std::to_string(i) + ".ZIP;";
    std::string lowered = text;
    // The lowered copy is made independently of AddTextLower, so the comparison does not test the
    // stream's folding against itself.
    std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                   [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; });

    // A non-zero seed shows that the lowering feed keeps the seed given at construction.
    qv_XXHashStream stream(17);
    stream.AddTextLower(text.c_str());
    EXPECT_EQ(stream.Finish(), XXH32(lowered.data(), lowered.size(), 17));
    EXPECT_NE(text, lowered);  // the caller's text is untouched
}

TEST(HashXXHash, PartsEqualTheHashOfTheConcatenationSeedZero) {
    // The 13-byte first piece leaves a stripe unfinished, and it must survive the empty piece
    // until the third fills it.
    const std::string a = "first piece, ", b = "", c = "third piece and a longer tail to pass sixteen bytes";
    const void* pieces[] = {a.data(), b.data(), c.data()};
    const size_t lengths[] = {a.size(), b.size(), c.size()};
    const std::string all = a + b + c;
    EXPECT_EQ(qv_XXHash_Parts(pieces, lengths, 3), XXH32(all.data(), all.size(), 0));
    EXPECT_EQ(qv_XXHash_Parts(pieces, lengths, 1), XXH32(a.data(), a.size(), 0));
    // No pieces at all equals hashing zero bytes with seed 0, which is a fixed non-zero value and
    // not 0.
    EXPECT_EQ(qv_XXHash_Parts(pieces, lengths, 0), XXH32(nullptr, 0, 0));
}
