/*
 * Uploads boxes, lines and occlusion query geometry to OpenGL and draws them with two shader
 * programs, one for instanced boxes and one shared by lines and query geometry. The constructor
 * records each vertex layout once in a vertex array, and the draw methods then only refill
 * buffers, so the OpenGL context must be current from construction to destruction. Each draw
 * method sets the depth state it needs, and the query path also switches colour writes off and
 * back on. idColour and idFromPixel link box indices to ID-buffer pixels.
 */
#include "kavroExampleRenderer.hpp"

#include "kavroExampleGL.hpp"

#include <cstddef>
#include <stdexcept>
#include <string>

namespace KavroExample {

namespace {

// Attributes 0 and 1 step per vertex, 2 to 6 per box. An axis has its half-extent as its length,
// so dividing by the squared length gives the inverse scaling a normal needs: axis (2, 0, 0) with
// normal.x = 1 gives (0.5, 0, 0), which the fragment shader normalizes. faceColour is flat so that
// no interpolation disturbs an ID colour.
const char* kBoxVertexShader = R"(#version 330 core
layout(location = 0) in vec3 corner;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec3 centre;
layout(location = 3) in vec3 axis0;
layout(location = 4) in vec3 axis1;
layout(location = 5) in vec3 axis2;
layout(location = 6) in vec4 colour;
uniform mat4 clipFromCell;
flat out vec4 faceColour;
out vec3 worldNormal;
void main() {
    vec3 p = centre + axis0 * corner.x + axis1 * corner.y + axis2 * corner.z;
    gl_Position = clipFromCell * vec4(p, 1.0);
    worldNormal = axis0 * (normal.x / dot(axis0, axis0)) + axis1 * (normal.y / dot(axis1, axis1)) +
                  axis2 * (normal.z / dot(axis2, axis2));
    faceColour = colour;
}
)";

// With lit at 0 the colour passes through untouched, which ID colours need to be read back
// exactly. Otherwise an upward face gets about 0.45 + 0.4 * 0.85 + 0.15 = 0.94 of its colour, and
// a downward one 0.45 - 0.15 = 0.30.
const char* kBoxFragmentShader = R"(#version 330 core
flat in vec4 faceColour;
in vec3 worldNormal;
uniform int lit;
out vec4 fragment;
void main() {
    if (lit == 0) {
        fragment = faceColour;
        return;
    }
    vec3 n = normalize(worldNormal);
    float light = 0.45 + 0.4 * max(dot(n, normalize(vec3(0.4, 0.8, 0.3))), 0.0) + 0.15 * n.y;
    fragment = vec4(faceColour.rgb * light, faceColour.a);
}
)";

const char* kLineVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec4 colour;
uniform mat4 clipFromCell;
out vec4 lineColour;
void main() {
    gl_Position = clipFromCell * vec4(position, 1.0);
    lineColour = colour;
}
)";

const char* kLineFragmentShader = R"(#version 330 core
in vec4 lineColour;
out vec4 fragment;
void main() { fragment = lineColour; }
)";

// The null length array makes GL read source up to its terminating zero. A failed compile throws
// with at most 1023 characters of GL's log.
unsigned compile(GLenum kind, const char* source) {
    const unsigned shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[1024] = {};
        glGetShaderInfoLog(shader, sizeof log, nullptr, log);
        throw std::runtime_error(std::string("shader: ") + log);
    }
    return shader;
}

unsigned link(const char* vertex, const char* fragment) {
    const unsigned program = glCreateProgram();
    const unsigned v = compile(GL_VERTEX_SHADER, vertex);
    const unsigned f = compile(GL_FRAGMENT_SHADER, fragment);
    glAttachShader(program, v);
    glAttachShader(program, f);
    glLinkProgram(program);
    // An attached shader is only marked for deletion here and goes when the program is deleted.
    glDeleteShader(v);
    glDeleteShader(f);
    GLint ok = 0;
    glGetProgramiv(program, GL_LINK_STATUS, &ok);
    if (!ok)
        throw std::runtime_error("shader program does not link");
    return program;
}

// The unit cube [-1, 1]^3 as 12 triangles, each vertex with its face normal.
std::vector<float> cubeVertices() {
    std::vector<float> out;
    // Each face lies at sign on one axis and spans the other two: axis 0 with sign -1 starts at
    // (-1, -1, -1) with normal (-1, 0, 0). Six faces of six vertices make the 36 that drawBoxes
    // asks for. Both signs share one corner order, so opposite faces wind oppositely when seen
    // from outside, and the drawing relies on face culling being off.
    for (int axis = 0; axis < 3; ++axis)
        for (int sign = -1; sign <= 1; sign += 2) {
            const int u = (axis + 1) % 3, v = (axis + 2) % 3;
            const float quad[6][2] = {{-1, -1}, {1, -1}, {1, 1}, {-1, -1}, {1, 1}, {-1, 1}};
            for (const auto& q : quad) {
                float p[3], n[3] = {0, 0, 0};
                p[axis] = float(sign);
                p[u] = q[0];
                p[v] = q[1];
                n[axis] = float(sign);
                out.insert(out.end(), {p[0], p[1], p[2], n[0], n[1], n[2]});
            }
        }
    return out;
}

void setClipFromCell(unsigned program, const Mat4& clipFromCell) {
    // glUniform calls act on the program in use, so this comes first; drawBoxes relies on it
    // staying current when it sets lit.
    glUseProgram(program);
    // Mat4 is row-major, so GL_TRUE has GL transpose it into the column order GLSL uses.
    glUniformMatrix4fv(glGetUniformLocation(program, "clipFromCell"), 1, GL_TRUE, clipFromCell.m.data());
}

} // namespace

Renderer::Renderer() {
    m_boxProgram = link(kBoxVertexShader, kBoxFragmentShader);
    m_lineProgram = link(kLineVertexShader, kLineFragmentShader);

    glGenVertexArrays(1, &m_boxArray);
    glBindVertexArray(m_boxArray);
    const std::vector<float> cube = cubeVertices();
    glGenBuffers(1, &m_cubeBuffer);
    // glVertexAttribPointer stores the buffer bound at that moment in the bound vertex array, so
    // each buffer is bound before its attributes are described.
    glBindBuffer(GL_ARRAY_BUFFER, m_cubeBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(cube.size() * sizeof(float)), cube.data(), GL_STATIC_DRAW);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 3, GL_FLOAT, GL_FALSE, 6 * sizeof(float), reinterpret_cast<void*>(3 * sizeof(float)));
    glGenBuffers(1, &m_instanceBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_instanceBuffer);
    const size_t vec3Offsets[4] = {offsetof(BoxInstance, box.centre), offsetof(BoxInstance, box.axis[0]),
                                   offsetof(BoxInstance, box.axis[1]), offsetof(BoxInstance, box.axis[2])};
    for (unsigned i = 0; i < 4; ++i) {
        glEnableVertexAttribArray(2 + i);
        glVertexAttribPointer(2 + i, 3, GL_FLOAT, GL_FALSE, sizeof(BoxInstance),
                              reinterpret_cast<void*>(vec3Offsets[i]));
        // A divisor of 1 advances the attribute once per instance, so all 36 vertices of a cube
        // read the same box.
        glVertexAttribDivisor(2 + i, 1);
    }
    glEnableVertexAttribArray(6);
    glVertexAttribPointer(6, 4, GL_FLOAT, GL_FALSE, sizeof(BoxInstance),
                          reinterpret_cast<void*>(offsetof(BoxInstance, colour)));
    glVertexAttribDivisor(6, 1);

    glGenVertexArrays(1, &m_lineArray);
    glBindVertexArray(m_lineArray);
    glGenBuffers(1, &m_lineBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, m_lineBuffer);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, sizeof(LineVertex), nullptr);
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, sizeof(LineVertex),
                          reinterpret_cast<void*>(offsetof(LineVertex, colour)));

    glGenVertexArrays(1, &m_queryArray);
    glBindVertexArray(m_queryArray);
    glGenBuffers(1, &m_queryVertices);
    glBindBuffer(GL_ARRAY_BUFFER, m_queryVertices);
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 3 * sizeof(float), nullptr);
    // The query array has no colour attribute, yet the line shader reads location 1. It gets this
    // constant, which is context state and not part of the vertex array.
    glVertexAttrib4f(1, 1, 1, 1, 1);
    glGenBuffers(1, &m_queryIndices);
    // The element buffer binding belongs to the bound vertex array, so drawQueryGeometry gets it
    // back by binding m_queryArray alone.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_queryIndices);
    glBindVertexArray(0);
}

Renderer::~Renderer() {
    const unsigned buffers[5] = {m_cubeBuffer, m_instanceBuffer, m_lineBuffer, m_queryVertices, m_queryIndices};
    glDeleteBuffers(5, buffers);
    const unsigned arrays[3] = {m_boxArray, m_lineArray, m_queryArray};
    glDeleteVertexArrays(3, arrays);
    glDeleteProgram(m_boxProgram);
    glDeleteProgram(m_lineProgram);
}

void Renderer::clear(float r, float g, float b) {
    // glClear obeys the depth mask, so depth writes must be on for the depth buffer to be cleared.
    glDepthMask(GL_TRUE);
    glClearColor(r, g, b, 1.0f);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void Renderer::drawBoxes(const std::vector<BoxInstance>& boxes, const Mat4& clipFromCell, Shading shading) {
    if (boxes.empty())
        return;
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDepthMask(GL_TRUE);
    setClipFromCell(m_boxProgram, clipFromCell);
    glUniform1i(glGetUniformLocation(m_boxProgram, "lit"), shading == Shading::Lit ? 1 : 0);
    glBindVertexArray(m_boxArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_instanceBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(boxes.size() * sizeof(BoxInstance)), boxes.data(), GL_STREAM_DRAW);
    glDrawArraysInstanced(GL_TRIANGLES, 0, 36, GLsizei(boxes.size()));
    glBindVertexArray(0);
}

void Renderer::drawLines(const std::vector<LineVertex>& lines, const Mat4& clipFromCell, bool onTop) {
    if (lines.empty())
        return;
    if (onTop)
        glDisable(GL_DEPTH_TEST);
    else
        glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    // Lines leave the depth buffer alone, so they neither hide one another nor affect later depth
    // tests.
    glDepthMask(GL_FALSE);
    // Translucent lines keep what lies behind a dense bundle of them readable.
    glEnable(GL_BLEND);
    glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    setClipFromCell(m_lineProgram, clipFromCell);
    glBindVertexArray(m_lineArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_lineBuffer);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(lines.size() * sizeof(LineVertex)), lines.data(), GL_STREAM_DRAW);
    glDrawArrays(GL_LINES, 0, GLsizei(lines.size()));
    glBindVertexArray(0);
    glDisable(GL_BLEND);
    glDepthMask(GL_TRUE);
}

// Takes packed xyz floats and three indices per triangle: 8 vertices and 12 triangles upload 96
// bytes and 36 indices. The caller begins and ends the GL query around this call. Geometry at the
// same depth as a drawn surface still passes, so it counts as visible.
void Renderer::drawQueryGeometry(const float* vertices, unsigned vertexCount, const int* triangleIndices,
                                 unsigned triangleCount, const Mat4& clipFromCell) {
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_FALSE);
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    setClipFromCell(m_lineProgram, clipFromCell);
    glBindVertexArray(m_queryArray);
    glBindBuffer(GL_ARRAY_BUFFER, m_queryVertices);
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertexCount * 3 * sizeof(float)), vertices, GL_STREAM_DRAW);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(triangleCount * 3 * sizeof(int)), triangleIndices, GL_STREAM_DRAW);
    glDrawElements(GL_TRIANGLES, GLsizei(triangleCount * 3), GL_UNSIGNED_INT, nullptr);
    glBindVertexArray(0);
    // Later clears and draws obey these masks too, so both go back on.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
}

// The id i + 1 is spread over three bytes, lowest in red: i = 255 gives id 256, so red 0 and green
// 1/255. Ids fit the 24 bits up to i = 16777214.
void idColour(unsigned i, float out[4]) {
    const unsigned id = i + 1;
    out[0] = float(id & 0xFF) / 255.0f;
    out[1] = float(id >> 8 & 0xFF) / 255.0f;
    out[2] = float(id >> 16 & 0xFF) / 255.0f;
    out[3] = 1.0f;
}

// Returns the id, not the index, so 0 stays free for the background: bytes 0, 1, 0 give 256, which
// stands for index 255.
unsigned idFromPixel(const unsigned char* rgba) {
    return unsigned(rgba[0]) | unsigned(rgba[1]) << 8 | unsigned(rgba[2]) << 16;
}

} // namespace KavroExample
