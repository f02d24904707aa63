// The mount record's owned parts (the change watcher is defined with the folder watching).
#include "engine/content/tree/qv_ContentNode.h"

namespace QV {

// The watcher type is complete where the mount is destroyed.
class DirectoryWatch {
public:
    virtual ~DirectoryWatch() = default;
};

ContentMount::ContentMount() = default;
ContentMount::~ContentMount() = default;

}  // namespace QV
