// qv_GraphicsDataState: the graphics data library's process-wide state, in one record.
//
// The library keeps state between calls: the decal pools and the live models' and trails' handles, the 2D
// queue, the font system and the text layout's state, the image list and its counters, the light library,
// the image loading (deferred work, decode thread, loader), the materials' defaults, manager and old
// records, the movies and the splash, the mouse pointer, the model files' material loader and the
// postponed queues. It lives in this one record, one sub-record per concept folder, rather than in
// file-scope variables, so that it has one owner and one way back to its starting values.
//
// Every part keeps the start and end it has always had: engine start-up and shut-down call each concept's
// own (qv_2D_Reset, qv_Font_InitSystem and qv_Font_ShutdownSystem, qv_ImageMaps_Open and Close,
// qv_PendingWork_Reset, qv_ImageDecode_Shutdown, qv_AsyncImageLoader_Destroy, qv_Movie_Reset,
// qv_Material_ReleaseDefaults, qv_MaterialManager_Destroy, ModelRecord::ResetTypes ...), at their own steps,
// since what each releases must go while what it uses is still there. The handles of live models and
// trails, the lists of images, lights and old material records, and the locks, are never reset: their
// entries leave with their objects, which may outlive the engine.
//
// The record is made on first use, in static storage, and never destroyed (qv_ProcessState_Static):
// images, fonts, materials and models may be released by other objects' destructors while the process
// exits. Only the library's sources use it; the functions of each concept's header are the interface.
//
// Threads: each part says which lock guards it or that it is atomic.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/graphics/data/draw2d/qv_2DQueueState.h"
#include "engine/graphics/data/font/qv_FontSystem.h"
#include "engine/graphics/data/font/qv_TextMesh.h"
#include "engine/graphics/data/font/qv_TextState.h"
#include "engine/graphics/data/loading/qv_LoadingState.h"
#include "engine/graphics/data/movie/qv_Movie.h"
#include "engine/graphics/data/movie/qv_MovieBink.h"
#include "engine/graphics/data/movie/qv_MovieRegistry.h"
#include "engine/graphics/data/movie/qv_Splash.h"
#include "engine/graphics/data/pointer/qv_MousePointer.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/data/qv_PostponedQueues.h"
#include "engine/system/containers/qv_HandleTable.h"
#include "engine/system/jobs/qv_Mutex.h"
#include "engine/system/jobs/qv_RWSpinLock.h"

struct qvARSessionType;
class qvDecalPools;
class qvImage;
struct qvOldMaterial;
namespace QV {
class CLuaMaterialManager;
class Light;
class Material;
}  // namespace QV

// ---- decal ---------------------------------------------------------------------------------------------

// The model records' replay session types, registered once (from the main thread; ModelRecord::ResetTypes
// forgets them with the recorder).
struct qvModelRecordTypes {
    qvARSessionType* edit = nullptr;
    qvARSessionType* state = nullptr;
};

struct qvDecalState {
    std::atomic<qvDecalPools*> pools{nullptr};
    qvModelRecordTypes recordTypes;
    qvHandleTable liveModels;  // the live array models by handle
    qvHandleTable liveTrails;  // the live trails by handle
};

// ---- font ----------------------------------------------------------------------------------------------

struct qvFontsState {
    qvFontSystem system;  // qv_Font_State
    qvTextState text;
    qvTextTestViewState testView;
    std::atomic<bool> runsOverflowLogged{false};  // a text with too many font runs is logged once
};

// ---- image and light -----------------------------------------------------------------------------------

// The image list (every live image), the library's switches and count, and the allocation lock. Start-up
// (qv_ImageMaps_Open) and shut-down (qv_ImageMaps_Close) reset its switches and count.
struct qvImageMapsState {
    qvRWSpinLock lock;
    std::vector<qvImage*> list;  // guarded by lock
    std::atomic<int> imageCount{0};
    std::atomic<bool> open{false};
    std::mutex allocationLock;
    // The image code's error code, the add-flag-0x8 switch and the library's global pointer.
    std::atomic<int> error{0};
    std::atomic<bool> addFlag8{false};
    std::atomic<void*> global{nullptr};
};

struct qvImagesState {
    qvImageMapsState maps;
    // "Default render target": the image that wraps the display's back buffer (one reference), made with
    // the first back buffer; main thread, under the graphics-device lock.
    std::atomic<qvImage*> defaultRenderTarget{nullptr};
    std::atomic<int> liveBitBuffers{0};
    std::atomic<bool> traceStarted{false};  // the first trace of the process empties the file
};

// The lights loaded from light files, in the order added. Plain pointers: a light leaves the list in its
// destructor.
struct qvLightLibraryState {
    qvRWSpinLock lock;
    std::vector<QV::Light*> lights QV_GUARDED_BY(lock);
};

// ---- material ------------------------------------------------------------------------------------------

// The two default materials (main thread only: renderer start and engine shut-down).
struct qvDefaultMaterials {
    QV::Material* defaultMaterial = nullptr;
    QV::Material* invalidUV = nullptr;
};

// The old-format material records alive (records may be released during static destruction).
struct qvOldMaterialRecords {
    qvMutex lock;
    std::vector<qvOldMaterial*> live QV_GUARDED_BY(lock);
};

struct qvMaterialsState {
    qvDefaultMaterials defaults;
    qvMutex managerLock;  // materials may die during static destruction: the lock outlives them
    std::atomic<QV::CLuaMaterialManager*> currentManager{nullptr};
    qvOldMaterialRecords oldRecords;
};

// ---- movie ---------------------------------------------------------------------------------------------

// The movie data by name, the movies made, and the decoder factory made on first use.
struct qvMovieRecords {
    qvMutex lock;
    std::map<std::string, std::weak_ptr<qvMovieData>> registry QV_GUARDED_BY(lock);
    std::vector<std::weak_ptr<QV::MovieDecoder::IMovie>> list QV_GUARDED_BY(lock);
    std::unique_ptr<QV::MovieDecoder::CBinkMovieDecoderFactory> factory QV_GUARDED_BY(lock);
};

// The splash movie, where it is drawn and the hook called when it ends.
struct qvSplashRecord {
    qvMutex lock;
    std::shared_ptr<QV::MovieDecoder::IMovie> movie QV_GUARDED_BY(lock);
    qvSplashRect rectangle QV_GUARDED_BY(lock);
    void (*hook)() QV_GUARDED_BY(lock) = nullptr;
};

struct qvMoviesState {
    std::atomic<QV::MovieDecoder::IBinkMovieDecoderFactory*> factory{nullptr};  // the one installed
    // Set once, by the first movie that found a sound system; the library keeps using it.
    std::atomic<bool> soundSystemChosen{false};
    qvMovieRecords records;
    qvSplashRecord splash;
};

// ---- the library's root --------------------------------------------------------------------------------

// The postponed work queues: images to release, models waiting for vertex buffers, values.
struct qvPostponedQueues {
    QV::PostponedImageQueue images;
    QV::PostponedModelQueue vertexBuffers;
    QV::PostponedValueQueue values;
};

struct qvGraphicsDataState {
    qvDecalState decals;
    qv2DQueueState draw2d;
    qvFontsState fonts;
    qvImagesState images;
    qvLightLibraryState lights;
    qvImageLoadingState loading;
    qvMaterialsState materials;
    qvMoviesState movies;
    qvMousePointerState pointer = {};
    std::atomic<qvModelMaterialLoader> materialLoader{nullptr};  // the model files' material loader
    qvPostponedQueues postponed;
};

qvGraphicsDataState& qv_GraphicsData_State();
