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
// The 2D, font, image, light, loading, material, movie and pointer folders reach their parts through the parts' accessors
// (qv_GraphicsData_FontsState() and the like, declared beside the parts), so that they do not include this
// record, which includes them.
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
#include "engine/graphics/data/font/qv_FontsState.h"
#include "engine/graphics/data/font/qv_TextMesh.h"
#include "engine/graphics/data/font/qv_TextState.h"
#include "engine/graphics/data/image/qv_ImagesState.h"
#include "engine/graphics/data/light/qv_LightLibraryState.h"
#include "engine/graphics/data/loading/qv_LoadingState.h"
#include "engine/graphics/data/material/qv_MaterialsState.h"
#include "engine/graphics/data/movie/qv_Movie.h"
#include "engine/graphics/data/movie/qv_MovieBink.h"
#include "engine/graphics/data/movie/qv_MovieRegistry.h"
#include "engine/graphics/data/movie/qv_MoviesState.h"
#include "engine/graphics/data/movie/qv_Splash.h"
#include "engine/graphics/data/pointer/qv_MousePointer.h"
#include "engine/graphics/data/qv_ModelFile.h"
#include "engine/graphics/data/loading/qv_PostponedQueues.h"
#include "engine/system/containers/qv_HandleTable.h"
#include "engine/system/locks/qv_Mutex.h"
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

// ---- image and light -----------------------------------------------------------------------------------

// ---- material ------------------------------------------------------------------------------------------

// ---- movie ---------------------------------------------------------------------------------------------

// ---- the library's root --------------------------------------------------------------------------------

struct qvGraphicsDataState {
    // Fills the parts' slots that reach the library's root and the folders above them (the 2D part's frame
    // runner, the images' loading).
    qvGraphicsDataState();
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
