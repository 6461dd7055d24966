// The FOSSIL driver tests' name for the scripted FOSSIL driver.
#pragma once

#include "tests/support/fossil_fake.h"

using FakeFossil = ScriptedFossil;
