// PlayerProfileFile: the stored form of a profile, the Lua text behind a digest line.
//
//   offset  length   content
//   0       2        "--"                  (a Lua comment, so the whole file still reads as Lua)
//   2       7        the digest            (7 characters of the base-32 alphabet of the profile keys)
//   9       1 or 2   a line break          (LF in the cloud copy; CR LF in the local file)
//   10/11   the rest the profile's text    (PlayerProfile_WriteText; every LF stored as CR LF locally)
//
// The digest is XXH32 with seed kPlayerProfileDigestSeed (0) of the text's bytes 0x21 to 0x7F only, so
// that blanks, tabs, line breaks and bytes above 0x7F may change (an editor's line ends, re-indenting)
// without invalidating it; its four bytes, least significant first, written as base-32 text.
//
// Reading accepts CR LF and LF alike (the local file may have passed through a tool that rewrote its line
// ends); a lone CR stays as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

inline constexpr std::uint32_t kPlayerProfileDigestSeed = 0;
// The length of a digest's text.
inline constexpr std::size_t kPlayerProfileDigestLength = 7;

// The digest text of a profile's text.
std::string PlayerProfile_FileDigest(std::string_view text);
// "--", the digest of text, LF, text: the stored form with LF line ends (the cloud copy's bytes).
std::string PlayerProfile_MakeStoredText(std::string_view text);
// Splits a stored form (LF line ends) into its text (out): true when its first line is "--" followed by
// exactly the digest of what follows it. A form whose first line does not begin "--" is written to out
// whole (false).
bool PlayerProfile_SplitStoredText(std::string_view stored, std::string& out);

// Every LF as CR LF (the local file's bytes), and back: every CR LF as LF.
std::string PlayerProfile_ToLocalLineEnds(std::string_view text);
std::string PlayerProfile_FromLocalLineEnds(std::string_view bytes);
