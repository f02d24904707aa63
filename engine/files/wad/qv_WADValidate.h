// qv_WADValidate: a walk that checks a WAD archive's linked tables whole, for tests and checking builds.
//
// What holds in an archive read from a file or a block (a builder's tables are its writer's, not walked):
//   the root is the first folder node, and there is one exactly when the archive counts folders; the walk
//   from it meets every folder and every entry node exactly once, each one of the archive's own arrays
//   (so the counts match the lists); every name lies inside the names block and ends there; from version
//   0x0200 on, every entry's copies lie inside the offset table; a flat index, once built, lists every
//   entry.
//
// Cost: one visit of every node, with a mark per node. Checking builds run it on every archive whose
// tables were read; the readers' own checks are what refuse a bad file (with its reason in the log).
//
// Threads: the archive's user (an archive object is used by one thread at a time).
#pragma once

#include <string>

struct qvWADArchive;

// The first broken rule, described with the node's name; empty when the archive holds (or is null).
std::string qv_WAD_FindArchiveFault(const qvWADArchive* archive);
// Asserts that the archive holds (a checking build stops with the description; otherwise nothing runs).
void qv_WAD_ValidateArchive(const qvWADArchive* archive);
