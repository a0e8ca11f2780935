#include "kavroOBBFit.hpp"

#include "kavroMemory.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

namespace Kavro {

namespace {

constexpr f32 kLargestFloat = std::numeric_limits<f32>::max();
constexpr f32 kHalfExtentFloor = 1e-5f;

// Each angle starts over [0, pi/2) in steps of pi/8; each pass narrows the range around
// the best angle so far and shrinks the step.
constexpr f32 kInitialHigh = 1.57079632679489662f;
constexpr f32 kInitialStep = 0.392699081698724155f;
constexpr int kSearchPasses = 10;
constexpr f32 kLowFactor = 0.7792320251464844f;
constexpr f32 kHighFactor = 0.7456409931182861f;
constexpr f32 kStepFactor = 0.5123398303985596f;

// From this many points the extreme points are moved to the front.
constexpr int kReorderCount = 6;
// Minimum x, maximum x, minimum y, maximum y, minimum z, maximum z.
constexpr int kExtremeCount = 6;

// The values one angle takes in a pass: low, low + step, ... while below high.
struct AngleRange {
    f32 low;
    f32 high;
    f32 step;
};

Matrix3x3 identity3x3() {
    Matrix3x3 r;
    r.m[0] = r.m[4] = r.m[8] = 1.0f;
    return r;
}

// The rotation by c about the axis u = (sin b cos a, sin b sin a, cos b):
// cos c I + sin c [u]x + (1 - cos c) u u^T.
Matrix3x3 rotationFromAngles(f32 a, f32 b, f32 c) {
    const f32 sinB = std::sin(b);
    const f32 u[3] = {sinB * std::cos(a), sinB * std::sin(a), std::cos(b)};
    const f32 cross[9] = {0.0f, -u[2], u[1], u[2], 0.0f, -u[0], -u[1], u[0], 0.0f};
    const f32 cosC = std::cos(c);
    const f32 sinC = std::sin(c);
    const f32 oneMinusCosC = 1.0f - cosC;
    Matrix3x3 r;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.m[i * 3 + j] = cosC * (i == j ? 1.0f : 0.0f) + sinC * cross[i * 3 + j] + oneMinusCosC * u[i] * u[j];
    return r;
}

// R^T p: the coordinates of p along the columns of R.
Vector3 measure(const Matrix3x3& r, const Vector3& p) {
    const f32* m = r.m;
    return {m[0] * p.x + m[3] * p.y + m[6] * p.z, m[1] * p.x + m[4] * p.y + m[7] * p.z,
            m[2] * p.x + m[5] * p.y + m[8] * p.z};
}

f32 surfaceArea(const Vector3& min, const Vector3& max) {
    const Vector3 d = max - min;
    return 2.0f * (d.x * d.y + d.y * d.z + d.z * d.x);
}

// The area of the box of work in frame r, scanned in order; gives up, returning the area
// so far, once that area is not below bestArea. When count >= 6, the points that set the
// six extremes are then swapped to the front, in the order of the extremes.
f32 scanRotation(const Matrix3x3& r, Vector3* work, int count, f32 bestArea) {
    Vector3 min(kLargestFloat, kLargestFloat, kLargestFloat);
    Vector3 max(-kLargestFloat, -kLargestFloat, -kLargestFloat);
    // Index of the point that set each extreme. An extreme that no point sets (NaN or
    // infinite coordinates) keeps index 0, so the swaps below stay inside work.
    int extremes[kExtremeCount] = {};
    f32 area = surfaceArea(min, max);
    for (int i = 0; i < count; ++i) {
        const Vector3 q = measure(r, work[i]);
        bool changed = false;
        for (u32 axis = 0; axis < 3; ++axis) {
            if (q[axis] < min[axis]) {
                min[axis] = q[axis];
                extremes[axis * 2] = i;
                changed = true;
            }
            if (q[axis] > max[axis]) {
                max[axis] = q[axis];
                extremes[axis * 2 + 1] = i;
                changed = true;
            }
        }
        if (!changed)
            continue;
        area = surfaceArea(min, max);
        if (!(area < bestArea))
            break;
    }
    if (count >= kReorderCount)
        for (int k = 0; k < kExtremeCount; ++k)
            std::swap(work[k], work[extremes[k]]);
    return area;
}

// A point at infinity or not a number has no place in a box: the fit takes the others.
bool isFinitePoint(const Vector3& p) { return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z); }

// The working copy of the caller's finite points, returned when the fit ends.
class WorkingPoints {
public:
    WorkingPoints(const Vector3* points, int count)
        : m_points(static_cast<Vector3*>(allocate(size_t(count) * sizeof(Vector3), "fitOBB working points"))) {
        if (!m_points)
            return;
        for (int i = 0; i < count; ++i)
            if (isFinitePoint(points[i]))
                m_points[m_count++] = points[i];
    }
    ~WorkingPoints() { deallocate(m_points); }
    WorkingPoints(const WorkingPoints&) = delete;
    WorkingPoints& operator=(const WorkingPoints&) = delete;

    Vector3* points() const { return m_points; }
    int count() const { return m_count; }

private:
    Vector3* m_points;
    int m_count = 0;
};

} // namespace

void boxFromRotation(Matrix3x4& out, const Matrix3x3& rotation, const Vector3* points, int count) {
    Vector3 min(kLargestFloat, kLargestFloat, kLargestFloat);
    Vector3 max(-kLargestFloat, -kLargestFloat, -kLargestFloat);
    for (int i = 0; i < count; ++i) {
        if (!isFinitePoint(points[i]))
            continue;
        const Vector3 q = measure(rotation, points[i]);
        min = componentMin(min, q);
        max = componentMax(max, q);
    }
    // Halved before the sum, which then cannot overflow near the float range; the same
    // value as halving the sum everywhere else.
    const Vector3 centre = max * 0.5f + min * 0.5f;
    Vector3 half = max - centre;

    f32 largest = half.x;
    if (half.y > largest)
        largest = half.y;
    if (half.z > largest)
        largest = half.z;
    f32 floor = kHalfExtentFloor * largest;
    if (floor < kHalfExtentFloor)
        floor = kHalfExtentFloor;
    for (u32 axis = 0; axis < 3; ++axis)
        if (half[axis] < floor)
            half[axis] = floor;

    const f32* r = rotation.m;
    for (u32 row = 0; row < 3; ++row) {
        for (u32 column = 0; column < 3; ++column)
            out(row, column) = r[row * 3 + column] * half[column];
        out(row, 3) = r[row * 3] * centre.x + r[row * 3 + 1] * centre.y + r[row * 3 + 2] * centre.z;
    }
}

Matrix3x3 searchOBBRotation(Vector3* work, int count) {
    Matrix3x3 best = identity3x3();
    f32 bestArea = kLargestFloat;
    f32 bestAngles[3] = {0.0f, 0.0f, 0.0f};
    AngleRange ranges[3];
    for (AngleRange& range : ranges)
        range = {0.0f, kInitialHigh, kInitialStep};

    const AngleRange& ra = ranges[0];
    const AngleRange& rb = ranges[1];
    const AngleRange& rc = ranges[2];
    for (int pass = 0; pass < kSearchPasses; ++pass) {
        for (f32 a = ra.low; a < ra.high; a += ra.step)
            for (f32 b = rb.low; b < rb.high; b += rb.step)
                for (f32 c = rc.low; c < rc.high; c += rc.step) {
                    const Matrix3x3 r = rotationFromAngles(a, b, c);
                    const f32 area = scanRotation(r, work, count, bestArea);
                    if (area < bestArea) {
                        bestArea = area;
                        best = r;
                        bestAngles[0] = a;
                        bestAngles[1] = b;
                        bestAngles[2] = c;
                    }
                }
        for (int k = 0; k < 3; ++k) {
            const f32 step = ranges[k].step;
            ranges[k] = {bestAngles[k] - kLowFactor * step, bestAngles[k] + kHighFactor * step, kStepFactor * step};
        }
    }
    return best;
}

void fitOBB(Matrix3x4& out, const Vector3* points, int count) {
    WorkingPoints work(points, count);
    // Without memory for the copy the box stays axis-aligned, which still holds every point;
    // without a finite point the frame is the identity too.
    const Matrix3x3 rotation =
        work.points() && work.count() > 0 ? searchOBBRotation(work.points(), work.count()) : identity3x3();
    boxFromRotation(out, rotation, points, count);
}

} // namespace Kavro
