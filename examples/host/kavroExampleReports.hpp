// Collects what the library reports for one frame of the example camera: runs the
// camera's processVisibility with the host's commander, which draws the reported objects
// into the bound framebuffer and answers the library's occlusion queries.
#pragma once

#include "kavroExampleRenderer.hpp"
#include "kavroExampleScene.hpp"

#include <vector>

namespace KavroExample {

struct FrameReport {
    // False while the library hands no reports back to a host.
    bool available = false;
    // Per city object: reported visible this frame.
    std::vector<unsigned char> reported;
    // The corners of every queried box, 8 a box in the library's corner order.
    std::vector<Vec3> queryCorners;
    int queriesIssued = 0;
    int queriesHidden = 0;
    // Host time spent inside the commander's callbacks (drawing and queries), which the
    // caller subtracts from the time of processVisibility.
    double callbackMilliseconds = 0.0;
};

class LibraryReports {
public:
    LibraryReports(const LibraryScene& scene, const City& city, Renderer& renderer);

    void collect(Kavro::QZ::Camera& camera, const Mat4& clipFromCell, FrameReport& report);

private:
    const LibraryScene& m_scene;
    const City& m_city;
    Renderer& m_renderer;
};

} // namespace KavroExample
