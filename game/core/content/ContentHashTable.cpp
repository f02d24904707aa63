// The release's archive hash table: the hashes of the archives the sample installation ships in "ZAD",
// so that it does not count as modified (which would turn saving off). ZadHashes.inc is the text
// CContent::WriteHashTableSource writes; `datagen data/sample game/core/content/ZadHashes.inc` makes it
// again with the archives, and the content tests check that it matches them.
#include "game/core/content/ContentHashTable.h"

#include "game/core/content/ZadHashes.inc"
