// The product's mount factory table: a maker for each of the fourteen camera types with a mount.
#include "game/cameras/grip/CameraMountFactory.h"

#include "game/cameras/dollies/CBumperCameraDolly.h"
#include "game/cameras/dollies/CInCarCameraDolly.h"
#include "game/cameras/dollies/CMainChaseCameraDolly.h"
#include "game/cameras/dollies/CWinChaseCameraDolly.h"
#include "game/cameras/free/CFixedDolly.h"
#include "game/cameras/free/CFloatingDolly.h"
#include "game/cameras/free/CLumpInspection.h"
#include "game/cameras/free/CPedOverheadCam.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/cameras/mounts/ICameraMount.h"
#include "game/cameras/replay/CActionCameraMount.h"
#include "game/cameras/replay/CPanningCameraMount.h"
#include "game/cameras/replay/CPlaceableCamera.h"

// Builds the table on the first call and returns the same one from then on, so the reference stays
// valid and nothing is rebuilt. Each maker creates a new mount and passes its ownership to the
// caller.
const CameraMountFactory& qv_Cameras_GetMountFactory() {
    static const CameraMountFactory factory = [] {
        CameraMountFactory table;
        // The return type is spelled out because make_unique yields a pointer to the concrete
        // class, while the makers share one signature that returns the interface. This mount takes
        // the grip itself, from which its Update reads the interpolation, the framing planes and
        // the height half-life.
        table.makers[kCameraTypeMainChase] = [](CGameCameraGrip& grip, int viewIndex) -> std::unique_ptr<ICameraMount> {
            return std::make_unique<CMainChaseCameraDolly>(grip, viewIndex,
                                                           qv_CameraType_SettingsName(kCameraTypeMainChase));
        };
        // Gets the grip's camera as it is when the maker runs, not the grip.
        table.makers[kCameraTypeBumper] = [](CGameCameraGrip& grip, int viewIndex) -> std::unique_ptr<ICameraMount> {
            return std::make_unique<CBumperCameraDolly2>(grip.GetCamera(), viewIndex, qv_CameraType_SettingsName(kCameraTypeBumper));
        };
        table.makers[kCameraTypeInCar] = [](CGameCameraGrip&, int viewIndex) -> std::unique_ptr<ICameraMount> {
            return std::make_unique<CInCarCameraDolly>(viewIndex, qv_CameraType_SettingsName(kCameraTypeInCar));
        };
        // The parameters are left unnamed where a mount needs neither the grip nor the view index;
        // they remain for the common signature.
        table.makers[kCameraTypeFloating] = [](CGameCameraGrip&, int) -> std::unique_ptr<ICameraMount> {
            return std::make_unique<CFloatingDolly>(qv_CameraType_SettingsName(kCameraTypeFloating));
        };
        // CPedFloatingCam passes its own settings name, "ped_floating", to its base, as
        // CFixedDolly does with "fixed_dolly" and CPointCameraMount with "point". A change in
        // qv_CameraType_SettingsName therefore does not reach these three.
        table.makers[kCameraTypePedFloating] = [](CGameCameraGrip&, int) -> std::unique_ptr<ICameraMount> {
            return std::make_unique<CPedFloatingCam>();
        };
        table.makers[kCameraTypeFixed] = [](CGameCameraGrip&, int) -> std::unique_ptr<ICameraMount> {
            return std::make_unique<CFixedDolly>();
        };
        table.makers[kCameraTypePedOverhead] = [](CGameCameraGrip&, int) -> std::unique_ptr<ICameraMount> {
            return std::make_unique<CPedOverheadCam>();
        };
        table.makers[kCameraTypeLumpInspection] = [](CGameCameraGrip&, int) -> std::unique_ptr<ICameraMount> {
            return std::make_unique<CLumpInspection>(qv_CameraType_SettingsName(kCameraTypeLumpInspection));
        };
        // The same class as for lump inspection; the two types differ only in the settings name
        // they are built with.
        table.makers[kCameraTypePedInspection] = [](CGameCameraGrip&, int) -> std::unique_ptr<ICameraMount> {
            return std::make_unique<CLumpInspection>(qv_CameraType_SettingsName(kCameraTypePedInspection));
        };
        table.makers[kCameraTypePoint] = [](CGameCameraGrip&, int) -> std::unique_ptr<ICameraMount> {
            return std::make_unique<CPointCameraMount>();
        };
        table.makers[kCameraTypePanning] = [](CGameCameraGrip&, int) -> std::unique_ptr<ICameraMount> {
            return std::make_unique<CPanningCameraMount>(qv_CameraType_SettingsName(kCameraTypePanning));
        };
        table.makers[kCameraTypeAction] = [](CGameCameraGrip&, int) -> std::unique_ptr<ICameraMount> {
            return std::make_unique<CActionCameraMount>(qv_CameraType_SettingsName(kCameraTypeAction));
        };
        table.makers[kCameraTypePlaceable] = [](CGameCameraGrip& grip, int) -> std::unique_ptr<ICameraMount> {
            return std::make_unique<CPlaceableCamera>(grip.GetCamera(),
                                                      qv_CameraType_SettingsName(kCameraTypePlaceable));
        };
        // The name matters beyond a label here: the constructor looks up the turn rate in the
        // settings node, and the orbit stands still if the entry is not found.
        table.makers[kCameraTypeWinChase] = [](CGameCameraGrip&, int) -> std::unique_ptr<ICameraMount> {
            return std::make_unique<CWinChaseCameraDolly>(qv_CameraType_SettingsName(kCameraTypeWinChase));
        };
        // The finished table is returned by value into the static, which is const, so no maker can
        // be replaced afterwards.
        return table;
    }();
    return factory;
}
