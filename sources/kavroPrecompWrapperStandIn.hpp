// Stand-in for a cell's binding of precomputed visibility data: nothing is ever bound, so
// every object of the cell is simply not matched. Replaced by the real binding.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

class ImpCell;
class Tome;

class PrecompWrapper {
public:
    explicit PrecompWrapper(ImpCell* owner) : m_owner(owner) {}
    ~PrecompWrapper() { unbind(true); }
    PrecompWrapper(const PrecompWrapper&) = delete;
    PrecompWrapper& operator=(const PrecompWrapper&) = delete;

    int setTome(const Tome*) {
        unbind(true);
        return 0;
    }
    void unbind(bool) {}
    bool hasTome() const { return false; }
    void addObject(i32) {}
    void removeObject(i32) {}
    ImpCell* getOwner() const { return m_owner; }

private:
    ImpCell* m_owner;
};

} // namespace Kavro
