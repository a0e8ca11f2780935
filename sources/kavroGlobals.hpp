// The exit step of the library's load-time globals.
#pragma once

namespace Kavro {

// Frees, while the heap still holds its chunks, every block that a load-time global would
// otherwise free at unload, after Library::exit has returned those chunks to the host.
// A step of Library::exit, just before the memory steps.
void releaseGlobalBlocks();

} // namespace Kavro
