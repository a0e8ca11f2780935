// Fitting an oriented box around a point set, on the calling host thread.
#pragma once

#include "kavroMatrix3x4.hpp"

namespace Kavro {

// out = the oriented box around the count (at least 1) points, in the form of a model
// box; its working memory is private to the call.
void fitOBB(Matrix3x4& out, const Vector3* points, int count);

} // namespace Kavro
