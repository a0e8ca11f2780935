// A debug renderer that records every call the queries make, as the renderer sees it, and
// hands out a Tome block for the portal path drawing when given one.
#pragma once

#include "kavroDebugRenderer.hpp"

#include <vector>

namespace Kavro::Test {

struct Drawing {
    char kind;  // 'l' line, 'p' point, 'b' box, 'q' quad
    std::vector<Runtime::Vector3> points;
    Runtime::Vector4 colour;
};

class RecordingRenderer : public Runtime::DebugRenderer {
public:
    using Vector3 = Runtime::Vector3;
    using Vector4 = Runtime::Vector4;

    explicit RecordingRenderer(const Tome* tome = nullptr) : m_tome(tome) {}

    void line(const Vector3& a, const Vector3& b, const Vector4& c) override { drawings.push_back({'l', {a, b}, c}); }
    void point(const Vector3& p, const Vector4& c) override { drawings.push_back({'p', {p}, c}); }
    void box(const Vector3& a, const Vector3& b, const Vector4& c) override { drawings.push_back({'b', {a, b}, c}); }
    void quad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, const Vector4& colour) override {
        drawings.push_back({'q', {a, b, c, d}, colour});
    }
    const Tome* getTome() override {
        ++tomeRequests;
        return m_tome;
    }

    std::vector<Drawing> drawings;
    u32 tomeRequests = 0;

private:
    const Tome* m_tome;
};

} // namespace Kavro::Test
