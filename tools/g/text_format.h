// How numbers, points, boxes, colours and member matrices are printed.
#pragma once

#include <ostrel/vector.h>

#include <string>

namespace ostrelg {

// Up to 6 significant digits, no trailing zeros, "-0" printed as "0", "inf" and "-inf".
std::string formatNumber(double value);
// "(x, y, z)".
std::string formatPoint(const OSTREL::Vector3D& p);
// "(x, y, z) .. (x, y, z)", or "empty" when the box holds nothing.
std::string formatBox(const OSTREL::Vector3D& minima, const OSTREL::Vector3D& maxima);
// "#rrggbb", lower case.
std::string formatColor(const unsigned char rgb[3]);

// A row-major 4 x 4 parent-from-child matrix in short form, read as a product applied right to
// left: "translate(1,2,3)", "scale(2,1,1)", "rotate(90,0,0,1)" (degrees about an axis),
// combinations such as "translate(0,0,5) rotate(30,1,0,0) scale(1,2,1)", "identity", or, for
// any other matrix, "matrix(a,b,c,d, e,f,g,h, i,j,k,l)" with the first three rows.
std::string matrixShortForm(const double m[16]);

} // namespace ostrelg
