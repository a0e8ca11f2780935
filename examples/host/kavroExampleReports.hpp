// Collects what the library reports for one frame of the example camera: runs the
// camera's processVisibility with the host's commander, which draws the reported objects
// into the bound framebuffer and answers the library's occlusion queries with OpenGL
// query objects.
#pragma once

#include "kavroExampleRenderer.hpp"
#include "kavroExampleScene.hpp"

#include <memory>
#include <vector>

namespace KavroExample {

struct FrameReport {
    // Per city object: reported visible this frame.
    std::vector<unsigned char> reported;
    // The corners of every queried box, 8 a box in the library's corner order.
    std::vector<Vec3> queryCorners;
    // The viewer's projection times cell-to-camera differs from the host's own.
    bool viewerDiffers = false;
    int queriesIssued = 0;
    int queriesHidden = 0;
    // Host time spent inside the commander's callbacks (drawing and queries), which the
    // caller subtracts from the time of processVisibility.
    double callbackMilliseconds = 0.0;
};

class GLCommander;
class GLQueryServices;

class LibraryReports {
public:
    LibraryReports(const LibraryScene& scene, const City& city, Renderer& renderer);
    ~LibraryReports();

    void collect(Kavro::QZ::Camera& camera, const Mat4& clipFromCell, FrameReport& report);

private:
    const City& m_city;
    // Declared first: the commander hands its query objects back when it is destroyed.
    std::unique_ptr<GLQueryServices> m_services;
    std::unique_ptr<GLCommander> m_commander;
};

} // namespace KavroExample
