// Draws the example host's pictures with OpenGL into the bound framebuffer: oriented
// boxes (shaded, or flat in one exact colour each for the ID buffer) and coloured lines.
#pragma once

#include "kavroExampleMath.hpp"

#include <vector>

namespace KavroExample {

struct BoxInstance {
    OrientedBox box;
    float colour[4];
};

struct LineVertex {
    Vec3 position;
    float colour[4];
};

class Renderer {
public:
    enum class Shading { Lit, Flat };

    Renderer();
    ~Renderer();
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void clear(float r, float g, float b);
    // Depth-tested boxes; Flat writes each instance's colour unchanged.
    void drawBoxes(const std::vector<BoxInstance>& boxes, const Mat4& clipFromCell, Shading shading);
    // Pairs of vertices, depth-tested unless onTop.
    void drawLines(const std::vector<LineVertex>& lines, const Mat4& clipFromCell, bool onTop);
    // An occlusion query's geometry: tested against the depth buffer (LEQUAL), writing
    // neither colour nor depth, both faces.
    void drawQueryGeometry(const float* vertices, unsigned vertexCount, const int* triangleIndices,
                           unsigned triangleCount, const Mat4& clipFromCell);

private:
    unsigned int m_boxProgram = 0;
    unsigned int m_lineProgram = 0;
    unsigned int m_boxArray = 0;
    unsigned int m_cubeBuffer = 0;
    unsigned int m_instanceBuffer = 0;
    unsigned int m_lineArray = 0;
    unsigned int m_lineBuffer = 0;
    unsigned int m_queryArray = 0;
    unsigned int m_queryVertices = 0;
    unsigned int m_queryIndices = 0;
};

// The ID-buffer colour of index i (0 is left for the background) and back.
void idColour(unsigned i, float out[4]);
unsigned idFromPixel(const unsigned char* rgba);

} // namespace KavroExample
