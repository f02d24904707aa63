// Texture page words.
#include "engine/graphics/render/qv_PageWord.h"
#include "engine/system/diag/qv_Assert.h"

#include <bit>

// Unpacks compact page codes into page words, and edits or scans those words with masks and
// shifts. For example, 0x03452112 gives x 0x245, y 0x121 and level 3, so the word 0x03121245.
// Conversion keeps four level bits, so it never yields the no-page value.
std::uint32_t qv_PageCode_GetX(std::uint32_t compact) { return ((compact & 0x0Fu) << 8) | ((compact >> 16) & 0xFFu); }
std::uint32_t qv_PageCode_GetY(std::uint32_t compact) { return (((compact >> 4) & 0x0Fu) << 8) | ((compact >> 8) & 0xFFu); }

std::uint32_t qv_PageWord_FromCompact(std::uint32_t compact) {
    const std::uint32_t level = (compact >> 24) & 0x0Fu;
    return qv_PageCode_GetX(compact) | (qv_PageCode_GetY(compact) << 12) | (level << 24);
}

void qv_PageWord_FromCompact(std::uint32_t compact, std::uint32_t* word) { *word = qv_PageWord_FromCompact(compact); }

std::uint32_t qv_PageWord_GetLevel(std::uint32_t word) { return word >> 24; }

void qv_PageWord_SetX(std::uint32_t* word, std::uint32_t x) { *word = (*word & ~kQvPageCoordinateMask) | (x & kQvPageCoordinateMask); }

void qv_PageWord_SetY(std::uint32_t* word, std::uint32_t y) {
    QV_ASSERT_MSG(word, "qv_PageWord_SetY needs its word");
    *word = (*word & ~(kQvPageCoordinateMask << 12)) | ((y & kQvPageCoordinateMask) << 12);
}

void qv_PageWord_SetLevel(std::uint32_t* word, std::uint32_t level) { *word = (*word & 0x00FFFFFFu) | ((level & 0xFFu) << 24); }

void qv_PageWord_ChangeLevel(std::uint32_t* word, std::uint32_t level) {
    QV_ASSERT_MSG(word, "qv_PageWord_ChangeLevel needs its word");
    // Signed, so that a finer target gives a negative step: level 4 to level 2 is -2.
    const int d = static_cast<int>(level) - static_cast<int>(qv_PageWord_GetLevel(*word));
    std::uint32_t x = qv_PageWord_GetX(*word);
    std::uint32_t y = qv_PageWord_GetY(*word);
    if (d >= 0) {
        // Levels reach 255, and shifting a 32-bit value by 32 or more is undefined in C++.
        x = d >= 32 ? 0 : x >> d;
        y = d >= 32 ? 0 : y >> d;
    } else {
        // Twelve or more steps are refused even for x and y of 0. Below that, a 12-bit value
        // shifted by at most 11 fits in 23 bits, so the comparison cannot wrap.
        const int up = -d;
        // A finer page outside the 12-bit range does not exist.
        if (up >= 12 || (x << up) > kQvPageCoordinateMask || (y << up) > kQvPageCoordinateMask) {
            *word = kQvNoPage;
            return;
        }
        x <<= up;
        y <<= up;
    }
    *word = x | (y << 12);
    qv_PageWord_SetLevel(word, level);
}

int qv_PageWord_NextSetBit(std::uint32_t word, int bit) {
    if (word == kQvNoPage || bit >= 31) return -1;
    // For bit 3 the mask is (2 << 3) - 1 = 15, which clears bits 0 to 3; a negative bit searches
    // the whole word.
    const std::uint32_t above = bit < 0 ? word : word & ~((2u << bit) - 1u);
    return above == 0 ? -1 : std::countr_zero(above);
}
