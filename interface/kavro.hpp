// The one header a host includes to use Kavro.
#pragma once

#include "kavroDefs.hpp"
#include "kavroVector.hpp"
#include "kavroMatrix.hpp"
#include "kavroFrustum.hpp"
#include "kavroLibraryDefs.hpp"
#include "kavroLibrary.hpp"
