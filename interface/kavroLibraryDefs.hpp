// Host service interfaces and library-wide enums of the exported interface.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro::QZ {

class KAVRO_API LibraryDefs {
public:
    // How host matrices are laid out; with COLUMN_MAJOR the library transposes them.
    enum MatrixFormat {
        COLUMN_MAJOR = 0,
        ROW_MAJOR = 1,
    };

    // Memory, error text, named counters and events. The built-in default uses
    // malloc/free and printf; a host may derive and hand its own to Library::init.
    class KAVRO_API SystemServices {
    public:
        SystemServices() = default;
        virtual ~SystemServices();
        virtual void error(const char* message);
        virtual void* allocateMemory(unsigned int bytes);
        virtual void releaseMemory(void* block);
        virtual void namedCounter(float value, char* name);
        virtual void beginNamedEvent(int id, const char* name);
        virtual void endNamedEvent(int id);
    };

    // The host's occlusion query objects; implemented by the host and handed to its Commander.
    class KAVRO_API GraphicsServices {
    public:
        GraphicsServices() = default;
        virtual ~GraphicsServices();
        virtual void* allocateQueryObject() = 0;
        virtual void releaseQueryObject(void* object) = 0;
    };
};

} // namespace Kavro::QZ
