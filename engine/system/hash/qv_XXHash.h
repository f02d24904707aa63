#pragma once
// Streaming xxHash-32 over the xxHash library, and the xxHash-32 of a list of pieces.
//
// qv_XXHashStream owns one xxHash-32 state on the engine heap from construction until Finish (or its
// destruction). Feeding it piece by piece gives the same hash as XXH32 over the concatenated bytes.
// It digests archive registrations by lower-cased names and network data checks.

#include <cstddef>
#include <cstdint>
#include <string_view>

struct XXH32_state_s;

class qv_XXHashStream {
public:
    explicit qv_XXHashStream(uint32_t seed = 0);
    ~qv_XXHashStream();
    qv_XXHashStream(const qv_XXHashStream&) = delete;
    qv_XXHashStream& operator=(const qv_XXHashStream&) = delete;

    // Feeds `count` bytes. Nothing happens after Finish.
    void Add(const void* data, size_t count);
    // Feeds a zero-terminated text without its terminator (null adds nothing).
    void AddText(const char* text);
    // Feeds the bytes of a string.
    void AddString(std::string_view text);
    // Feeds a zero-terminated text lower-cased (A-Z to a-z) first, leaving the caller's text untouched.
    void AddTextLower(const char* text);

    // The hash of everything fed so far; the state is kept, so feeding may go on.
    uint32_t GetHash() const;
    // The hash of everything fed; releases the state (later calls return the same value).
    uint32_t Finish();

private:
    XXH32_state_s* m_state = nullptr;
    uint32_t m_finalHash = 0;
};

// xxHash-32 with seed 0 of `count` pieces in order (pieces[i] holding lengths[i] bytes), as if they were
// one buffer; one piece gives the plain XXH32 of it.
uint32_t qv_XXHash_Parts(const void* const* pieces, const size_t* lengths, uint32_t count);
