#include "engine/system/hash/qv_XXHash.h"
#include "engine/system/diag/qv_Assert.h"

#define XXH_STATIC_LINKING_ONLY  // the state's size, so that it can live on the engine heap or the stack
#include <xxhash.h>

#include <new>

qv_XXHashStream::qv_XXHashStream(uint32_t seed) : m_state(new XXH32_state_t) { XXH32_reset(m_state, seed); }

qv_XXHashStream::~qv_XXHashStream() { delete m_state; }

void qv_XXHashStream::Add(const void* data, size_t count) {
    QV_ASSERT_MSG(count == 0 || data, "bytes to hash are given with their count");
    if (m_state && count) XXH32_update(m_state, data, count);
}

void qv_XXHashStream::AddText(const char* text) {
    if (text) AddString(text);
}

void qv_XXHashStream::AddString(std::string_view text) { Add(text.data(), text.size()); }

void qv_XXHashStream::AddTextLower(const char* text) {
    if (!text || !m_state) return;
    // Lower-case through a small buffer and feed it piecewise: the stream's hash does not depend on how
    // the bytes are split, and no allocation is needed for long texts.
    char lowered[256];
    size_t used = 0;
    for (; *text; ++text) {
        char c = *text;
        lowered[used++] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
        if (used == sizeof lowered) {
            Add(lowered, used);
            used = 0;
        }
    }
    Add(lowered, used);
}

uint32_t qv_XXHashStream::GetHash() const { return m_state ? XXH32_digest(m_state) : m_finalHash; }

uint32_t qv_XXHashStream::Finish() {
    if (m_state) {
        m_finalHash = XXH32_digest(m_state);
        delete m_state;
        m_state = nullptr;
    }
    return m_finalHash;
}

uint32_t qv_XXHash_Parts(const void* const* pieces, const size_t* lengths, uint32_t count) {
    QV_ASSERT_MSG(count == 0 || (pieces && lengths), "the pieces and their lengths are given with their count");
    if (count == 1) return XXH32(pieces[0], lengths[0], 0);
    XXH32_state_t state;
    XXH32_reset(&state, 0);
    for (uint32_t i = 0; i < count; ++i) {
        QV_ASSERT_MSG(lengths[i] == 0 || pieces[i], "a piece with a length has its bytes");
        if (lengths[i]) XXH32_update(&state, pieces[i], lengths[i]);
    }
    return XXH32_digest(&state);
}
