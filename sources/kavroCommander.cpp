// The exported Commander: its implementation's lifetime and the accessors of the current
// command's records.
#include "kavroCommander.hpp"

#include "kavroImpCommander.hpp"
#include "kavroNewObject.hpp"

namespace Kavro::QZ {

namespace {

constexpr const char* kImpCommanderTag = "ImpCommander";
// The no-result value doubles as the mask of the bits that hold a result.
constexpr u64 kResultBits = Kavro::ImpCommander::kNoResult;

} // namespace

// The implementation may fail to allocate. m_imp is then null, and the accessors below answer
// null, zero or LINE_NONE instead of forwarding the call.
Commander::Commander(LibraryDefs::GraphicsServices* services)
    : m_imp(newObject<ImpCommander>(kImpCommanderTag, services)) {
    if (m_imp)
        m_imp->setOwner(this);
}

Commander::~Commander() {
    if (!m_imp)
        return;
    ImpCommander* imp = m_imp;
    // Both links are cut before the deletion: while the implementation is destroyed it no longer
    // names this commander as its owner, and m_imp no longer points at it.
    imp->setOwner(nullptr);
    m_imp = nullptr;
    deleteObject(imp);
}

const Commander::Viewer* Commander::getViewer() const { return m_imp ? m_imp->viewer() : nullptr; }

int Commander::getDataCount() const { return m_imp ? m_imp->dataCount() : 0; }

const Commander::ObjectData* Commander::getObjectData(int i) const { return m_imp ? m_imp->objectData(i) : nullptr; }

const Commander::OcclusionQueryData* Commander::getOcclusionQueryData(int i) const {
    return m_imp ? m_imp->queryData(i) : nullptr;
}

Commander::OcclusionQueryResultData* Commander::getOcclusionQueryResultData(int i) const {
    return m_imp ? m_imp->resultData(i) : nullptr;
}

LibraryDefs::LineType Commander::getLine2D(Vector2& a, Vector2& b, Vector4& colour) const {
    // Without an implementation the output arguments keep whatever the caller had in them, so the
    // returned type has to be checked before they are read.
    if (!m_imp)
        return LibraryDefs::LINE_NONE;
    return m_imp->line2D(a, b, colour);
}

LibraryDefs::LineType Commander::getLine3D(Vector3& a, Vector3& b, Vector4& colour) const {
    if (!m_imp)
        return LibraryDefs::LINE_NONE;
    return m_imp->line3D(a, b, colour);
}

const char* Commander::getTextMessage() const { return nullptr; }

void* Commander::ObjectData::getUserPointer() const { return m_userPointer; }
bool Commander::ObjectData::isOccluder() const { return (m_flags & kOccluderBit) != 0; }
unsigned int Commander::ObjectData::getTileMask() const { return m_flags & kTileMaskBits; }

void* Commander::OcclusionQueryData::getQueryObject() const { return m_queryObject; }
unsigned int Commander::OcclusionQueryData::getTriangleCount() const { return m_triangleCount; }
unsigned int Commander::OcclusionQueryData::getVertexCount() const { return m_vertexCount; }
const Vector3* Commander::OcclusionQueryData::getVertices() const { return m_vertices; }
const Vector3i* Commander::OcclusionQueryData::getTriangles() const { return m_triangles; }

void* Commander::OcclusionQueryResultData::getQueryObject() const { return m_queryObject; }
bool Commander::OcclusionQueryResultData::getWaitForResult() const {
    return (m_value & Kavro::ImpCommander::kWaitFlag) != 0;
}
// Replaces only the bits under kResultBits and keeps the others. A result wider than the mask
// loses its upper bits, and -1 sets every masked bit, which reads the same as kNoResult.
void Commander::OcclusionQueryResultData::setResult(long long result) {
    m_value = (m_value & ~kResultBits) | (u64(result) & kResultBits);
}

} // namespace Kavro::QZ

namespace Kavro {

// Gives a commander whose implementation is missing a new one, built without graphics services.
// The old pointer is overwritten, not freed, so call this only while it is null, as
// runCommanderExchange does. A null return sends that caller to its draining commander.
ImpCommander* CommanderAccess::rebuild(QZ::Commander* commander) {
    commander->m_imp = newObject<ImpCommander>(QZ::kImpCommanderTag, nullptr);
    if (commander->m_imp)
        commander->m_imp->setOwner(commander);
    return commander->m_imp;
}

} // namespace Kavro
