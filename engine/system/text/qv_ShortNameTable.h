// The short-name table: up to 256 names of at most 32 characters interned process-wide, each under a
// small index, so that lists of names (the channel-name sets of the animation code) are stored and
// compared as lists of indices.
//
// Names compare without regard to letter case over their first 32 characters, so "Bone" and "BONE", or two
// long names that agree in those characters, share an index. Entries are never removed.
//
// Threads: Find takes the table's lock; Get takes none and sees an entry only once Find has published it
// whole (a release store of the entry's ready flag).
#pragma once

inline constexpr int kQvShortNameCount = 256;
inline constexpr int kQvShortNameLength = 32;

// The name's index: an existing entry's, or the lowest free one, which then keeps a copy of the name;
// -1 when the name is new and every entry is taken (and for a null name).
int qv_ShortName_Find(const char* name);
// The name stored under the index; null outside 0..255 and for an entry not taken yet.
const char* qv_ShortName_Get(int index);
