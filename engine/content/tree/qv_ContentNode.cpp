// The mount record's owned parts.
#include "engine/content/tree/qv_ContentNode.h"

#include "engine/content/tree/qv_DirectoryWatch.h"
#include "engine/files/wad/qv_WADFile.h"

namespace QV {

ContentMount::ContentMount() = default;
ContentMount::~ContentMount() { qv_WAD_Close(wad); }

}  // namespace QV
