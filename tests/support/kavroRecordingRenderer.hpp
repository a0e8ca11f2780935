// A debug renderer that records every drawing call, for tests of the queries' drawings.
#pragma once

#include "kavroDebugRenderer.hpp"

#include <vector>

namespace Kavro::Test {

// One call as the renderer sees it.
struct Drawing {
    char kind;  // 'l' line, 'p' point, 'b' box, 'q' quad
    std::vector<Runtime::Vector3> points;
    Runtime::Vector4 colour;
};

class RecordingRenderer : public Runtime::DebugRenderer {
public:
    using Vector3 = Runtime::Vector3;
    using Vector4 = Runtime::Vector4;
    void line(const Vector3& a, const Vector3& b, const Vector4& c) override { drawings.push_back({'l', {a, b}, c}); }
    void point(const Vector3& p, const Vector4& c) override { drawings.push_back({'p', {p}, c}); }
    void box(const Vector3& a, const Vector3& b, const Vector4& c) override { drawings.push_back({'b', {a, b}, c}); }
    void quad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d, const Vector4& colour) override {
        drawings.push_back({'q', {a, b, c, d}, colour});
    }
    std::vector<Drawing> drawings;
};

} // namespace Kavro::Test
