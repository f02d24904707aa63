// The archive hash table of a release: one (name hash, content hash) pair per shipped archive of the
// "ZAD" folder, ended by a pair whose name hash is 0.
//
// The content registry checks an installation against it at start-up (CContent::CheckArchiveIntegrity);
// CContent::WriteHashTableSource writes its source text from an installation.
#pragma once

#include <cstdint>

struct CContentHashPair {
    std::uint32_t nameHash;
    std::uint32_t contentHash;
};

// The table this build was released with.
extern CContentHashPair ZAD_HASHES[];
