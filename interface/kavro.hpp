// The one header a host includes to use Kavro.
#pragma once

#include "kavroDefs.hpp"
#include "kavroVector.hpp"
#include "kavroMatrix.hpp"
#include "kavroFrustum.hpp"
#include "kavroLibraryDefs.hpp"
#include "kavroLibrary.hpp"
#include "kavroTile.hpp"
#include "kavroReferenceCount.hpp"
#include "kavroModel.hpp"
#include "kavroCell.hpp"
#include "kavroObject.hpp"
#include "kavroCamera.hpp"
#include "kavroCommander.hpp"
