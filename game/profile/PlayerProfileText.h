// PlayerProfileText: the text form of a profile's tree, its change checksum, and the time text of
// "last_save_time".
//
// The text form is the tree's Lua table form (QV::CDataObject::ToString) of the root, which holds the
// one table "Players": a Lua chunk that assigns the global table Players when it is read back. Names that
// are not Lua identifiers are written as ["name"] = and strings are escaped, so any name or text reads
// back as the same bytes and never as code.
//
// The change checksum decides whether a profile has changed since it was last saved. It is the CRC-32
// (qv_CRC32 from 0) of every byte of the text, except the lines whose first non-blank text begins
// "last_save_time = ": the time of the last save changes at every save and must not make the profile
// look changed. Every other byte counts, so an edit confined to blanks, accented letters or a script's
// table of dates is saved like any other.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace QV {
class CDataObject;
}

// The most tables a profile's text may nest, "Players" counting as the first: a stored text that nests
// deeper is refused, and a script's table that would make the tree nest deeper is not stored.
inline constexpr int kProfileMaxTableDepth = 64;

// The Lua text form of the tree under the root.
std::string PlayerProfile_WriteText(const QV::CDataObject& root);
// The change checksum of a text form: the CRC-32 of every line but the save-time lines. Every other byte
// counts, blanks and bytes above 0x7F included, and so do lines that hold a colon and a slash: a filter
// that dropped those would take a changed name (an accented letter, a blank inside it) or a script's own
// time and date for no change, and the profile would not be saved.
std::uint32_t PlayerProfile_FilteredTextCrc(std::string_view text);
// The local time of day "hh<separator>mm", one blank, and the local date in the region's order with a
// four-digit year.
std::string PlayerProfile_TimeText();
