// The picture file formats ostrel-render writes, and writing the picture.
#pragma once

#include <QByteArray>
#include <QImage>

#include <string>

namespace RenderTool {

enum class PictureFormat { Png, Jpeg, Bmp, Ppm };

// The format named by --format ("png", "jpeg" or "jpg", "bmp", "ppm", in any case); false for
// another name.
bool formatFromName(const std::string& name, PictureFormat& format);

// The format a file name asks for by its extension. A name without an extension, and "-",
// ask for PNG. Returns false, and sets `extension`, for an extension of another format.
bool formatFromFileName(const std::string& fileName, PictureFormat& format, std::string& extension);

// The name of the format as --format accepts it.
const char* formatName(PictureFormat format);

// The picture encoded in the format; an empty array when the encoder fails.
QByteArray encodePicture(const QImage& picture, PictureFormat format);

// Writes the bytes to standard output for "-", otherwise to the file (replaced as a whole: a
// failed write leaves no partial file behind). Returns false, with the reason in `error`.
bool writeOutput(const QByteArray& bytes, const std::string& fileName, std::string& error);

} // namespace RenderTool
