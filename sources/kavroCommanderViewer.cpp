// The viewer of the current request as the host reads it: frustum, projection in the
// host's depth convention, and the camera's matrices in the host's layout.
#include "kavroCommander.hpp"

#include "kavroHostMatrix.hpp"
#include "kavroImpCommander.hpp"

namespace Kavro::QZ {

void Commander::Viewer::getFrustum(Frustum& out) const {
    const ViewerData& viewer = m_imp->viewerData();
    out = viewer.frustum;
    out.type = viewer.orthographic ? 1 : 0;
}

void Commander::Viewer::getProjectionMatrix(Matrix4x4& out, Handedness handedness) const {
    out = m_imp->viewerData().secondProjection;
    if (handedness == DEPTH_ZERO_TO_ONE || handedness == DEPTH_ZERO_TO_ONE_MIRRORED)
        for (u32 column = 0; column < 4; ++column)
            out.m[8 + column] = 0.5f * out.m[8 + column] + 0.5f * out.m[12 + column];
    if (handedness == DEPTH_MINUS_ONE_TO_ONE_MIRRORED || handedness == DEPTH_ZERO_TO_ONE_MIRRORED)
        for (u32 row = 0; row < 4; ++row)
            out.m[row * 4 + 2] = -out.m[row * 4 + 2];
    projectionToHost(out);
}

void Commander::Viewer::getCellToCameraMatrix(Matrix4x4& out) const {
    matrixToHost(out, m_imp->viewerData().cellToCamera);
}

void Commander::Viewer::getCameraToWorldMatrix(Matrix4x4& out) const {
    matrixToHost(out, m_imp->viewerData().cameraToCell);
}

} // namespace Kavro::QZ
