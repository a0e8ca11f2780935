// The OpenGL 3.3 core functions the example host calls, declared by the system headers.
#pragma once

#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>
