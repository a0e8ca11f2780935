// Library::init, Library::exit and Library::initThreads (placeholder until the API worker lands).
#include "kavroLibrary.hpp"

namespace Kavro::QZ {

void Library::init(LibraryDefs::MatrixFormat, LibraryDefs::SystemServices*) {}
void Library::exit() {}
void Library::initThreads(void*, int, int*, int) {}

} // namespace Kavro::QZ
