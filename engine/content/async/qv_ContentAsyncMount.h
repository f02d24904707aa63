// The asynchronous mount queue: a mount packed into a command and run as a "ContentAsync" job on the
// worker threads (queue 1), which mounts through the same front-end function and then calls the caller
// back with a status.
//
// Kinds: 1 loose folder, 2 WAD, 3 WAD from memory, 4 WAD from its file read into memory, 5 atlas, 6 WAD
// image registered, 8 archive, 9 and 11 archive from memory, 10 archive folder, 12 file; 7, 0 and anything
// above 12 call back with ErrorInvalidCall (-3). A mount that fails calls back with ErrorOpenFileFailed
// (-5), one that succeeds with OK (2): a status of OK for a failed mount would tell the caller something
// untrue that it has no other way to check.
//
// Submits answer -2 when a required argument is missing, -4 once the loader's shutdown has begun (the
// callback is then never called), else 1 (Pending). While the job system is not running the command runs
// at once on the submitting thread.
//
// Threads: submits from any thread; commands run on the workers (several at once; each mount takes the
// content lock). The callback runs on the worker. AsyncContentLoader::ShutdownWithMounts refuses to finish
// while a command is inside Run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace QV {

class ContentFilter;

// The caller's completion record: called as callback(status, user, 0, 0).
struct ContentAsyncCompletion {
    void* reserved = nullptr;
    void (*callback)(int status, void* user, int, int) = nullptr;
    void* user = nullptr;
};

struct ContentAsyncCommand {
    std::string name;    // archive or texture name
    std::string path;    // folder, file or source folder, by kind
    std::string target;  // target folder or alias
    void* image = nullptr;
    std::uint32_t size = 0;
    std::uint8_t flag = 0;
    std::uint32_t kind = 0;
    std::uint32_t order = 0;
    ContentAsyncCompletion completion;
    const ContentFilter* filter = nullptr;
};

namespace ContentAsync {

inline constexpr std::uint32_t kKind_LooseFolder = 1;
inline constexpr std::uint32_t kKind_Wad = 2;
inline constexpr std::uint32_t kKind_WadFromMemory = 3;
inline constexpr std::uint32_t kKind_WadFromFile = 4;
inline constexpr std::uint32_t kKind_Atlas = 5;
inline constexpr std::uint32_t kKind_WadImage = 6;
inline constexpr std::uint32_t kKind_Archive = 8;
inline constexpr std::uint32_t kKind_ArchiveFromMemory = 9;
inline constexpr std::uint32_t kKind_ArchiveFolder = 10;
inline constexpr std::uint32_t kKind_ArchiveFromMemory2 = 11;
inline constexpr std::uint32_t kKind_File = 12;

// Queues a filled command (the shutdown check and the job); -4 or 1.
int SubmitCommand(std::unique_ptr<ContentAsyncCommand> command);
int SubmitLooseFolder(const char* folder, const char* alias, bool recurse, std::uint32_t order,
                      const ContentFilter* filter, const ContentAsyncCompletion* completion);
int SubmitAtlas(const char* texture, const char* targetFolder, const char* sourceFolder, std::uint32_t order,
                const ContentFilter* filter, const ContentAsyncCompletion* completion);
int SubmitArchive(const char* archive, const char* targetFolder, const char* sourceFolder, std::uint32_t order,
                  const ContentFilter* filter, const ContentAsyncCompletion* completion);
int SubmitArchiveFromMemory(const char* name, void* image, std::uint32_t size, const char* targetFolder,
                            const char* sourceFolder, std::uint32_t order, bool notOwned, const ContentFilter* filter,
                            const ContentAsyncCompletion* completion);
int SubmitArchiveFolder(const char* sourceFolder, const char* archive, const char* targetFolder, std::uint32_t order,
                        const ContentFilter* filter, const ContentAsyncCompletion* completion);
int SubmitFile(const char* file, const char* alias, std::uint32_t order, const ContentFilter* filter,
               const ContentAsyncCompletion* completion);
// The WAD kinds, with the arguments of their front-end functions (flags: kQvContentWadNotOwned).
int SubmitWad(const char* name, const char* folder, const char* alias, std::uint32_t order,
              const ContentAsyncCompletion* completion);
int SubmitWadFromMemory(const char* name, void* image, std::uint32_t size, const char* folder, const char* alias,
                        std::uint32_t order, std::uint8_t flags, const ContentAsyncCompletion* completion);
int SubmitWadFromFile(const char* name, const char* folder, const char* alias, std::uint32_t order,
                      const ContentAsyncCompletion* completion);
int SubmitWadImage(const char* name, const ContentAsyncCompletion* completion);
// The job body: mounts, calls back, counts itself running meanwhile.
void Run(ContentAsyncCommand* command);
// Commands inside Run now.
int RunningCount();

}  // namespace ContentAsync
}  // namespace QV
