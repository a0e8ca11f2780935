// The one header a host includes to use Kavro.
#pragma once

#include "kavroDefs.hpp"
#include "kavroLibraryDefs.hpp"
#include "kavroLibrary.hpp"
