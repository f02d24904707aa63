// The asynchronous mount queue.
#include "engine/content/async/qv_ContentAsyncMount.h"

#include "engine/content/async/qv_AsyncContentLoader.h"
#include "engine/content/front/qv_Content.h"
#include "engine/content/async/qv_ContentAsyncState.h"
#include "engine/system/jobs/qv_Jobs.h"

#include <atomic>

namespace {

// Packs a mount's arguments into a heap command, hands it to the job system and reports the
// outcome from the thread that ran it. The typed submits check their required arguments, fill a
// command from Make and pass it to SubmitCommand, whose job calls Run, which calls Mount. Strings
// are copied, so the caller's text may go once the submit returns, but the filter and the memory
// image are kept as bare pointers and must live until the mount has used them. Optional strings
// travel as empty text and turn back into null just before the mount call.
const char* TextOrNull(const std::string& text) { return text.empty() ? nullptr : text.c_str(); }

// The front-end mount of the command: its result (0 mounted), or -3 for a kind this build cannot run.
int Mount(const QV::ContentAsyncCommand& c) {
    using namespace QV::ContentAsync;
    switch (c.kind) {
        case kKind_LooseFolder:
            // Path and target are passed without TextOrNull because SubmitLooseFolder requires
            // both, so an empty alias arrives as empty text and not as null.
            return qv_Content_AddLooseFolder(c.path.c_str(), c.target.c_str(), c.flag != 0, c.order, c.filter);
        case kKind_Atlas:
            return qv_Content_AddAtlas(c.name.c_str(), TextOrNull(c.target), TextOrNull(c.path), c.order, c.filter);
        case kKind_Archive:
            return qv_Content_AddArchive(c.name.c_str(), TextOrNull(c.target), TextOrNull(c.path), c.order, c.filter);
        case kKind_ArchiveFromMemory:
        case kKind_ArchiveFromMemory2:
            return qv_Content_AddArchiveFromMemory(c.name.c_str(), c.image, c.size, TextOrNull(c.target), TextOrNull(c.path),
                                                   c.order, c.flag != 0, c.filter);
        case kKind_ArchiveFolder:
            return qv_Content_AddArchiveFolder(c.path.c_str(), c.name.c_str(), TextOrNull(c.target), c.order, c.filter);
        case kKind_File: return qv_Content_AddFile(c.path.c_str(), TextOrNull(c.target), c.order, c.filter);
        // The WAD calls take the folder before the alias, while the archive and atlas calls take
        // the target before the source folder. Keep the order of each call when editing.
        case kKind_Wad: return qv_Content_AddWad(c.name.c_str(), TextOrNull(c.path), TextOrNull(c.target), c.order);
        case kKind_WadFromMemory:
            // The flag byte goes through whole here, while the archive case above reduces it to a
            // yes or no.
            return qv_Content_AddWadFromMemory(c.name.c_str(), c.image, c.size, TextOrNull(c.path), TextOrNull(c.target),
                                               c.order, c.flag);
        case kKind_WadFromFile:
            return qv_Content_AddWadFromFile(c.name.c_str(), TextOrNull(c.path), TextOrNull(c.target), c.order);
        case kKind_WadImage: return qv_Content_RegisterWadImage(c.name.c_str());
        // Run passes this value on unchanged, so it must stay different from the result of an
        // ordinary failed mount.
        default: return -3;
    }
}

std::unique_ptr<QV::ContentAsyncCommand> Make(std::uint32_t kind, const QV::ContentAsyncCompletion* completion) {
    auto command = std::make_unique<QV::ContentAsyncCommand>();
    command->kind = kind;
    // The record is copied, so the caller's own may be gone by the time the job runs. Without one
    // the callback stays null and Run reports to nobody.
    if (completion) command->completion = *completion;
    return command;
}

}  // namespace

namespace QV::ContentAsync {

int SubmitCommand(std::unique_ptr<ContentAsyncCommand> command) {
    if (!command) return -2;
    // The refused command is freed on return, but a memory image it points to is left untouched
    // and stays with the caller.
    if (AsyncContentLoader::Instance().IsStopping()) return -4;
    // From here the job is the only owner: the lambda wraps the bare pointer again when it runs
    // and frees the command after Run returns, so it has to run exactly once.
    ContentAsyncCommand* raw = command.release();
    qv_Jobs_SubmitShared(
        [raw] {
            std::unique_ptr<ContentAsyncCommand> owned(raw);
            Run(owned.get());
        },
        "ContentAsync", 1);
    // This says the command was handed over, not that the mount worked. If the job ran at once,
    // the callback has already been called by now.
    return 1;
}

int SubmitLooseFolder(const char* folder, const char* alias, bool recurse, std::uint32_t order,
                      const ContentFilter* filter, const ContentAsyncCompletion* completion) {
    if (!folder || !alias) return -2;
    auto c = Make(kKind_LooseFolder, completion);
    c->path = folder;
    c->target = alias;
    c->flag = recurse ? 1 : 0;
    c->order = order;
    c->filter = filter;
    return SubmitCommand(std::move(c));
}

int SubmitAtlas(const char* texture, const char* targetFolder, const char* sourceFolder, std::uint32_t order,
                const ContentFilter* filter, const ContentAsyncCompletion* completion) {
    if (!texture) return -2;
    auto c = Make(kKind_Atlas, completion);
    c->name = texture;
    // A null folder and an empty one end up alike: both are stored as empty text and reach the
    // mount as null.
    c->target = targetFolder ? targetFolder : "";
    c->path = sourceFolder ? sourceFolder : "";
    c->order = order;
    c->filter = filter;
    return SubmitCommand(std::move(c));
}

int SubmitArchive(const char* archive, const char* targetFolder, const char* sourceFolder, std::uint32_t order,
                  const ContentFilter* filter, const ContentAsyncCompletion* completion) {
    if (!archive) return -2;
    auto c = Make(kKind_Archive, completion);
    c->name = archive;
    c->target = targetFolder ? targetFolder : "";
    c->path = sourceFolder ? sourceFolder : "";
    c->order = order;
    c->filter = filter;
    return SubmitCommand(std::move(c));
}

int SubmitArchiveFromMemory(const char* name, void* image, std::uint32_t size, const char* targetFolder,
                            const char* sourceFolder, std::uint32_t order, bool notOwned, const ContentFilter* filter,
                            const ContentAsyncCompletion* completion) {
    if (!name || !image || size == 0) return -2;
    auto c = Make(kKind_ArchiveFromMemory, completion);
    c->name = name;
    // Only the address is stored, and the job may read the bytes long after this submit has
    // returned.
    c->image = image;
    c->size = size;
    c->target = targetFolder ? targetFolder : "";
    c->path = sourceFolder ? sourceFolder : "";
    c->order = order;
    c->flag = notOwned ? 1 : 0;
    c->filter = filter;
    return SubmitCommand(std::move(c));
}

int SubmitArchiveFolder(const char* sourceFolder, const char* archive, const char* targetFolder, std::uint32_t order,
                        const ContentFilter* filter, const ContentAsyncCompletion* completion) {
    if (!sourceFolder || !archive) return -2;
    auto c = Make(kKind_ArchiveFolder, completion);
    // This kind keeps the folder in path and the archive in name, and Mount passes them in that
    // order.
    c->path = sourceFolder;
    c->name = archive;
    c->target = targetFolder ? targetFolder : "";
    c->order = order;
    c->filter = filter;
    return SubmitCommand(std::move(c));
}

int SubmitWad(const char* name, const char* folder, const char* alias, std::uint32_t order,
              const ContentAsyncCompletion* completion) {
    if (!name) return -2;
    auto c = Make(kKind_Wad, completion);
    c->name = name;
    c->path = folder ? folder : "";
    c->target = alias ? alias : "";
    // No filter is set for the WAD kinds, as their mount functions take none.
    c->order = order;
    return SubmitCommand(std::move(c));
}

int SubmitWadFromMemory(const char* name, void* image, std::uint32_t size, const char* folder, const char* alias,
                        std::uint32_t order, std::uint8_t flags, const ContentAsyncCompletion* completion) {
    if (!name || !image || size == 0) return -2;
    auto c = Make(kKind_WadFromMemory, completion);
    c->name = name;
    c->image = image;
    c->size = size;
    c->path = folder ? folder : "";
    c->target = alias ? alias : "";
    c->order = order;
    c->flag = flags;
    return SubmitCommand(std::move(c));
}

int SubmitWadFromFile(const char* name, const char* folder, const char* alias, std::uint32_t order,
                      const ContentAsyncCompletion* completion) {
    if (!name) return -2;
    auto c = Make(kKind_WadFromFile, completion);
    c->name = name;
    c->path = folder ? folder : "";
    c->target = alias ? alias : "";
    c->order = order;
    return SubmitCommand(std::move(c));
}

int SubmitWadImage(const char* name, const ContentAsyncCompletion* completion) {
    if (!name) return -2;
    auto c = Make(kKind_WadImage, completion);
    c->name = name;
    return SubmitCommand(std::move(c));
}

int SubmitFile(const char* file, const char* alias, std::uint32_t order, const ContentFilter* filter,
               const ContentAsyncCompletion* completion) {
    if (!file) return -2;
    auto c = Make(kKind_File, completion);
    // The file goes into path and not into name, because that is the field Mount reads for this
    // kind.
    c->path = file;
    c->target = alias ? alias : "";
    c->order = order;
    c->filter = filter;
    return SubmitCommand(std::move(c));
}

void Run(ContentAsyncCommand* command) {
    // The count covers the callback as well as the mount, so a callback still running also keeps
    // it above zero. A command still waiting in the job queue is not counted.
    qv_Content_AsyncState().runningMounts.fetch_add(1, std::memory_order_acq_rel);
    // The result is narrowed before the caller sees it: 0 becomes 2, -3 stays -3, and any other
    // value, say -1, becomes -5.
    const int result = Mount(*command);
    // The caller learns whether the mount worked (a failed mount stays registered for later rebuilds):
    // answering OK for a mount that failed would tell the caller a lie it cannot check.
    const int status = result == -3 ? -3 : (result == 0 ? 2 : -5);
    if (command->completion.callback) command->completion.callback(status, command->completion.user, 0, 0);
    qv_Content_AsyncState().runningMounts.fetch_sub(1, std::memory_order_acq_rel);
}

// A snapshot that may be out of date at once; 0 does not mean that no command is queued.
int RunningCount() { return qv_Content_AsyncState().runningMounts.load(std::memory_order_acquire); }

}  // namespace QV::ContentAsync
