// The library's side of the public handles: their blocks, the implementation objects
// embedded in them, and the fields that only the library touches.
#pragma once

#include "kavroCamera.hpp"
#include "kavroCell.hpp"
#include "kavroFixedPoolAllocator.hpp"
#include "kavroImpModel.hpp"
#include "kavroModel.hpp"
#include "kavroObject.hpp"

#include <cstdint>
#include <new>

namespace Kavro {

class ImpCell;

// Allocation tags of the handles' heap blocks, named after the sources that own them.
inline constexpr const char* kCameraBlockTag = "..\\sources\\kavroWrapperCreate";
inline constexpr const char* kHandleBlockTag = "..\\sources\\kavroWrapper";

// An embedded implementation object starts at this alignment after its public object.
inline constexpr size_t kEmbeddedAlignment = 16;

constexpr size_t embeddedOffset(size_t publicSize) {
    return (publicSize + kEmbeddedAlignment - 1) / kEmbeddedAlignment * kEmbeddedAlignment;
}

inline constexpr size_t kModelImpOffset = embeddedOffset(sizeof(QZ::OBBModel));
inline constexpr size_t kCellImpOffset = embeddedOffset(sizeof(QZ::Cell));
// The model block holds the public OBBModel and then its ImpOBBModel.
inline constexpr size_t kModelBlockSize = kModelImpOffset + sizeof(ImpOBBModel);

static_assert(sizeof(QZ::Model) == sizeof(QZ::OBBModel), "every model finds its ImpModel at one offset");
static_assert(alignof(ImpOBBModel) <= kEmbeddedAlignment);
// The object pool's elements are public Object handles (16 bytes on 32-bit x86).
static_assert(sizeof(QZ::Object) == kObjectRecordSize);

struct HandleAccess {
    static ObjectHandle* handle(QZ::Object* object) { return &object->m_handle; }
    // The object store's index of an object, in its handle and in its index word.
    static void setObjectIndex(QZ::Object* object, i32 index) {
        object->m_handle.m_index = index;
        object->m_objectIndex = index;
    }
    static ImpCamera* impCamera(const QZ::Camera* camera) { return camera->m_imp; }

    // Reference counts as the API worker applies them; the host only writes commands.
    static void applyAddReference(QZ::ReferenceCount* handle) { ++handle->m_referenceCount; }
    // Destroys the handle when the count drops to 0 or below.
    static void applyRelease(QZ::ReferenceCount* handle) {
        if (--handle->m_referenceCount <= 0)
            handle->destroy();
    }
    // The slot index of an Object, -1 for every other handle (worker side).
    static i32 objectIndex(const QZ::ReferenceCount* handle) { return handle->m_objectIndex; }
    // The public part of a model block.
    static QZ::OBBModel* constructModel(void* block) { return new (block) QZ::OBBModel(); }
};

inline ImpModel* impModelOf(const QZ::Model* model) {
    return std::launder(reinterpret_cast<ImpModel*>(reinterpret_cast<uintptr_t>(model) + kModelImpOffset));
}

// Where the worker builds a model's ImpOBBModel.
inline void* impModelStorage(QZ::Model* model) { return reinterpret_cast<u8*>(model) + kModelImpOffset; }

inline ImpCell* impCellOf(const QZ::Cell* cell) {
    return reinterpret_cast<ImpCell*>(reinterpret_cast<uintptr_t>(cell) + kCellImpOffset);
}

inline QZ::Cell* cellOf(const ImpCell* imp) {
    return reinterpret_cast<QZ::Cell*>(reinterpret_cast<uintptr_t>(imp) - kCellImpOffset);
}

} // namespace Kavro
