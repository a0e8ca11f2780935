// The end-to-end test host: a Commander that plays the GPU with the software rasteriser.
// It draws reported occluders into the depth buffer, rasterises each query's triangles
// against that buffer in stream order, answers result requests by a policy, and at the
// frame's end renders every box into a fresh ID buffer as the ground truth.
#pragma once

#include "kavroCommander.hpp"
#include "kavroRasterHarness.hpp"

#include <algorithm>
#include <vector>

namespace Kavro {

class RasterCommander final : public QZ::Commander {
public:
    // The boxes are the scene's, their addresses the objects' user pointers.
    RasterCommander(HarnessGraphicsServices& services, const std::vector<HarnessBox>& boxes,
                    QZ::LibraryDefs::MatrixFormat format, AnswerPolicy policy = AnswerPolicy::AtOnce, int polls = 3)
        : Commander(&services), m_services(services), m_boxes(boxes), m_format(format), m_policy(policy),
          m_polls(polls), m_reported(boxes.size()), m_truth(boxes.size()) {}

    void command(Command code) override {
        m_codes.push_back(int(code));
        switch (code) {
        case FRAME_BEGIN:
            m_depth.clear();
            std::fill(m_reported.begin(), m_reported.end(), 0);
            m_unknownReports = 0;
            m_queries = 0;
            break;
        case VIEWER: {
            Matrix4x4 projection, cellToCamera;
            getViewer()->getProjectionMatrix(projection, Viewer::DEPTH_MINUS_ONE_TO_ONE);
            getViewer()->getCellToCameraMatrix(cellToCamera);
            m_clip = multiply(rowsOf(projection, m_format), rowsOf(cellToCamera, m_format));
            m_depth.setClipMatrix(m_clip);
            break;
        }
        case VISIBLE_OBJECTS:
            for (int i = 0; i < getDataCount(); ++i) {
                const ObjectData* o = getObjectData(i);
                const int index = boxIndexOf(m_boxes, o->getUserPointer());
                if (index < 0) {
                    ++m_unknownReports;
                    continue;
                }
                ++m_reported[size_t(index)];
                if (o->isOccluder())
                    drawBox(m_depth, m_boxes[size_t(index)], {true, 0});
            }
            break;
        case ISSUE_QUERIES:
            for (int i = 0; i < getDataCount(); ++i) {
                const OcclusionQueryData* q = getOcclusionQueryData(i);
                if (HarnessQuery* query = m_services.query(q->getQueryObject())) {
                    query->pixels = m_depth.drawTriangles(q->getVertices(), q->getTriangles(), q->getTriangleCount(),
                                                          {false, 0});
                    query->polls = 0;
                }
                ++m_queries;
            }
            break;
        case QUERY_RESULTS:
            for (int i = 0; i < getDataCount(); ++i) {
                OcclusionQueryResultData* r = getOcclusionQueryResultData(i);
                HarnessQuery* query = m_services.query(r->getQueryObject());
                if (query && answersNow(m_policy, m_polls, *query, r->getWaitForResult()))
                    r->setResult((long long)query->pixels);
            }
            break;
        case FRAME_END: {
            SoftwareRasteriser truth;
            truth.setClipMatrix(m_clip);
            m_truth = trulyVisible(truth, m_boxes);
            break;
        }
        default:
            break;
        }
    }

    // The boxes truly visible in the last frame that it did not report.
    std::vector<int> falseNegatives() const {
        std::vector<int> missed;
        for (size_t i = 0; i < m_boxes.size(); ++i)
            if (m_truth[i] && !m_reported[i])
                missed.push_back(int(i));
        return missed;
    }

    const std::vector<int>& codes() const { return m_codes; }
    void clearCodes() { m_codes.clear(); }
    // Per box: how often the last frame reported it.
    const std::vector<int>& reported() const { return m_reported; }
    const std::vector<uint8_t>& trulyVisibleLastFrame() const { return m_truth; }
    int unknownReports() const { return m_unknownReports; }
    int queriesLastFrame() const { return m_queries; }

private:
    HarnessGraphicsServices& m_services;
    const std::vector<HarnessBox>& m_boxes;
    QZ::LibraryDefs::MatrixFormat m_format;
    AnswerPolicy m_policy;
    int m_polls;
    SoftwareRasteriser m_depth;
    SoftwareRasteriser::ClipMatrix m_clip{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<int> m_codes;
    std::vector<int> m_reported;
    std::vector<uint8_t> m_truth;
    int m_unknownReports = 0;
    int m_queries = 0;
};

} // namespace Kavro
