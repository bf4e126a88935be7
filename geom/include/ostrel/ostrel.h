// Everything a program needs of the geometry library.
#pragma once

#include <ostrel/bad_alloc.h>
#include <ostrel/database.h>
#include <ostrel/format.h>
#include <ostrel/vector.h>
#include <ostrel/version.h>
