/*
 * Brings up EGL without a window or surface, makes an OpenGL 3.3 core context current and gives it
 * a framebuffer of its own to draw into. The constructor works in strict order: display, API,
 * config, context, then the GL objects, which need the context to be current. Drawing code calls
 * bind to target the framebuffer, and readColour fetches its pixels back. The destructor undoes
 * the steps in reverse, deleting the GL objects while the context is still current.
 */
#include "kavroExampleGLContext.hpp"

#include "kavroExampleGL.hpp"

#include <EGL/eglext.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace KavroExample {

namespace {

// eglGetError reports the most recent EGL call and clears its error, so this must run directly
// after the call that failed.
[[noreturn]] void fail(const char* step) {
    char code[16];
    std::snprintf(code, sizeof code, "0x%04X", unsigned(eglGetError()));
    throw std::runtime_error(std::string("OpenGL context: ") + step + " failed (EGL error " + code + ")");
}

} // namespace

GLContext::GLContext(int width, int height) : m_width(width), m_height(height) {
    m_display = eglGetPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    if (m_display == EGL_NO_DISPLAY)
        fail("eglGetPlatformDisplay (surfaceless)");
    EGLint major = 0, minor = 0;
    if (!eglInitialize(m_display, &major, &minor))
        fail("eglInitialize");
    // The bound API decides what kind of context eglCreateContext makes. EGL starts out with
    // OpenGL ES, so this has to come before the creation.
    if (!eglBindAPI(EGL_OPENGL_API))
        fail("eglBindAPI");
    // The surface type is given although no surface is made: left out, it defaults to window
    // support, which a surfaceless display need not offer.
    const EGLint configAttributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configs = 0;
    // EGL reports success even when no config matches, so the count is checked too.
    if (!eglChooseConfig(m_display, configAttributes, &config, 1, &configs) || configs < 1)
        fail("eglChooseConfig");
    const EGLint contextAttributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 3,
                                        EGL_CONTEXT_OPENGL_PROFILE_MASK, EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                                        EGL_NONE};
    m_context = eglCreateContext(m_display, config, EGL_NO_CONTEXT, contextAttributes);
    if (m_context == EGL_NO_CONTEXT)
        fail("eglCreateContext (OpenGL 3.3 core)");
    // Without a surface there is no default framebuffer, so the one built below is the sole
    // drawing target.
    if (!eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context))
        fail("eglMakeCurrent (surfaceless)");

    glGenRenderbuffers(1, &m_colour);
    glBindRenderbuffer(GL_RENDERBUFFER, m_colour);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, width, height);
    glGenRenderbuffers(1, &m_depth);
    glBindRenderbuffer(GL_RENDERBUFFER, m_depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT24, width, height);
    glGenFramebuffers(1, &m_framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, m_colour);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, m_depth);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        throw std::runtime_error("OpenGL context: the offscreen framebuffer is incomplete");
    bind();
}

GLContext::~GLContext() {
    glDeleteFramebuffers(1, &m_framebuffer);
    glDeleteRenderbuffers(1, &m_colour);
    glDeleteRenderbuffers(1, &m_depth);
    eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(m_display, m_context);
    eglTerminate(m_display);
}

std::string GLContext::renderer() const {
    const char* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // glGetString can return null, from which a std::string must not be built.
    return std::string(name ? name : "?") + ", OpenGL " + (version ? version : "?");
}

void GLContext::bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, m_framebuffer);
    glViewport(0, 0, m_width, m_height);
}

// width and height may be smaller than the framebuffer, as for a square picture, but should not
// exceed it, since pixels outside it are undefined.
std::vector<unsigned char> GLContext::readColour(int width, int height) const {
    const size_t row = size_t(width) * 4;
    std::vector<unsigned char> bottomUp(row * size_t(height));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, m_framebuffer);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<unsigned char> topDown(bottomUp.size());
    // OpenGL delivers the bottom row first and pictures start at the top: with 720 rows, output
    // row 0 comes from row 719.
    for (int y = 0; y < height; ++y)
        std::memcpy(&topDown[size_t(y) * row], &bottomUp[size_t(height - 1 - y) * row], row);
    return topDown;
}

} // namespace KavroExample
