// Stand-in until the library exports its Commander: the frame's visibility work is
// collected without a commander, so nothing is reported back to the host.
#include "kavroExampleReports.hpp"

namespace KavroExample {

LibraryReports::LibraryReports(const LibraryScene& scene, const City& city, Renderer& renderer)
    : m_scene(scene), m_city(city), m_renderer(renderer) {}

void LibraryReports::collect(Kavro::QZ::Camera& camera, const Mat4&, FrameReport& report) {
    report = FrameReport{};
    report.reported.assign(m_city.objects.size(), 0);
    camera.processVisibility(nullptr);
}

} // namespace KavroExample
