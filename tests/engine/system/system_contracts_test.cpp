// What the core library asserts of the bytes, arrays and indices its callers hand it: a length with no
// bytes behind it, a table read past its size. Each broken rule in a child of its own: a process reports
// only its first fatal error.
#include <gtest/gtest.h>

#include "engine/system/containers/qv_Buffer8.h"
#include "engine/system/containers/qv_PagedTable.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/system/hash/qv_CRC32.h"
#include "engine/system/hash/qv_Hash.h"
#include "engine/system/hash/qv_SHA256.h"
#include "engine/system/hash/qv_XXHash.h"
#include "engine/system/platform/qv_PlatformUtils.h"
#include "tests/support/child_process.h"

#include <cstddef>
#include <cstdint>

namespace {

// Each row holds a label, a captureless call that breaks one rule and the assert text expected to
// stop it.
TEST(SystemContracts, ABrokenRuleStopsACheckingBuild) {
    // The rows count on an assert to stop them. Without one, calls that pair a null pointer with a
    // nonzero length would simply carry on, so the test leaves before any of them runs.
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a checksum of a length without bytes", [] { (void)qv_CRC32(0, nullptr, 4); },
         "bytes to check are given with their length"},
        {"a name hash of a count without bytes", [] { (void)qv_FNV64_Bytes(nullptr, 3); },
         "bytes to hash are given with their count"},
        {"a digest fed a size without bytes",
         [] {
             // The context is started properly, so the null data with a size of 16 is the one rule
             // broken.
             qvSHA256Context ctx;
             qv_SHA256_Start(&ctx);
             qv_SHA256_Add(&ctx, nullptr, 16);
         },
         "bytes to digest are given with their size"},
        {"a hash of pieces where one has a length but no bytes",
         [] {
             // The first piece is valid, two bytes for "ab". Only the second, five bytes at null,
             // breaks the rule, so checking the first piece alone would not pass.
             const void* pieces[2] = {"ab", nullptr};
             const std::size_t lengths[2] = {2, 5};
             (void)qv_XXHash_Parts(pieces, lengths, 2);
         },
         "a piece with a length has its bytes"},
        {"a byte swap into no array",
         [] {
             const std::uint32_t words[2] = {1, 2};
             qv_ByteSwap32Array(nullptr, words, 2);
         },
         "both arrays hold count words"},
        {"a buffer copied from no data", [] { (void)new Buffer8(8, nullptr); },
         "the buffer copies size bytes from the data given"},
        {"a paged table read past its size",
         [] {
             QV::PagedTable<int, 16> table;
             // Valid indices now run from 0 to 19, which makes 20 the first one past the end.
             table.resize(20);
             (void)table[20];
         },
         "an index below the table's size"},
    });
}

// The other side of the rules above: a null pointer is accepted as long as its length is zero.
TEST(SystemContracts, EmptyInputsNeedNoBytes) {
    // A checksum over no bytes hands back the value it was given to continue from, here 7.
    EXPECT_EQ(qv_CRC32(7, nullptr, 0), 7u);
    EXPECT_EQ(qv_FNV64_Bytes(nullptr, 0), qv_FNV64_Bytes("", 0));
    const std::size_t none = 0;
    const void* empty = nullptr;
    // One null piece of length zero hashes like no pieces at all, so an empty piece adds nothing
    // to the result.
    EXPECT_EQ(qv_XXHash_Parts(&empty, &none, 1), qv_XXHash_Parts(nullptr, nullptr, 0));
    qv_ByteSwap16Array(nullptr, nullptr, 0);
}

}  // namespace
