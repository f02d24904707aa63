#pragma once
// Memory of the benchmarks that load whole documents or archives: every side allocates its buffers per
// pass, as a load does, and freeing them would give large blocks back to the system, so that the next
// pass pays a page fault for every page again (on a virtual machine page faults can cost more than the
// work measured). Keeping freed memory in the C library's heap, for every side alike, lets a pass reuse
// pages that are already there.
#include <malloc.h>

namespace qv_bench {

inline void KeepFreedMemory() {
    mallopt(M_MMAP_MAX, 0);                 // no block gets its own mapping
    mallopt(M_TRIM_THRESHOLD, 1 << 30);     // the heap's top is not given back below a gigabyte
}

}  // namespace qv_bench
