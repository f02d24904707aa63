/*
 * Wraps a profile's text in its stored form and takes it apart again, with one digest function
 * serving both directions so that they agree. Splitting works on LF line ends: local bytes go
 * through PlayerProfile_FromLocalLineEnds first, since a CR left on the first line would spoil the
 * digest comparison. When writing locally, the CR LF conversion comes last.
 */
#include "game/profile/PlayerProfileFile.h"

#include "engine/system/hash/qv_XXHash.h"
#include "engine/system/text/qv_TextBase32.h"

namespace {

constexpr std::string_view kDigestLead = "--";
constexpr unsigned char kFirstDigestByte = 0x21;
constexpr unsigned char kLastDigestByte = 0x7F;

}  // namespace

std::string PlayerProfile_FileDigest(std::string_view text) {
    qv_XXHashStream hash(kPlayerProfileDigestSeed);
    // Runs of counted bytes are fed whole: the hash of the pieces equals the hash of their concatenation.
    std::size_t run = 0;
    // The loop goes one step past the end so that a run reaching the last byte is hashed too. "a
    // b" feeds "a" and then "b", the same digest as "ab".
    for (std::size_t at = 0; at <= text.size(); ++at) {
        const bool counted = at < text.size() && static_cast<unsigned char>(text[at]) >= kFirstDigestByte &&
                             static_cast<unsigned char>(text[at]) <= kLastDigestByte;
        if (counted) continue;
        if (at > run) hash.Add(text.data() + run, at - run);
        run = at + 1;
    }
    const std::uint32_t value = hash.Finish();
    // Shifts fix the byte order, so the digest is the same on any processor.
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                   static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    std::string digest;
    qv_Base32Encode(bytes, sizeof bytes, digest);
    return digest;
}

std::string PlayerProfile_MakeStoredText(std::string_view text) {
    std::string stored;
    stored.reserve(kDigestLead.size() + kPlayerProfileDigestLength + 1 + text.size());
    stored.append(kDigestLead).append(PlayerProfile_FileDigest(text)).append(1, '\n').append(text);
    return stored;
}

// On a digest mismatch out still receives the text after the first line, and only the result tells
// the caller.
bool PlayerProfile_SplitStoredText(std::string_view stored, std::string& out) {
    const std::size_t end = stored.find('\n');
    const std::string_view line = stored.substr(0, end);
    if (line.size() < kDigestLead.size() || !line.starts_with(kDigestLead)) {
        out.assign(stored);
        return false;
    }
    // Without a line break the text is empty and is checked as such.
    out.assign(end == std::string_view::npos ? std::string_view() : stored.substr(end + 1));
    return line.substr(kDigestLead.size()) == PlayerProfile_FileDigest(out);
}

std::string PlayerProfile_ToLocalLineEnds(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 16);
    for (const char c : text) {
        // A CR already before the LF stays: CR LF becomes CR CR LF, which reads back as CR LF.
        if (c == '\n') bytes.push_back('\r');
        bytes.push_back(c);
    }
    return bytes;
}

std::string PlayerProfile_FromLocalLineEnds(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes[at] == '\r' && at + 1 < bytes.size() && bytes[at + 1] == '\n') continue;
        text.push_back(bytes[at]);
    }
    return text;
}
