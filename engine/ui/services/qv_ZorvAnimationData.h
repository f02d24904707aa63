// CZorvAnimationData: one loaded menu animation data file, and the store that shares loaded files by name
// (the script object "animation_data", "QV_ZorvMIPDataManager").
//
// A file holds, after its version word and a word not interpreted: the string table (section names, the
// images and sub-animation files it uses, argument texts), optionally named parts (a byte 1, a count, and
// per part a length byte, the name with its terminating zero and the part number), optionally curves (a
// byte 0x99 with a count byte and byte ids, or 0xA0 with a 4-byte count and 4-byte ids; each curve a point
// count byte and that many float pairs), then the program up to the trailing byte. The program compiles to
// instruction words (qv_MenuAnimOpcodes.h) on load. All integers are little-endian.
//
// Bad files are refused whole: a length, count or instruction that runs past the file fails the load with
// one log line naming the file, and the object keeps what it had.
//
// The store gives each file an id when it loads it; the id is the upper half of the file's custom
// transition kinds, by which menu transitions find the file's curves. Files are shared with a reference
// count and freed at the last release.
//
// Threads: the thread that loads and plays the menus.
#pragma once

#include "engine/maths/curves/qv_Bezier.h"
#include "engine/scripting/binding/qv_LuaClass.h"
#include "engine/ui/services/qv_MenuAnimData.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace QV {
class CLuaStack;
}

class CZorvAnimationData : public qvMenuAnimData {
public:
    static constexpr std::uint32_t kSupportedVersion = 1;
    static constexpr std::size_t kMaxNameLength = 259;
    // The folder macro and extension a file is first looked for under, then the data root as named.
    static constexpr const char* kFolder = "#ZORV_ANIMATION";
    static constexpr const char* kDataFolder = "#DATA";

    // Finds the file through the content system and parses it; false when it is missing, empty or bad.
    bool Load(std::uint16_t id, const char* name);
    // Reads a whole file's bytes; false (the object unchanged) for a file that runs short.
    bool Parse(std::uint16_t id, const std::uint8_t* bytes, std::size_t length, const char* name);
    // The string of an index; null out of range.
    const char* GetString(std::uint32_t index) const;
    // The curve of an id; null when the file has none of it.
    Bezier* GetCurve(std::uint32_t id);
    // "file : " and the name, then the strings by reference number and the named parts by index, each line
    // one call of the script's "print".
    void PrintToScript(QV::CLuaStack& stack) const;

    std::uint16_t GetId() const { return animationId; }
    const std::string& GetName() const { return fileName; }
    std::uint32_t GetVersion() const { return m_version; }
    const std::map<std::uint32_t, Bezier>& GetCurves() const { return m_curves; }
    const std::vector<std::pair<std::string, std::uint8_t>>& GetNamedParts() const { return m_namedParts; }

    std::int32_t refCount = 0;  // the store's

private:
    std::uint32_t m_version = 0;
    std::map<std::uint32_t, Bezier> m_curves;
    std::vector<std::pair<std::string, std::uint8_t>> m_namedParts;
};

// The store's script face: "require" and "release" a file with the images and files it uses.
class CZorvMIPDataManager : public QV::CLuaClass<CZorvMIPDataManager> {
public:
    static constexpr const char* kLuaClassName = "QV_ZorvMIPDataManager";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CZorvMIPDataManager> kLuaMethods[];

    int require(IStack& stack);
    int release(IStack& stack);
};

// ---- The store (each function does nothing, or answers null, while the store does not exist) ----
void qv_ZorvAnimData_Acquire();
void qv_ZorvAnimData_Release();
CZorvMIPDataManager* qv_ZorvAnimData_GetScript();
// Destroys every file; ids keep counting.
void qv_ZorvAnimData_Clear();
CZorvAnimationData* qv_ZorvAnimData_FindById(std::uint32_t id);
// The loaded file of the name (case ignored), or null.
CZorvAnimationData* qv_ZorvAnimData_FindByName(const char* name);
// One more reference on the file of the name, loading it when nobody holds it; null when it cannot load.
CZorvAnimationData* qv_ZorvAnimData_AcquireFile(const char* name);
void qv_ZorvAnimData_ReleaseFile(CZorvAnimationData* data);
// The same with the images and the other files its string table names, taken or given back with it. A file
// already on the walk is not walked again, so files that name each other do not loop.
CZorvAnimationData* qv_ZorvAnimData_Require(const char* name);
void qv_ZorvAnimData_ReleaseWithDependencies(const char* name);
// The curve of a custom transition kind: file id in the upper half, curve id in the lower; null when absent.
IZorvTransition* qv_ZorvAnimData_FindCurve(std::uint32_t kind);
