// CConfig: the game's one configuration store.
//
// It holds every user setting under a dotted key of the config tree ("display.vsync",
// "graphics.shadow_quality", "localisation.language"), the tuning tables that turn quality levels into
// numbers and the graphics profiles (two Lua data files of "Data_Misc/config"), and the options given
// on the command line. The application creates it first of its members and fills it during start-up, in
// this order: tuning tables, the process command line, the user configuration file (which also builds
// the display section), later the platform's language. At exit it writes the config tree back as the
// user file when the application's write-configuration flag is set.
//
// Keys read create what they miss: a typed read of a key that does not exist makes an empty table
// there (and its parent tables), which reads as 0, false, 0.0 or "" and is written back as an empty
// table. Reads convert between kinds: an integer read of a bool gives 0/1 and of a number truncates
// toward zero; a bool read of a number is "non-zero"; a float read of a bool gives 1.0/0.0; strings and
// tables read as 0, false, 0.0. Typed writes replace the node's kind and value.
//
// The user file and the tuning files are Lua run in a closed state of their own (no access to files,
// the operating system or other code, and an instruction bound), because the user can write them.
//
// Threads: the start-up lanes fill and read it in the order their barriers give; afterwards the typed
// reads and writes and the user file's write take the values lock, as the race's set-up jobs read
// settings while the main thread may write or save them.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/locks/qv_Mutex.h"

// What the car damage model may afford at the chosen detail level; filled by CConfig::GetCarDamageDetail.
struct CarDamageDetailSettings {
    bool skip = false;  // set: the lookup leaves the record as it is
    std::int32_t meshRationalisationCount = 0;
    bool highResolutionDamage = false;
    std::int32_t maxDetachingParts = 0;
    std::int32_t maxDetachingPartsPinball = 0;
    bool smoothRepairing = false;
};

// The detail a race allows its vehicles' damage, handed to the configuration store when the player
// changes the visual options in a race (the race's message 10). In a network session every machine
// crushes the same way, so the race's own choices are off there.
struct RaceDetailSettings {
    bool networkSession = false;
    std::int32_t crushIterations = 0;   // the ideal crush iteration count, 0 in a network session
    bool localDetail = false;           // true outside a network session
    std::int32_t detachingParts = 0;    // parts that may come off in one frame
    std::int32_t detachingPartsPinball = 0;
    bool localDetailAgain = false;      // equal to localDetail
};

// The six bounds of a detail-culling band.
struct DetailCullingBand {
    std::int32_t defaultValue = 0;
    std::int32_t accessory = 0;
    std::int32_t ped = 0;
    std::int32_t vehicle = 0;
    std::int32_t powerup = 0;
    std::int32_t hair = 0;
};

// The tuning data files, relative to the working folder.
inline constexpr const char* kQvMiscMapsFile = "Data_Misc/config/misc_maps.lua";
inline constexpr const char* kQvGraphicsProfilesFile = "Data_Misc/config/graphics_profiles.lua";
// The profile a new or outdated user file takes its graphics section from.
inline constexpr const char* kQvDefaultGraphicsProfile = "balanced";
// The user file's name when "use_config" is not given.
inline constexpr const char* kQvDefaultConfigName = "config";
// Appended to the name of a damaged user file that is moved aside ("config.lua.bad").
inline constexpr const char* kQvDamagedConfigSuffix = ".bad";

class CConfig {
public:
    // The tuning trees, in the store's order.
    enum TuningTree : int {
        kTextureMap = 0,
        kDetailCullingMap,
        kDistanceCullingMap,
        kCarCullingMap,
        kPedCullingMap,
        kProfiles,
        kCarDamageDetailMap,
        kTuningTreeCount
    };

    CConfig();
    ~CConfig();
    CConfig(const CConfig&) = delete;
    CConfig& operator=(const CConfig&) = delete;

    // Writes the debugging defaults into root's "debugging" table (made when missing), overwriting.
    static void SetDebuggingDefaults(QV::CDataObject& root);

    // ---- Trees -----------------------------------------------------------------------------------------
    QV::CDataObject& GetConfigTree() { return m_config; }
    const QV::CDataObject& GetConfigTree() const { return m_config; }
    // The file's own debugging section, kept for writing; null until a read file had one.
    const QV::CDataObject* GetSavedDebugging() const { return m_savedDebugging.get(); }
    const QV::CDataObject& GetTuningTree(TuningTree tree) const { return m_tuning[tree]; }
    std::int32_t GetProfileSettingsVersion() const { return m_profileSettingsVersion; }
    // Set when a read user file had no or an older "settings_version": the graphics were reset.
    bool GetUpgradeFlag() const { return m_upgrade; }

    // ---- Typed access to the config tree (create on read) -----------------------------------------------
    std::int32_t ReadInt(const char* key);
    bool ReadBool(const char* key);
    float ReadFloat(const char* key);
    std::string ReadString(const char* key);
    void WriteInt(const char* key, std::int32_t value);
    void WriteBool(const char* key, bool value);
    void WriteFloat(const char* key, float value);
    void WriteString(const char* key, const std::string& value);

    std::int32_t GetCarDamageDetailLevel() { return ReadInt("graphics.car_damage_detail"); }
    void SetCarDamageDetailLevel(std::int32_t value) { WriteInt("graphics.car_damage_detail", value); }
    std::int32_t GetSkidMarks() { return ReadInt("graphics.skid_marks"); }
    void SetSkidMarks(std::int32_t value) { WriteInt("graphics.skid_marks", value); }
    std::int32_t GetShadowQuality() { return ReadInt("graphics.shadow_quality"); }
    void SetShadowQuality(std::int32_t value) { WriteInt("graphics.shadow_quality", value); }
    std::int32_t GetGroundCoverQuality() { return ReadInt("graphics.ground_cover_quality"); }
    void SetGroundCoverQuality(std::int32_t value) { WriteInt("graphics.ground_cover_quality", value); }
    std::int32_t GetHeadlightShadows() { return ReadInt("graphics.headlight_shadows"); }
    void SetHeadlightShadows(std::int32_t value) { WriteInt("graphics.headlight_shadows", value); }
    std::int32_t GetWorldDetail() { return ReadInt("graphics.world_detail"); }
    void SetWorldDetail(std::int32_t value) { WriteInt("graphics.world_detail", value); }
    std::int32_t GetWorldDistance() { return ReadInt("graphics.world_distance"); }
    void SetWorldDistance(std::int32_t value) { WriteInt("graphics.world_distance", value); }
    std::int32_t GetPedCoarseCull() { return ReadInt("graphics.ped_coarse_cull"); }
    void SetPedCoarseCull(std::int32_t value) { WriteInt("graphics.ped_coarse_cull", value); }
    std::int32_t GetCarCull() { return ReadInt("graphics.car_cull"); }
    void SetCarCull(std::int32_t value) { WriteInt("graphics.car_cull", value); }
    std::int32_t GetCubeMapQuality() { return ReadInt("graphics.cube_map_quality"); }
    void SetCubeMapQuality(std::int32_t value) { WriteInt("graphics.cube_map_quality", value); }
    bool GetBloom() { return ReadBool("graphics.bloom"); }
    void SetBloom(bool value) { WriteBool("graphics.bloom", value); }
    bool GetDepthOfField() { return ReadBool("graphics.depth_of_field"); }
    void SetDepthOfField(bool value) { WriteBool("graphics.depth_of_field", value); }
    bool GetMotionBlur() { return ReadBool("graphics.motion_blur"); }
    void SetMotionBlur(bool value) { WriteBool("graphics.motion_blur", value); }
    bool GetAntiAliasing() { return ReadBool("graphics.anti_aliasing"); }
    void SetAntiAliasing(bool value) { WriteBool("graphics.anti_aliasing", value); }
    bool GetTranslucentShadows() { return ReadBool("graphics.translucent_shadows"); }
    void SetTranslucentShadows(bool value) { WriteBool("graphics.translucent_shadows", value); }
    bool GetAmbientOcclusion() { return ReadBool("graphics.ambient_occlusion"); }
    void SetAmbientOcclusion(bool value) { WriteBool("graphics.ambient_occlusion", value); }

    std::int32_t GetWindowedWidth() { return ReadInt("display.windowed.width"); }
    void SetWindowedWidth(std::int32_t value) { WriteInt("display.windowed.width", value); }
    std::int32_t GetWindowedHeight() { return ReadInt("display.windowed.height"); }
    void SetWindowedHeight(std::int32_t value) { WriteInt("display.windowed.height", value); }
    std::int32_t GetFullscreenWidth() { return ReadInt("display.fullscreen.width"); }
    void SetFullscreenWidth(std::int32_t value) { WriteInt("display.fullscreen.width", value); }
    std::int32_t GetFullscreenHeight() { return ReadInt("display.fullscreen.height"); }
    void SetFullscreenHeight(std::int32_t value) { WriteInt("display.fullscreen.height", value); }
    void GetRefreshRate(std::int32_t* numerator, std::int32_t* denominator);
    void SetRefreshRate(std::int32_t numerator, std::int32_t denominator);
    float GetRefreshRateLimiter() { return ReadFloat("display.refresh_rate.limiter"); }
    // False, without reading the key, while an automated benchmark runs.
    bool GetVsync();
    void SetVsync(bool value) { WriteBool("display.vsync", value); }
    bool GetStartInFullscreen() { return ReadBool("display.start_in_fullscreen"); }
    void SetStartInFullscreen(bool value) { WriteBool("display.start_in_fullscreen", value); }
    bool GetMultiGpu() { return ReadBool("display.multi_gpu"); }
    // Video memory in gigabytes (written by ApplyDisplaySettings).
    std::int32_t GetVram() { return ReadInt("display.vram"); }
    float GetGamma() { return ReadFloat("display.gamma"); }
    void SetGamma(float value) { WriteFloat("display.gamma", value); }
    std::string GetAspectRatio() { return ReadString("display.aspect_ratio"); }
    void SetAspectRatio(const std::string& value) { WriteString("display.aspect_ratio", value); }

    bool GetShowCameraViews() { return ReadBool("debugging.dynamic_cube_mapping.show_camera_views"); }
    void SetShowCameraViews(bool value) { WriteBool("debugging.dynamic_cube_mapping.show_camera_views", value); }
    bool GetVirtualTexturing() { return ReadBool("debugging.vt.enabled"); }
    void SetVirtualTexturing(bool value) { WriteBool("debugging.vt.enabled", value); }
    bool GetAudioDisabled() { return ReadBool("debugging.audio.disabled"); }
    void SetAudioDisabled(bool value) { WriteBool("debugging.audio.disabled", value); }
    std::int32_t GetCubeMapResolution() { return ReadInt("debugging.dynamic_cube_mapping.resolution"); }
    std::int32_t GetCameraViewsYPosition() { return ReadInt("debugging.dynamic_cube_mapping.camera_views_y_position"); }
    bool GetTdxCacheEnabled() { return ReadBool("debugging.tdxcache.enabled"); }
    bool GetFileLoggingEnabled() { return ReadBool("debugging.file_logging.enabled"); }
    bool GetFileLoggingRwEnabled() { return ReadBool("debugging.file_logging.rw_enabled"); }
    bool GetToolportConsole() { return ReadBool("debugging.toolport_console"); }
    bool GetToolportSocket() { return ReadBool("debugging.toolport_socket"); }
    bool GetUiDebuggingEnabled() { return ReadBool("debugging.ui_debugging.enabled"); }
    bool GetUiDebuggingGuides() { return ReadBool("debugging.ui_debugging.guides"); }
    bool GetLuaDebugger() { return ReadBool("debugging.lua_debugger"); }
    bool GetHighDynamicRange() { return ReadBool("debugging.dynamic_cube_mapping.high_dynamic_range"); }
    bool GetVtDebugPanelEnabled() { return ReadBool("debugging.vt.debug_panel_enabled"); }

    // Deep-copies the config tree's node at the dotted key into destination; nothing when there is none.
    void CopySection(QV::CDataObject& destination, const char* key) const;
    // Sets the localisation country and language from the platform's game language, when the platform
    // services are ready.
    void ApplyPlatformLanguage();

    // ---- Options (the command line) ---------------------------------------------------------------------
    // Parses option text ("-name value", "-name=value", "-name"); null does nothing. With overwrite a
    // repeated option takes the new value, without it the first value stays.
    void ParseCommandLine(const char* text, bool overwrite);
    void ParseCommandLineString(const std::string& text) { ParseCommandLine(text.c_str(), true); }
    // True and the value when the option was given (names are case-sensitive).
    bool GetOption(const char* name, std::string& value) const;
    bool FindOption(const char* name, std::string* value = nullptr) const;
    const std::map<std::string, std::string>& GetOptions() const { return m_options; }

    // ---- Tuning tables ----------------------------------------------------------------------------------
    // Loads the two tuning files; a missing one is a fatal error ("CRITICAL ERROR").
    void LoadTuningTables();
    // The profile's table, or null.
    const QV::CDataObject* GetGraphicsProfile(const char* name) const;
    // The texture-map value of the key in the video memory tier's section; 0 when the key is missing.
    std::int32_t GetVramProfileInt(const char* key);
    void GetCarDamageDetail(CarDamageDetailSettings& settings);
    void GetPedCulling(int level, float* distance, std::int32_t* count);
    void GetCarCulling(int level, float* farDistance, float* midProportion);
    // The same rows, leaving each value the row does not hold as the caller set it.
    void ReadCarCulling(int level, float* farDistance, float* midProportion);
    void ReadPedCulling(int level, float* distance, std::int32_t* count);
    void GetDistanceCulling(int level, bool* isStatic, std::int32_t* accessory);
    void GetDetailCulling(int level, DetailCullingBand* band);
    // The running race's detail record (all clear until a race hands one over).
    void SetRaceDetailSettings(const RaceDetailSettings& settings) { m_raceDetail = settings; }
    const RaceDetailSettings& GetRaceDetailSettings() const { return m_raceDetail; }

    // ---- The user file ----------------------------------------------------------------------------------
    // Reads the user file (".lua" appended unless the name holds ".lua" or ".bat") and merges it into the
    // store. True when it was opened and ran; the store is filled either way. A file that is there but
    // gives no settings (it cannot be read, its chunk fails, or it sets no "config" table) is moved aside
    // to its name + kQvDamagedConfigSuffix with one logged line, so the write at exit cannot replace it.
    bool ReadUserConfig(const std::string& name);
    // The name the user file was last read under (kQvDefaultConfigName until then): the file the write at
    // exit goes back to.
    const std::string& GetUserConfigName() const { return m_userConfigName; }
    // Builds the display section from defaults, the file's tree, an older file's graphics keys or the
    // desktop, and works out the video memory tier.
    void ApplyDisplaySettings(const QV::CDataObject& fileTree);
    // Writes the config tree to name + ".lua" (a temporary file renamed over the old one).
    void WriteUserConfig(const std::string& name);
    // Writes the config tree back to the user file it was read from.
    void WriteUserConfig() { WriteUserConfig(m_userConfigName); }
    // The text WriteUserConfig writes.
    std::string BuildUserConfigText();

    // The whole file through the file layer; false when it cannot be opened or read.
    static bool ReadWholeFile(const char* path, std::string* text);

private:
    QV::CDataObject* Node(const char* key) { return m_config.FindPath(key, true); }
    QV::CDataObject& Tuning(TuningTree tree) { return m_tuning[tree]; }
    bool RunTuningFile(const char* path, QV::CDataObject* const* trees, const char* const* globals, int count,
                       bool readProfileVersion);
    std::int32_t DedicatedVideoMemoryMB();
    void WriteDisplayDefaults();
    void CopyOldDisplayKeys(const QV::CDataObject& fileTree);
    void ApplyDesktopSize(std::int32_t videoMemoryMB);
    static void KeepDamagedUserConfig(const std::string& path, const std::string& damage);

    QV::CDataObject m_config;
    // The typed reads and writes come from the main thread and from the race's set-up jobs (the vsync
    // setting is read by a set-up step while the menus may write it).
    qvMutex m_valuesLock;
    std::unique_ptr<QV::CDataObject> m_savedDebugging;
    QV::CDataObject m_tuning[kTuningTreeCount];
    std::int32_t m_profileSettingsVersion = 0;
    std::map<std::string, std::string> m_options;
    bool m_upgrade = false;
    RaceDetailSettings m_raceDetail;
    std::string m_userConfigName = kQvDefaultConfigName;
};

// The texture-map value of the key for the application's configuration; 0 without an application.
std::int32_t Config_GetVramProfileInt(const char* key);
