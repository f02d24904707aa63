// The image list ("image maps"): every live image, in allocation order, with the image count, the
// library-open flag and the image-allocation lock.
//
// One record of process-wide state (also holding the image code's error code, the add-flag-0x8 switch
// and the library's global pointer): a qvRWSpinLock guarding the list (readers: walks, finds, counts,
// accumulation, the leak report; writers: add, remove and qv_ImageMaps_ForEachLocked), the image count
// (an atomic changed under the allocation lock), the open flag and the allocation lock itself, which the
// decode thread's queues share. The writer is re-entrant for its own thread and readers on the writer's
// thread do not wait, so a ForEachLocked callback may release the last reference of a listed image (the
// image removes itself from the list under the same write lock).
//
// Engine start-up opens the library (qv_ImageMaps_Open); shut-down closes it (qv_ImageMaps_Close), which
// asks the decode thread to stop and zeroes the count.
#pragma once

#include <cstdint>
#include <mutex>

class qvImage;

void qv_ImageMaps_Add(qvImage* image);
void qv_ImageMaps_Remove(qvImage* image);
// Calls predicate(image, argument) first to last (last to first when backwards) under the read lock;
// the first non-null answer, or null.
qvImage* qv_ImageMaps_ForEach(qvImage* (*predicate)(qvImage* image, void* argument), void* argument, bool backwards);
// Calls callback(image, user) in list order under the write lock until one answers non-zero, which is
// returned (0 when none does).
int qv_ImageMaps_ForEachLocked(int (*callback)(qvImage* image, void* user), void* user);
// The first image whose name hash and name (compared without regard to case) match; null when none.
qvImage* qv_ImageMaps_FindByName(const char* name);
// The last image whose requested name matches (without regard to case); null when none.
qvImage* qv_ImageMaps_FindByRequestedName(const char* name);
// The sum over listed images of width x height x bytes: 2 for formats 3 and 8, 3 for 4, 1 for 10 and 50,
// one half for 49, 4 for every other format.
std::uint32_t qv_ImageMaps_Accumulate();
int qv_ImageMaps_GetCount();
int qv_Image_GetCount();

// The list's guards for code outside this file that walks the list (a read guard) or changes it (a
// write guard) across several calls. A read guard waits while another thread writes; the writer's own
// thread reads at once and may take the write guard again (each needs its release).
void qv_ImageMaps_AcquireReadGuard();
void qv_ImageMaps_ReleaseReadGuard();
void qv_ImageMaps_AcquireWriteGuard();
void qv_ImageMaps_ReleaseWriteGuard();

void qv_ImageMaps_Open();
bool qv_ImageMaps_IsOpen();
void qv_ImageMaps_Close();
// The shut-down check. Into buffer (kQvImageMapsReportChars): "ImageMaps::Image map library not open."
// when the library is closed, and nothing is logged. Otherwise, when images remain listed, logs the
// header with the image count and one line per image, first to last, each also left in the buffer in
// turn. Returns the number of images still listed (0 when closed).
inline constexpr std::size_t kQvImageMapsReportChars = 1024;
int qv_ImageMaps_ReportLeaks(char* buffer);

// The image-allocation lock (shared with the decode thread's queues).
std::mutex& qv_Image_GetAllocationLock();
// Image count bookkeeping of the image record (under the allocation lock).
void qv_Image_CountAdd(int delta);
bool qv_Image_GetAddFlag8ToAll();
