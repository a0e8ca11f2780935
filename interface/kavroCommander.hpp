// The host's side of Camera::processVisibility: the host derives from Commander,
// implements command, and reads each command's data through the accessors below.
#pragma once

#include "kavroFrustum.hpp"
#include "kavroLibraryDefs.hpp"
#include "kavroMatrix.hpp"
#include "kavroVector.hpp"

// On 32-bit targets the records keep their packed byte layout (9, 21 and 25 bytes).
#if __SIZEOF_POINTER__ == 4
#define KAVRO_PACKED_RECORD __attribute__((packed))
#else
#define KAVRO_PACKED_RECORD
#endif

namespace Kavro {
class DataStream;
class ImpCommander;
struct CommanderAccess;
} // namespace Kavro

namespace Kavro::QZ {

// Steers the host through one camera's frame. The records and the viewer are valid only
// during the command call that announces them. A Commander keeps the host's query objects
// and the results it still owes; use the same Commander for a camera while that camera
// has queries outstanding.
class KAVRO_API Commander {
public:
    // The code passed to command, and what the host reads for it.
    enum Command : int {
        FRAME_BEGIN = 0,
        // The request is complete.
        FRAME_END = 1,
        // getViewer.
        VIEWER = 2,
        // getDataCount and getObjectData: objects to draw.
        VISIBLE_OBJECTS = 3,
        VISIBLE_BATCH_END = 4,
        // getDataCount and getOcclusionQueryData: queries to issue.
        ISSUE_QUERIES = 5,
        // getDataCount (0 or 1) and getOcclusionQueryResultData: call setResult with the
        // query's sample count once it is known; when getWaitForResult is true, wait for it.
        QUERY_RESULTS = 6,
        // getLine2D.
        LINE_2D = 8,
        // getLine3D.
        LINE_3D = 9,
    };

    // One visible object.
    class KAVRO_API KAVRO_PACKED_RECORD ObjectData {
    public:
        void* getUserPointer() const;
        bool isOccluder() const;
        // Bit i: the object may be visible in tile i of the camera's tiling.
        unsigned int getTileMask() const;

    private:
        friend class Kavro::ImpCommander;
        unsigned char m_unused;
        void* m_userPointer;
        // Bit 31 occluder, bits 0-30 the tile mask.
        unsigned int m_flags;
    };

    // One occlusion query: draw the triangles over the vertices with the query object active.
    class KAVRO_API KAVRO_PACKED_RECORD OcclusionQueryData {
    public:
        void* getQueryObject() const;
        unsigned int getTriangleCount() const;
        unsigned int getVertexCount() const;
        const Vector3* getVertices() const;
        // Vertex indices, outward-facing for boxes whose axes are right-handed.
        const Vector3i* getTriangles() const;

    private:
        friend class Kavro::ImpCommander;
        unsigned char m_unused;
        void* m_queryObject;
        unsigned int m_triangleCount;
        unsigned int m_vertexCount;
        const Vector3* m_vertices;
        const Vector3i* m_triangles;
    };

    // One query whose sample count the library wants.
    class KAVRO_API KAVRO_PACKED_RECORD OcclusionQueryResultData {
    public:
        void* getQueryObject() const;
        // True when the library cannot go on without this result.
        bool getWaitForResult() const;
        // The query's sample count; -1 means "no result yet".
        void setResult(long long result);

    private:
        friend class Kavro::ImpCommander;
        unsigned char m_unused;
        void* m_queryObject;
        unsigned int m_unused2;
        // Bits 0-62 the result (all set: none yet), bit 63 the wait flag.
        unsigned long long m_value;
        Kavro::DataStream* m_results;
        unsigned int m_unused3;
    };

    // The camera of the current request.
    class KAVRO_API Viewer {
    public:
        // Bit 0 mirrors depth (negates column 2 of the projection); bit 1 maps depth
        // from -1..1 to 0..1.
        enum Handedness : int {
            DEPTH_MINUS_ONE_TO_ONE = 0,
            DEPTH_MINUS_ONE_TO_ONE_MIRRORED = 1,
            DEPTH_ZERO_TO_ONE = 2,
            DEPTH_ZERO_TO_ONE_MIRRORED = 3,
        };

        // Type 1 for an orthographic camera, else 0.
        void getFrustum(Frustum& out) const;
        void getProjectionMatrix(Matrix4x4& out, Handedness handedness) const;
        void getCellToCameraMatrix(Matrix4x4& out) const;
        // The camera-to-cell matrix.
        void getCameraToWorldMatrix(Matrix4x4& out) const;

    private:
        friend class Kavro::ImpCommander;
        explicit Viewer(const Kavro::ImpCommander* imp) : m_imp(imp) {}
        const Kavro::ImpCommander* m_imp;
    };

    // Frees what the implementation holds (unless Library::exit did) and hands the query
    // objects back to the services.
    virtual ~Commander();
    virtual void command(Command code) = 0;

    Commander(const Commander&) = delete;
    Commander& operator=(const Commander&) = delete;

protected:
    // Takes up to 1000 query objects from services (null: none).
    explicit Commander(LibraryDefs::GraphicsServices* services);

    // From command VIEWER until the frame ends.
    const Viewer* getViewer() const;
    int getDataCount() const;
    // Null for an index outside 0 to getDataCount() - 1.
    const ObjectData* getObjectData(int i) const;
    const OcclusionQueryData* getOcclusionQueryData(int i) const;
    OcclusionQueryResultData* getOcclusionQueryResultData(int i) const;
    LibraryDefs::LineType getLine2D(Vector2& a, Vector2& b, Vector4& colour) const;
    LibraryDefs::LineType getLine3D(Vector3& a, Vector3& b, Vector4& colour) const;
    // Always null.
    const char* getTextMessage() const;

private:
    friend class Kavro::ImpCommander;
    friend struct Kavro::CommanderAccess;

    Kavro::ImpCommander* m_imp;
};

} // namespace Kavro::QZ

#undef KAVRO_PACKED_RECORD
