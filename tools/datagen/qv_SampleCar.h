// The sample car's model, the sample trailer's and the wheels: lump trees of meshes built in code (the
// car's body shaped as a car with a glazed cabin over wheel arches, its panels and the trailer boxes, the
// wheels' rims and tyres round) and written through the engine's own object-file and model writers, so
// that a run on the sample data loads a car whose parts have geometry to crumple, a trailer with a hitch
// and legs, and a wheel folder holding a rim and a tyre in their own materials.
//
// The bytes depend on nothing but this code and the writers: the same build always makes the same files,
// and the checked-in copies under data/sample are compared with them by the tests.
//
// Threads: call from one thread; the graphics data's hooks must be installed (qv_GraphicsData_Startup)
// and the file layer started.
#pragma once

#include <string>
#include <vector>

#include "tools/datagen/qv_DatagenMesh.h"

// Below the content folder ("Data_Core/Content"): the car's folder, its object file, and the wheel folder.
inline constexpr const char* kQvSampleCarFolder = "Vehicles\\Ironclad";
inline constexpr const char* kQvSampleCarModel = "car";
inline constexpr const char* kQvSampleWheelFolder = "Vehicles\\WHEELS\\std_wheel";
// The sample trailer's folder (its object file has the car's name too).
inline constexpr const char* kQvSampleTrailerFolder = "Vehicles\\TRAILERS\\Flatbed";

// The cars the benchmark run's fixed script asks for by name, each in a folder of that name below
// "Vehicles": three designs (the sample car's, a bigger heavier and more powerful one, a smaller lighter
// one) whose models, collision models, paint, structure and handling are written here; the hand-written
// set-up file is copied from the sample car's folder by qv_Datagen_CopyBenchmarkCarSetups.
inline constexpr const char* kQvBenchmarkCars[] = {"haulmaster", "hatchet", "kamiro", "limo_big_shot", "Vanguard_R", "cyclone"};
// The sample car's hand-written file every car shares.
inline constexpr const char* kQvSampleCarSetupFiles[] = {"vehicle_setup.cfg"};

// The files qv_Datagen_WriteSampleCar writes, relative to the content folder ("\" separated).
std::vector<std::string> qv_Datagen_SampleCarFiles();
// Writes every car's files, the trailer's object file and models and the wheel folder's below dataRoot;
// false when a file cannot be written.
bool qv_Datagen_WriteSampleCar(const std::string& dataRoot);
// Copies the sample car's set-up files below dataRoot into each benchmark car's folder; false when one
// cannot be read or written.
bool qv_Datagen_CopyBenchmarkCarSetups(const std::string& dataRoot);
// The handling file of the benchmark car the scripted run's human drives (Vanguard_R), in the layout the
// developer console's "CarHandling save" writes and its "Exec" reads back: it switches that car to the old
// wheel model. No loader reads a car's handling from its folder; only the console's "Exec" of this file does.
inline constexpr const char* kQvOldWheelHandlingFile = "Vehicles\\Vanguard_R\\handling.cfg";
std::string qv_Datagen_OldWheelHandling();
// Writes it below dataRoot; false when it cannot be written.
bool qv_Datagen_WriteOldWheelHandling(const std::string& dataRoot);
// The meshes of the sample car's models as this file builds them, in the car's own space: the chassis,
// the body, its parts and the four wheels' hubs (for programs that draw the car without the engine).
std::vector<DatagenMesh> qv_Datagen_SampleCarMeshes();
