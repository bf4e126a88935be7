// The JSON texts of a .g file: object params, member matrices, and the colour text.
#pragma once

#include "affine.h"
#include "scene.h"

#include <ostrel/checks.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <string_view>

namespace OSTREL::detail {

// Parses a JSON text of the file strictly: a syntax error, a duplicate key, a number that is no
// finite double or nesting deeper than a few levels is a fault. Throws LoadError
// "<subject>: <field> ...".
nlohmann::json parseFileJson(std::string_view text, const std::string& subject, const char* field);

// Checks params against object.kind() and fills the matching shape of object. params is null
// when the file holds NULL. Sets object.params to the canonical text. Throws LoadError
// "object 'hub': cylinder radius must be > 0, got -2".
void decodeParams(Object& object, const nlohmann::json& params);

// A member matrix: 16 finite numbers, row-major, last row exactly 0 0 0 1, not singular.
// Throws LoadError "<subject>: matrix ...".
Affine decodeMatrix(const nlohmann::json& matrix, const std::string& subject);

// The colour text, read as the format's public check reads it.
using ::OSTREL::parseColor;

} // namespace OSTREL::detail
