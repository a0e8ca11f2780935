// Scenes for end-to-end tests, built through the public interface: one cell, one object
// per box (its model the box itself, its object matrix the identity, its user pointer the
// box), and generators for an occluded city, an open field and a wall before a crowd.
#pragma once

#include "kavro.hpp"
#include "kavroRasterHarness.hpp"

#include <cmath>
#include <cstdint>
#include <vector>

namespace Kavro {

class HarnessScene {
public:
    // The boxes must outlive the scene: their addresses are the objects' user pointers.
    explicit HarnessScene(const std::vector<HarnessBox>& boxes, QZ::LibraryDefs::MatrixFormat format)
        : m_boxes(boxes) {
        m_cell = QZ::Cell::create();
        for (const HarnessBox& box : boxes) {
            QZ::OBBModel* model = QZ::OBBModel::create(hostMatrix(box, format));
            QZ::Object* object = QZ::Object::create(model);
            object->setUserPointer(const_cast<HarnessBox*>(&box));
            object->setCell(m_cell);
            m_models.push_back(model);
            m_objects.push_back(object);
        }
    }

    ~HarnessScene() {
        for (QZ::Object* object : m_objects)
            object->release();
        for (QZ::OBBModel* model : m_models)
            model->release();
        m_cell->release();
    }

    HarnessScene(const HarnessScene&) = delete;
    HarnessScene& operator=(const HarnessScene&) = delete;

    QZ::Cell* cell() const { return m_cell; }
    const std::vector<QZ::Object*>& objects() const { return m_objects; }

    // The index of the box behind a reported user pointer; -1 for any other pointer.
    int indexOf(const void* userPointer) const { return boxIndexOf(m_boxes, userPointer); }

    // The box form the library reads: axes scaled by the half-extents in columns 0 to 2,
    // the centre in column 3, laid out as the host's matrices are.
    static Matrix4x4 hostMatrix(const HarnessBox& box, QZ::LibraryDefs::MatrixFormat format) {
        const Vector3 columns[4] = {box.axis[0], box.axis[1], box.axis[2], box.centre};
        Matrix4x4 m;
        for (int c = 0; c < 4; ++c) {
            const float column[4] = {columns[c].x, columns[c].y, columns[c].z, c == 3 ? 1.0f : 0.0f};
            for (int r = 0; r < 4; ++r)
                m.m[format == QZ::LibraryDefs::ROW_MAJOR ? r * 4 + c : c * 4 + r] = column[r];
        }
        return m;
    }

private:
    const std::vector<HarnessBox>& m_boxes;
    QZ::Cell* m_cell = nullptr;
    std::vector<QZ::OBBModel*> m_models;
    std::vector<QZ::Object*> m_objects;
};

// A generator whose sequence depends on its seed alone.
class HarnessRandom {
public:
    explicit HarnessRandom(uint32_t seed) : m_state(uint64_t(seed) * 0x9E3779B97F4A7C15ull + 1) {}
    float uniform(float low, float high) {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        return low + (high - low) * float(uint32_t(m_state >> 40)) / float(1u << 24);
    }

private:
    uint64_t m_state;
};

// Blocks of tall buildings on a grid of streets 10 wide, small boxes on the streets: from
// street level most of it is hidden. Ground at y = 0; x and z from 0 to side * 40.
inline std::vector<HarnessBox> harnessCity(int side, uint32_t seed) {
    HarnessRandom random(seed);
    std::vector<HarnessBox> boxes;
    for (int bx = 0; bx < side; ++bx)
        for (int bz = 0; bz < side; ++bz) {
            const float x0 = float(bx) * 40.0f + 10.0f, z0 = float(bz) * 40.0f + 10.0f;
            for (int k = 0; k < 4; ++k) {
                const float h = random.uniform(8.0f, 40.0f);
                boxes.push_back(axisAlignedBox(Vector3(x0 + 7.5f + float(k % 2) * 15.0f, h * 0.5f,
                                                       z0 + 7.5f + float(k / 2) * 15.0f),
                                               Vector3(7.0f, h * 0.5f, 7.0f)));
            }
            for (int k = 0; k < 6; ++k)
                boxes.push_back(axisAlignedBox(
                    Vector3(x0 + random.uniform(0.0f, 30.0f), 0.5f, z0 - random.uniform(2.0f, 8.0f)),
                    Vector3(random.uniform(0.2f, 1.0f), 0.5f, random.uniform(0.2f, 1.0f))));
        }
    return boxes;
}

// Small scattered boxes on open ground: little is hidden.
inline std::vector<HarnessBox> harnessField(int count, float extent, uint32_t seed) {
    HarnessRandom random(seed);
    std::vector<HarnessBox> boxes;
    for (int i = 0; i < count; ++i) {
        const float yaw = random.uniform(0.0f, 3.1415927f);
        const float hx = random.uniform(0.3f, 2.0f), hy = random.uniform(0.3f, 3.0f), hz = random.uniform(0.3f, 2.0f);
        const float c = std::cos(yaw), s = std::sin(yaw);
        boxes.push_back({Vector3(random.uniform(0.0f, extent), hy, random.uniform(0.0f, extent)),
                         {Vector3(c * hx, 0, -s * hx), Vector3(0, hy, 0), Vector3(s * hz, 0, c * hz)}});
    }
    return boxes;
}

// A wall across z = 10 (x from -20 to 20, 10 high) and rows of unit boxes behind it
// (z from 15 on); the first box is the wall.
inline std::vector<HarnessBox> harnessWallAndCrowd(int crowd) {
    std::vector<HarnessBox> boxes{axisAlignedBox(Vector3(0, 5, 10), Vector3(20, 5, 0.5f))};
    for (int i = 0; i < crowd; ++i)
        boxes.push_back(axisAlignedBox(Vector3(float(i % 20) * 2.0f - 19.0f, 1.0f, 15.0f + float(i / 20) * 2.0f),
                                       Vector3(0.5f, 0.5f, 0.5f)));
    return boxes;
}

} // namespace Kavro
