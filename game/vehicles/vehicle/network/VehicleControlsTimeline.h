// VehicleControlsTimeline: a human input timeline of VehicleControls records coded with the vehicle's block
// code (VehicleControls.h) and predicting the latest record. The vehicle's own input completes it with
// the controls it packs and applies and the events it plays; on its own it serves what handles timelines
// without a vehicle (the benchmarks and fuzz targets of the block coding).
//
// Threads: the thread that steps the dynamics.
#pragma once

#include "engine/netsync/qv_DynNetworkHumanInput.h"
#include "game/vehicles/vehicle/network/VehicleControls.h"

class VehicleControlsTimeline : public QV::DynNetworkHumanInput<VehicleControls> {
protected:
    void BeginBlockWrite(const VehicleControls* records, int count, qvBitStream* stream, std::uint32_t* context) override {
        VehicleControls_WriteHeader(records, count, stream, context);
    }
    void BeginBlockRead(qvBitStream* stream, std::uint32_t* context, VehicleControls* previous) override {
        VehicleControls_ReadHeader(stream, context, previous);
    }
    void ReadRecord(VehicleControls* record, const VehicleControls& previous, std::uint32_t context,
                    qvBitStream* stream) override {
        VehicleControls_Decode(record, previous, stream, context);
    }
    void WriteRecord(const VehicleControls& record, const VehicleControls& previous, qvBitStream* stream,
                     std::uint32_t context) override {
        VehicleControls_Encode(record, previous, stream, context);
    }
    // A driver is expected to go on as the latest record says: the default record (the hand brake on) would
    // stop a car whose owner's frames are merely late. With no record yet the default is all there is.
    void PredictControls(VehicleControls* record, std::int32_t) override {
        if (!ReadRecordAt(GetLatestTime(), record)) *record = VehicleControls_Default();
    }
};
