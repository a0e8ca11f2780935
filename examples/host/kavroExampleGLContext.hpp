// A headless OpenGL 3.3 core context through EGL's surfaceless platform (Mesa's llvmpipe
// on a machine without a GPU) with one offscreen framebuffer: RGBA8 colour and a depth
// buffer.
#pragma once

#include <string>
#include <vector>

#include <EGL/egl.h>

namespace KavroExample {

class GLContext {
public:
    // Throws std::runtime_error with the step that failed.
    GLContext(int width, int height);
    ~GLContext();
    GLContext(const GLContext&) = delete;
    GLContext& operator=(const GLContext&) = delete;

    int width() const { return m_width; }
    int height() const { return m_height; }
    std::string renderer() const;

    // Binds the framebuffer and its viewport.
    void bind() const;
    // The colour buffer's lower-left width x height pixels, top row first, 4 bytes a pixel.
    std::vector<unsigned char> readColour(int width, int height) const;

private:
    int m_width;
    int m_height;
    EGLDisplay m_display = EGL_NO_DISPLAY;
    EGLContext m_context = EGL_NO_CONTEXT;
    unsigned int m_framebuffer = 0;
    unsigned int m_colour = 0;
    unsigned int m_depth = 0;
};

} // namespace KavroExample
