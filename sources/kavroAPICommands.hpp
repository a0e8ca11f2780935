// Ids of the API command records and the worker's dispatch of one record.
#pragma once

#include "kavroDataStream.hpp"
#include "kavroMatrix3x4.hpp"

namespace Kavro {

struct APIWorkerContext;

// Each record is its id followed by a fixed payload (planes and tiles as counted); the
// comments give the payload, "camera" being the ImpCamera and "handle" the Object's
// ObjectHandle, each as one pointer.
enum APICommand : u32 {
    kCommandSetObjectToCellMatrix = 0,   // handle, 12 floats
    kCommandResolveVisibility = 1,       // camera; flushes
    kCommandExit = 2,                    // none; flushes
    kCommandSetCameraProperties = 3,     // camera, property word
    kCommandSetCameraBitmask = 4,        // camera, mask
    kCommandSetCameraCell = 5,           // camera, Cell
    kCommandSetFrustum = 6,              // camera, 7 frustum words
    kCommandSetCullPlanes = 7,           // camera, n, n planes of 4 floats, space
    kCommandSetFrustumAndCullPlanes = 8, // camera, 7 frustum words, n, n planes, space
    kCommandSetCullBox = 9,              // camera, min, max; sent by no call
    kCommandSetCullVolumeBox = 10,       // camera, min, max; sent by no call
    kCommandSetCullVolumeSphere = 11,    // camera, centre, radius; sent by no call
    kCommandSetTilingScenario = 12,      // camera, n, per tile its words 3, 1, 0, 2
    kCommandSetObjectCell = 14,          // handle, Cell
    kCommandSetObjectModel = 15,         // handle, Model
    kCommandSetObjectProperty = 16,      // handle, property, bool word
    kCommandSetObjectRenderCost = 17,    // handle, cost
    kCommandSetCameraToCellMatrix = 19,  // camera, 12 floats
    kCommandSetCellMatrix = 20,          // ImpCell, 12 floats; sent by no call
    kCommandFinish = 22,                 // none; flushes
    kCommandRelease = 23,                // object
    kCommandAddReference = 24,           // object
    kCommandSetUserPointer = 25,         // object, user pointer
    kCommandSetCullDistance = 26,        // handle, near, far
    kCommandSetObjectBitmask = 27,       // handle, mask
    kCommandCreateObject = 28,           // Model, block
    kCommandCreateCell = 29,             // block
    kCommandCreateModel = 30,            // 12 floats, block
    kCommandCreateFittedModel = 31,      // 12 floats, block
    kCommandTimingWords = 32,            // 2 words; sent by no call
    kCommandPair33 = 33,                 // 2 words; sent by no call
    kCommandSetTomeID = 34,              // handle, id
    kCommandSetTome = 35,                // ImpCell, Tome
};

// Highest id that carries a payload; the worker takes any higher word alone.
inline constexpr u32 kLastCommandId = 35;

// A camera's plane set, and the part of it that setFrustumAndCullPlanes leaves to the
// host's planes after the frustum's own.
inline constexpr i32 kMaxCullPlanes = 32;
inline constexpr i32 kFrustumPlanes = 6;
inline constexpr i32 kMaxTiles = 16;
// Near and far of a perspective frustum are clamped into this range on the calling thread.
inline constexpr float kMinFrustumDistance = 1e-10f;
inline constexpr float kMaxFrustumDistance = 1e20f;

// Ids the worker skips without reading anything more: those above the table and the
// three ids that no call writes and that carry nothing.
inline bool isSkippedCommand(u32 id) { return id > kLastCommandId || id == 13 || id == 18 || id == 21; }

// Records after which the writer flushes the staging area to the worker.
inline bool commandFlushes(u32 id) {
    return id == kCommandResolveVisibility || id == kCommandExit || id == kCommandFinish;
}

// Reads the payload of command id and applies it on the worker thread. Returns false when
// the worker is to leave its loop.
bool applyAPICommand(u32 id, APIWorkerContext& context);

// Words of the record that engines send most, after its id: the handle and 12 floats.
inline constexpr u32 kObjectMatrixPayloadWords = kPointerWords + kMatrix3x4Elements;
// Applies that payload, read in place.
void applyObjectMatrix(const u32* payload);

} // namespace Kavro
