// libFuzzer entry: every input goes through the Tome loader, the structure check and the
// accessors a validated block allows.
#include "kavroTomeFuzzBody.hpp"

extern "C" int LLVMFuzzerTestOneInput(const Kavro::u8* data, size_t size) {
    Kavro::Test::exerciseTomeInput(data, size);
    return 0;
}
