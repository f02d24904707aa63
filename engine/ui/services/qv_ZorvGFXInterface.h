// The menu library's image list: one entry per image name, shared by every part and counted by references,
// loaded in the background, unloaded and reloaded by the end-of-draw passes, and reached by scripts
// through CZorvGFXInterface.
//
// Names are keyed as loads use them: without their extension and in upper case, so "UI\Foo.img" and
// "ui\foo" are one entry "UI\FOO". An entry's count is changed atomically and never goes below 0; an entry
// whose count is 0 is deleted by the next end of draw unless it is loading. Engine images the list lets go
// of are handed to the postponed release queue, never freed under the list's lock.
//
// Life: CZorvGFXInterface::Create makes the list and the background image loader on the first call and
// counts calls; the Destroy that returns the count to zero deletes the loader (waiting for a load in
// flight), lowers every positive count once, deletes every entry and drains the release queue.
//
// The entries live in a CZorvImageRegistry (qv_ZorvImageRegistry.h), which keeps the map and its lock.
//
// Threads: acquire and release from any thread (the menu thread, game threads); the registry's lock is
// taken exclusively to insert and delete entries and to restart a released entry's load, and shared to
// look up and walk them. Load completions run on the loader's
// thread and write only their own entry: the image is published after its size, and status and flags are
// atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/services/qv_ZorvImageEntry.h"

struct qvImage;
struct lua_State;

// The image the maps draw into: kept by the list, held by the race while its level is loaded.
inline constexpr const char* kQvMapImageName = "map_image";

// Starts loading an entry again: image cleared, size 0, load failed cleared, used this frame set, status
// loading, and a background load of its name submitted.
void qv_Image_RequestAsyncLoad(CZorvImageEntry* entry);

// The list's script object (one, made with the list): scripts see it as "graphics".
class CZorvGFXInterface : public QV::CLuaClass<CZorvGFXInterface> {
public:
    static constexpr const char* kLuaClassName = "QV_CZorvGFXInterface";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvGFXInterface> kLuaMethods[];

    // The script object of the list; null without a list.
    static CZorvGFXInterface* GetScriptObject();

    // Script members: "require"(name) true when an entry was returned (false for a pattern);
    // "require_async"(name) the same without a result; "release"(name); "require_always"(name) kept, no
    // pattern; "purge" nothing; "dump" the report and the listing; "unload", "unload_unused", "reload";
    // "set_auto_reload"(bool); "is_async_busy" a bool.
    int require(IStack& stack);
    int require_async(IStack& stack);
    int release(IStack& stack);
    int require_always(IStack& stack);
    int purge(IStack& stack);
    int dump(IStack& stack);
    int unload(IStack& stack);
    int unload_unused(IStack& stack);
    int reload(IStack& stack);
    int set_auto_reload(IStack& stack);
    int is_async_busy(IStack& stack);

    static constexpr std::uint32_t kLoadFlags = 0x1400000;

    // The list's life (counted).
    static void Create();
    static void Destroy();
    static bool Exists();

    // Null for an empty name or without a list.
    static CZorvImageEntry* AcquireImage(const char* name);
    static CZorvImageEntry* AcquireImageFor(qvImage* image);
    static CZorvImageEntry* AcquireImageKept(const char* name);
    static CZorvImageEntry* AcquireMapImage();
    static void ReleaseImage(const char* name);
    // A name with '*' is a pattern over the texture folder's IMG and TDX files (ExpandPattern); without
    // one these act on the name itself. AcquireImageOrImages returns null for a pattern.
    static void AcquireImages(const char* pattern);
    static CZorvImageEntry* AcquireImageOrImages(const char* name);
    static void ReleaseImages(const char* name);
    // The names a pattern stands for among the listed file names: the prefix is the pattern up to its
    // first '*'; in each listed name the first occurrence of the prefix at p loses its first p + cut
    // characters, cut being the prefix's length, or 0 when the pattern holds "*.." (full names).
    static std::vector<std::string> ExpandPattern(const char* pattern, const std::vector<std::string>& listed);
    // The entry of a name (normalised) without taking a reference; null when there is none. For reports and
    // tests: the pointer stays valid only while the caller holds a reference or no end of draw runs.
    static CZorvImageEntry* FindEntry(const char* name);
    static int GetEntryCount();

    static void RequestEntryRelease(CZorvImageEntry* entry);
    static void ReloadEntry(CZorvImageEntry* entry);
    static void ReleaseAllReferences();
    static void AddReferenceToAll();
    static void ClearUsedFlags();
    static void EndOfDraw();

    static bool IsAsyncBusy();
    static void RequestUnload();
    static void RequestReload();
    static void RequestUnloadUnused();
    static void SetAutoReload(bool on);

    // Writes "ZorvTextureReport<n>.csv" in the current folder (n the first free six-digit number): a
    // header, then one line per entry that holds an image and is not released, in name order. Nothing is
    // written when the file cannot be created. An image whose size is still unknown is waited for at most
    // kReportWaitMs (a load that fails never becomes ready) and listed as it stands.
    static void WriteTextureReport();
    static constexpr std::int32_t kReportWaitMs = 5000;
    // Lists the entries that are not released through the state's global "print", one call per line:
    // a title, each entry's name (with width, height and bytes when it holds an image), an end line and
    // the total.
    static void PrintToScript(lua_State* state);

    // Hands an engine image (one reference) to the postponed release queue.
    static void PostImageRelease(qvImage* image);

    // The key a name is listed under.
    static std::string NormaliseName(const char* name);
};
