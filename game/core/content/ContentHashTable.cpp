// The release's archive hash table. The sample data ships no archives in "ZAD", so the table holds only
// its end mark; a release regenerates this file from its installation (CContent::WriteHashTableSource).
#include "game/core/content/ContentHashTable.h"

// Code generated
CContentHashPair ZAD_HASHES[] =
{
{0,0}
};
