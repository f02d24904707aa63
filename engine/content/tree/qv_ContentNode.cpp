// The mount record's owned parts.
#include "engine/content/tree/qv_ContentNode.h"

#include "engine/content/tree/qv_DirectoryWatch.h"

namespace QV {

ContentMount::ContentMount() = default;
ContentMount::~ContentMount() = default;

}  // namespace QV
