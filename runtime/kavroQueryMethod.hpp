// The visibility methods a query combines: the PVS row at the viewer, portal culling over
// the coverage buffer, ray casting (portals take precedence over rays).
#pragma once

#include "kavroDefs.hpp"

namespace Kavro::Runtime {

enum QueryMethod : u32 {
    METHOD_PVS = 1,
    METHOD_PORTALS = 2,
    METHOD_RAYCAST = 4,
};

} // namespace Kavro::Runtime
