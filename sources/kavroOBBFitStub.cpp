// Placeholder until the point-set box fit lands: leaves the box as it was given.
#include "kavroOBBFit.hpp"

namespace Kavro {

void fitOBB(Matrix3x4&, const Vector3*, int) {}

} // namespace Kavro
