// The query entry points over precomputed data: visibility from a camera (PVS, portals or
// rays, or the PVS and one of them, with the frustum filter and the fall-backs), from a
// point and from a cluster. Every failure leaves the objects list holding every object
// that may be visible, never fewer.
#include "kavroQuery.hpp"

#include "kavroObjectBounds.hpp"
#include "kavroPortalCuller.hpp"
#include "kavroPvsClusterQuery.hpp"
#include "kavroPvsPointQuery.hpp"
#include "kavroQueryMethod.hpp"
#include "kavroRayCaster.hpp"
#include "kavroRegion.hpp"
#include "kavroSimdFrustum.hpp"


namespace Kavro::Runtime {

namespace {

IndexList* presentOrNull(IndexList* list) { return list != nullptr && list->testPresent() ? list : nullptr; }

bool objectInFrustum(const ArrayView& bounds, const SimdFrustum& frustum, u32 object) {
    if (!bounds.isPresent())
        return true;
    const ObjectBounds box = ObjectBounds::read(bounds, object);
    return frustum.testBox(box.min, box.max);
}

bool boxInFrustum(const QueryBox& box, const SimdFrustum& frustum) {
    return frustum.testBox(Vector4(box.min[0], box.min[1], box.min[2], 1.0f),
                           Vector4(box.max[0], box.max[1], box.max[2], 1.0f));
}

// Keeps, in order, the listed objects that pass the frustum test.
void filterObjects(IndexList& objects, const ArrayView& bounds, const SimdFrustum& frustum) {
    u32* data = objects.getData();
    i32 kept = 0;
    for (i32 i = 0; i < objects.getSize(); ++i) {
        if (objectInFrustum(bounds, frustum, data[i])) {
            data[kept++] = data[i];
        }
    }
    objects.setCount(kept);
}

// The fall-back: the list restarts with every object that passes the frustum test (every
// object without a frustum). False when the list is too short for them.
bool listEveryObject(IndexList& objects, u32 objectCount, const ArrayView& bounds, const SimdFrustum* frustum) {
    objects.setCount(0);
    bool fits = true;
    for (u32 o = 0; o < objectCount; ++o) {
        if (frustum == nullptr || objectInFrustum(bounds, *frustum, o)) {
            fits = objects.append(o) >= 0 && fits;
        }
    }
    return fits;
}

bool listEveryBox(IndexList& boxes, i32 boxCount) {
    boxes.setCount(0);
    bool fits = true;
    for (i32 b = 0; b < boxCount; ++b) {
        fits = boxes.append(static_cast<u32>(b)) >= 0 && fits;
    }
    return fits;
}

// The query's region, reset to the data's clusters, or null.
Region* resetRegion(Query& query) {
    Region* region = query.getRegion();
    if (region != nullptr) {
        region->reset(query.getTotalClusters());
    }
    return region;
}

u32* clusterBitsOf(Region* region) { return region != nullptr ? region->getClusterBits() : nullptr; }

// Ends the query; after a failure every cluster of the region counts as reached, so that no
// cluster is taken for hidden because the query did not get to it.
i32 endFillingRegion(Query& query, Region* region) {
    const i32 error = query.end();
    if (error != ERROR_OK && region != nullptr) {
        region->setAllClusters();
    }
    return error;
}

} // namespace

i32 Query::queryVisibility(u32 methods, IndexList* objectList, IndexList* boxList, const CameraTransform* camera) {
    IndexList* objects = presentOrNull(objectList);
    IndexList* boxes = presentOrNull(boxList);
    Region* region = getRegion();
    if ((objects == nullptr && boxes == nullptr && region == nullptr) || camera == nullptr || getData() == nullptr) {
        return ERROR_EMPTY;
    }
    begin();
    CameraTransform transform = *camera;
    const SimdFrustum frustum(transform);
    const TomeData& data = *getData();
    const u32 objectCount = data.getObjectCount();
    const ArrayView bounds = data.getObjectBoundsView();
    i32 error = ERROR_OK;
    bool objectsToServe = objects != nullptr;
    // The region receives the clusters the methods reach, cut by the frustum.
    if (resetRegion(*this) != nullptr) {
        region->addPlanes(frustum.getPlanes());
    }
    u32* regionBits = clusterBitsOf(region);
    bool regionToServe = region != nullptr;

    // With the PVS and a method after it, the PVS row becomes the method's object mask.
    u32* mask = nullptr;
    if (objects != nullptr && (methods & METHOD_PVS) && (methods & (METHOD_PORTALS | METHOD_RAYCAST))) {
        mask = static_cast<u32*>(allocate(4 * (wordsForBits(objectCount) + wordsForBits(data.getTotalClusters())), true));
        error = mask != nullptr ? ERROR_OK : ERROR_CAPACITY;
    }
    if (error == ERROR_OK && (methods & METHOD_PVS) && (objects != nullptr || region != nullptr)) {
        ArenaObject<PvsPointQuery> pvs(*this, *this, frustum.getPosition(), &frustum);
        error = pvs.get() != nullptr ? pvs.get()->execute(mask != nullptr ? nullptr : objects, mask,
                                                          mask != nullptr ? nullptr : regionBits)
                                     : ERROR_CAPACITY;
        if (error == ERROR_OK && mask == nullptr && objects != nullptr) {
            filterObjects(*objects, bounds, frustum);
            objectsToServe = false;
            regionToServe = false;
        }
    }
    // After a method that served the list: the objects of no cell complete it.
    auto addGlobalObjects = [&](const u32* done) {
        collectGlobalObjects(objects, &frustum, done);
        objectsToServe = false;
        return getError() == ERROR_CAPACITY ? ERROR_CAPACITY : ERROR_OK;
    };
    u32* methodRegionBits = regionToServe ? regionBits : nullptr;
    bool cullerRan = false;
    if (error == ERROR_OK && (methods & METHOD_PORTALS) && (objectsToServe || boxes != nullptr || regionToServe)) {
        ArenaObject<PortalCuller> culler(*this, *this, &frustum);
        if (culler.get() == nullptr || !culler.get()->isReady()) {
            error = ERROR_CAPACITY;
        } else {
            error = culler.get()->execute(objectsToServe ? objects : nullptr, boxes, mask, methodRegionBits);
            cullerRan = error == ERROR_OK;
            if (error == ERROR_OK && objectsToServe) {
                error = addGlobalObjects(culler.get()->getObjectDone());
            }
        }
    } else if (error == ERROR_OK && (methods & METHOD_RAYCAST) && (objectsToServe || regionToServe)) {
        ArenaObject<RayCaster> caster(*this, *this, frustum.getPosition(), &frustum);
        if (caster.get() == nullptr || !caster.get()->isReady()) {
            error = ERROR_CAPACITY;
        } else {
            error = caster.get()->execute(objectsToServe ? objects : nullptr, mask, methodRegionBits);
            if (error == ERROR_OK && objectsToServe) {
                error = addGlobalObjects(caster.get()->getObjectDone());
            }
        }
    }
    if (mask != nullptr) {
        release(mask);
    }
    if (objects != nullptr && (objectsToServe || error != ERROR_OK)) {
        // Also after a failure: the list then restarts, so that it holds every object in
        // the frustum and nothing twice.
        if (!listEveryObject(*objects, objectCount, bounds, &frustum) && error == ERROR_OK) {
            error = ERROR_CAPACITY;
        }
    }
    if (boxes != nullptr) {
        // Without the portal culler's answer (not asked for, or failed) every box is a
        // candidate; then only boxes in the frustum stay.
        if (!cullerRan && !listEveryBox(*boxes, getBoxCount()) && error == ERROR_OK) {
            error = ERROR_CAPACITY;
        }
        QueryBox* all = getBoxes();
        u32* data = boxes->getData();
        i32 kept = 0;
        for (i32 i = 0; i < boxes->getSize(); ++i) {
            if (boxInFrustum(all[data[i]], frustum)) {
                data[kept++] = data[i];
            }
        }
        boxes->setCount(kept);
    }
    setError(error);
    return endFillingRegion(*this, region);
}

i32 Query::queryPoint(u32 methods, IndexList* objectList, IndexList* boxList, const Vector3* point) {
    IndexList* objects = presentOrNull(objectList);
    IndexList* boxes = presentOrNull(boxList);
    if (point == nullptr || getData() == nullptr) {
        return ERROR_EMPTY;
    }
    Region* region = resetRegion(*this);
    if (objects == nullptr && boxes == nullptr && region == nullptr) {
        return ERROR_EMPTY;
    }
    begin();
    const TomeData& data = *getData();
    i32 error = ERROR_OK;
    if ((methods & METHOD_PVS) && (objects != nullptr || region != nullptr)) {
        ArenaObject<PvsPointQuery> pvs(*this, *this, *point, nullptr);
        error = pvs.get() != nullptr ? pvs.get()->execute(objects, nullptr, clusterBitsOf(region)) : ERROR_CAPACITY;
    }
    if (objects != nullptr && (!(methods & METHOD_PVS) || error != ERROR_OK)) {
        if (!listEveryObject(*objects, data.getObjectCount(), data.getObjectBoundsView(), nullptr) && error == ERROR_OK) {
            error = ERROR_CAPACITY;
        }
    }
    if (boxes != nullptr && !listEveryBox(*boxes, getBoxCount()) && error == ERROR_OK) {
        error = ERROR_CAPACITY;
    }
    setError(error);
    return endFillingRegion(*this, region);
}

i32 Query::queryFromPoint(u32 methods, IndexList* objectList, IndexList* boxList, const Vector3* point, f32 radius) {
    if (radius <= 0.0f) {
        return queryPoint(methods, objectList, boxList, point);
    }
    IndexList* objects = presentOrNull(objectList);
    IndexList* boxes = presentOrNull(boxList);
    Region* region = resetRegion(*this);
    if (boxes != nullptr) {
        return ERROR_UNSUPPORTED;
    }
    if ((objects == nullptr && region == nullptr) || point == nullptr || getData() == nullptr) {
        return ERROR_EMPTY;
    }
    begin();
    queryPvsWithin(objects, *point, radius);
    // A failure lists every object, as the point query does.
    const TomeData& data = *getData();
    if (hasError() && objects != nullptr) {
        listEveryObject(*objects, data.getObjectCount(), data.getObjectBoundsView(), nullptr);
    }
    return endFillingRegion(*this, region);
}

i32 Query::queryClusterPvs(u32, IndexList* objectList, IndexList* clusterList, u32 cluster) {
    IndexList* objects = presentOrNull(objectList);
    if (presentOrNull(clusterList) != nullptr) {
        return ERROR_UNSUPPORTED;
    }
    if (getData() == nullptr) {
        return ERROR_EMPTY;
    }
    Region* region = resetRegion(*this);
    if (objects == nullptr && region == nullptr) {
        return ERROR_EMPTY;
    }
    begin();
    {
        ArenaObject<PvsClusterQuery> pvs(*this, *this, static_cast<i32>(cluster));
        if (pvs.get() == nullptr || !pvs.get()->isReady()) {
            setError(ERROR_CAPACITY);
        } else {
            pvs.get()->execute(objects, clusterBitsOf(region));
        }
    }
    return endFillingRegion(*this, region);
}

} // namespace Kavro::Runtime
