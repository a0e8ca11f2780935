#include "kavroRandom.hpp"

namespace Kavro {

constinit Random g_random;

} // namespace Kavro
