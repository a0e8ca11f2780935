// Model handles: the box matrix is made on the calling thread; the worker builds the
// ImpOBBModel next to the public OBBModel in one heap block.
#include "kavroModel.hpp"

#include "kavroAABB.hpp"
#include "kavroCommandRecord.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroHostMatrix.hpp"
#include "kavroMemory.hpp"
#include "kavroOBBFit.hpp"
#include "kavroOrientedBox.hpp"

namespace Kavro::QZ {

namespace {

// makeBox(Matrix3x4&) makes the box under the API lock, only once records are written.
template <class MakeBox>
OBBModel* createModel(u32 id, MakeBox makeBox) {
    System::MutexGuard guard(libraryLock());
    if (!commandPathOpen())
        return nullptr;
    Matrix3x4 box;
    makeBox(box);
    void* block = allocate(kModelBlockSize, kHandleBlockTag);
    if (!block)
        return nullptr;
    // The public part is built at once; the worker builds the ImpOBBModel.
    OBBModel* model = HandleAccess::constructModel(block);
    CommandRecord(id).words(box.m, kMatrix3x4Elements).pointer(block);
    return model;
}

} // namespace

Model::~Model() = default;

void Model::destroy() {
    impModelOf(this)->~ImpModel();
    this->~Model();
    deallocate(this);
}

OBBModel::~OBBModel() = default;

OBBModel* OBBModel::create(const Matrix4x4& box) {
    return createModel(kCommandCreateModel, [&](Matrix3x4& m) { matrixFromHost(m, box); });
}

OBBModel* OBBModel::create(const Vector3& min, const Vector3& max) {
    return createModel(kCommandCreateModel, [&](Matrix3x4& m) {
        AABB aabb;
        aabb.set(min, max);
        aabb.makeNonDegenerate();
        obbFromAABB(m, aabb);
    });
}

OBBModel* OBBModel::create(const Vector3* points, int count) {
    if (!points || count <= 0)
        return nullptr;
    return createModel(kCommandCreateFittedModel, [&](Matrix3x4& m) {
        m = Matrix3x4::identity();
        fitOBB(m, points, count);
    });
}

} // namespace Kavro::QZ
