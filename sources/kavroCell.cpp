// Cell handles: one heap block for the public Cell and its ImpCell.
#include "kavroCell.hpp"

#include "kavroCommandRecord.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroImpCell.hpp"
#include "kavroMemory.hpp"

namespace Kavro::QZ {

Cell* Cell::create() {
    System::MutexGuard guard(libraryLock());
    if (!commandPathOpen())
        return nullptr;
    void* block = allocate(kCellImpOffset + sizeof(ImpCell), kHandleBlockTag);
    if (!block)
        return nullptr;
    // The public part is built at once; the worker builds the ImpCell.
    Cell* cell = new (block) Cell();
    CommandRecord(kCommandCreateCell).pointer(block);
    return cell;
}

Cell::~Cell() = default;

void Cell::destroy() {
    impCellOf(this)->~ImpCell();
    this->~Cell();
    deallocate(this);
}

void Cell::setTome(const Tome* tome) {
    System::MutexGuard guard(libraryLock());
    CommandRecord(kCommandSetTome).pointer(impCellOf(this)).pointer(tome);
    finishAPICommands();
}

} // namespace Kavro::QZ
