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

    // The flag words of Library::getFlags, setFlags and clearFlags. Only FLAGS_DEBUG_DRAWING
    // holds bits: those of the debug lines the traversal draws. Fixed to int, as Statistic.
    enum FlagType : int {
        FLAGS_DEBUG_DRAWING = 0,
    };

    // The texts of Library::getInfoString; other values give the empty string.
    enum InfoString : int {
        INFO_VERSION = 0,
        INFO_NOTICE = 1,
        INFO_BUILD_TIME = 2,
    };

    // The statistics of Library::getStatistic and Library::getStatisticName, in table order.
    // Fixed to int, so that any int a host passes is a value of the type.
    enum Statistic : int {
        STAT_FIRST,
        STAT_MEMORYEXTERNALOPERATIONS,
        STAT_MEMORYOPERATIONS,
        STAT_TIME,
        STAT_MEMORYUSED,
        STAT_MEMORYCURRENTALLOCATIONS,
        STAT_LIVECAMERAS,
        STAT_LIVECELLS,
        STAT_LIVEMODELS,
        STAT_LIVEOBJECTS,
        STAT_LIVENODES,
        STAT_LIVEINSTANCES,
        STAT_OBJECTMATRIXUPDATES,
        STAT_DATABASENODESINSERTED,
        STAT_DATABASEOBSREMOVED,
        STAT_DATABASEINSTANCESREMOVED,
        STAT_DATABASEINSTANCESINSERTED,
        STAT_DATABASEINSTANCESMOVED,
        STAT_DATABASENODESREMOVED,
        STAT_DATABASEOBSINSERTED,
        STAT_DATABASEOBSUPDATED,
        STAT_DATABASENODESPLITS,
        STAT_DATABASENODEDIRTYUPDATES,
        STAT_DATABASENODENEWROOTS,
        STAT_DATABASETRAVERSALS,
        STAT_DATABASEOBSUPDATEPROCESSED,
        STAT_DATABASEOBSVISIBLE,
        STAT_OCCLUSIONQUERIESISSUED,
        STAT_OCCLUSIONQUERIESHIDDEN,
        STAT_OBSPRECOMPCULLED,
        STAT_COMMANDERWAITTIME,
        STAT_TIMER_RESETTRAVERSEDFLAGS,
        STAT_TIMER_WT_WORK,
        STAT_TIMER_FASTDATA_SET_GETUINT32,
        STAT_TIMER_FASTDATA_SET_PUTDATA,
        STAT_DMAACCESSTIME_GETUINT32,
        STAT_DMAACCESSTIME_GETDATAALIGNED,
        STAT_DMAACCESSTIME_GETDATAUNALIGNED,
        STAT_DMAACCESSTIME_GETDATA,
        STAT_DMAACCESSTIME_PUTDATAALIGNED,
        STAT_DMAACCESSTIME_PUTDATAUNALIGNED,
        STAT_DMAACCESSTIME_PUTDATA,
        STAT_TIMER_DMA_WAIT_GET,
        STAT_TIMER_DMA_WAIT_PUT,
        STAT_DATASTREAMWRITERTIME,
        STAT_DATASTREAMREADERTIME,
        STAT_TIMER_DATASTREAMWRITER_WAIT,
        STAT_TIMER_DATASTREAMREADER_WAIT,
        STAT_TIMER_GET_OBJECT_DATA,
        STAT_TRAVERSE_TIME,
        STAT_TIMER_ALLOCATE_VERTEX_BUFFER,
        STAT_TIMER_PROCESS_QUERY,
        STAT_TIMER_WORKER_WAIT_FOR_QUERY,
        STAT_TIMER_PROCESS_OBJECT,
        STAT_TIMER_PROCESS_NODE,
        STAT_TIMER_PROCESS_VISIBLE_NODE,
        STAT_TIMER_PROCESS_NODE_GETINSTANCE,
        STAT_TIMER_PROCESS_NODE_TRAVERSEOBJECT,
        STAT_TIMER_PROCESS_NODE_SETNODEPROCESSED,
        STAT_TIMER_PROCESS_NODE_TRAVERSE_CHILDREN,
        STAT_TIMER_PROCESS_NODE_OBJECTS,
        STAT_TIMER_PROCESS_NODE_MISC_GETS,
        STAT_TIMER_PROCESS_NODE_GETINSTANCECOUNT,
        STAT_TIMER_GETRESULTS,
        STAT_TIMER_COMMANDER,
        STAT_TIMER_COMMAND,
        STAT_TIMER_ISSUE_PENDING_QUERIES,
        STAT_TIMER_ISSUE_BUDGET_QUERIES,
        STAT_TIMER_ISSUE_QUERY,
        STAT_TIMER_PROXY_FLUSH,
        STAT_TIMER_PROXY_SYNC,
        STAT_TIMER_PROXY_INIT,
        STAT_TIMER_SHADOW_AABB,
        STAT_TIMER_PRECOMP_AABBQUERY,
        STAT_TIMER_OCCLUSION_QUERY_ISSUE_ARRAY,
        STAT_TIMER_MAX,
    };

    // The kind of a debug line a Commander receives: the debug-drawing flag bit that
    // asked for it (1 before any line has been received).
    enum LineType : int {
        LINE_NONE = 1,
        LINE_OBJECT_BOUNDS = 0x2,
        LINE_NODE_QUERY_BOX = 0x4,
        LINE_OBJECT_BOX = 0x8,
        LINE_QUERY_BOX = 0x10,
        LINE_VIEW_FRUSTUM = 0x20,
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
