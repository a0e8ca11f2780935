// A camera of the host: where it looks from and how, the cell it is in, and the start
// and collection of each frame's visibility work.
#pragma once

#include "kavroFrustum.hpp"
#include "kavroMatrix.hpp"
#include "kavroReferenceCount.hpp"
#include "kavroTile.hpp"
#include "kavroVector.hpp"

namespace Kavro {
class ImpCamera;
}

namespace Kavro::QZ {

class Cell;
class Commander;

class KAVRO_API Camera : public ReferenceCount {
public:
    // The space the cull planes are given in.
    enum Space : int {
        CAMERA_SPACE = 0,
        CELL_SPACE = 1,
    };

    // Returns once every earlier call has been applied; null before Library::init.
    static Camera* create();

    // Bits that choose what the camera's visibility work does.
    void setProperties(unsigned int properties);
    // Objects whose bitmask shares no bit with the camera's are not reported.
    void setBitmask(unsigned int mask);
    // Null: in no cell.
    void setCell(Cell* cell);
    // Replaces the cull planes by the frustum's six. For a perspective frustum near and
    // far are clamped into [1e-10, 1e20]; a frustum whose far is not beyond its near is
    // ignored.
    void setFrustum(const Frustum& frustum);
    // Replaces every cull plane, the frustum's too, by count (0 to 32) planes; other
    // counts, or null planes, are ignored.
    void setCullPlanes(const Vector4* planes, int count, Space space);
    // The frustum's six planes followed by count (0 to 26) planes, all fixed in cell
    // space with the current camera-to-cell matrix. Near and far are clamped as for
    // setFrustum, but the frustum is never ignored.
    void setFrustumAndCullPlanes(const Frustum& frustum, const Vector4* planes, int count, Space space);
    // Up to 16 tiles of the viewport, row by row; other counts are ignored.
    void setTilingScenario(const Tile* tiles, int count);
    void setCameraToCellMatrix(const Matrix4x4& matrix);

    // Starts the visibility work of one frame.
    void resolveVisibility() const;
    // Collects it, once per resolveVisibility and in the same order, steering the host
    // through the commander.
    void processVisibility(Commander* commander);

protected:
    ~Camera() override;

private:
    friend struct Kavro::HandleAccess;

    explicit Camera(ImpCamera* imp) : m_imp(imp) {}

    ImpCamera* m_imp;
};

} // namespace Kavro::QZ
