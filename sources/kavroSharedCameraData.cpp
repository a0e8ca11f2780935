// Until the traversal thread exists there is nothing that all cameras share.
#include "kavroSharedCameraData.hpp"

namespace Kavro {

bool startSharedCameraData() { return true; }

void endSharedCameraData() {}

} // namespace Kavro
