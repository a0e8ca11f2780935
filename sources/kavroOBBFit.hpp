// Fitting an oriented box of small surface area around a point set, for OBBModel::create
// from points. Runs on the calling host thread with working memory of its own.
#pragma once

#include "kavroMatrixMath.hpp"

namespace Kavro {

// out = the box of points[0..count) in the frame whose axes are the columns of rotation:
// columns 0 to 2 the axes scaled by the half-extents, column 3 the centre. Half-extents
// below max(1e-5 x the largest, 1e-5) are raised to it.
void boxFromRotation(Matrix3x4& out, const Matrix3x3& rotation, const Vector3* points, int count);

// out = the box of points[0..count) (count >= 1) in the frame of smallest surface area
// that a coarse-to-fine search over rotations finds. The caller's points are not changed.
void fitOBB(Matrix3x4& out, const Vector3* points, int count);

// The search of fitOBB over a working copy of the points: the winning frame, identity when
// no rotation gives a finite area. When count >= 6 it moves the points that set a
// rotation's extremes to the front of work, so that later rotations give up sooner.
Matrix3x3 searchOBBRotation(Vector3* work, int count);

} // namespace Kavro
