// One space of the host's world: it holds objects and cameras and may carry the space's
// precomputed visibility data.
#pragma once

#include "kavroReferenceCount.hpp"

namespace Kavro {
class Tome;
}

namespace Kavro::QZ {

class KAVRO_API Cell final : public ReferenceCount {
public:
    static Cell* create();
    // Binds the cell's precomputed visibility data (null: none) and returns once it is
    // bound. The data must stay valid while it is bound.
    void setTome(const Tome* tome);

private:
    friend struct Kavro::HandleAccess;

    Cell() = default;
    ~Cell() override;
    void destroy() override;
};

} // namespace Kavro::QZ
