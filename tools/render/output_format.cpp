/*
 * Turns format names and file extensions into a PictureFormat, encodes an image into bytes and
 * delivers those bytes. A file name is reduced to its extension and looked up like a --format
 * value, so both accept the same spellings. The strings of formatName serve messages and also pick
 * Qt's encoder. Encoding and writing are separate steps, so a caller holds the complete bytes
 * before the destination is opened.
 */
#include "output_format.h"

#include "file_error.h"
#include "output_file.h"

#include <QBuffer>
#include <QImageWriter>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace RenderTool {

namespace {

std::string lowerCase(std::string text) {
    // The parameter is unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

bool formatFromName(const std::string& name, PictureFormat& format) {
    const std::string lower = lowerCase(name);
    if (lower == "png")
        format = PictureFormat::Png;
    else if (lower == "jpeg" || lower == "jpg")
        format = PictureFormat::Jpeg;
    else if (lower == "bmp")
        format = PictureFormat::Bmp;
    else if (lower == "ppm")
        format = PictureFormat::Ppm;
    else
        return false;
    return true;
}

bool formatFromFileName(const std::string& fileName, PictureFormat& format,
                        std::string& extension) {
    // The directories are cut off first, so a dot in them is not taken for an extension:
    // "out.d/picture" has the base "picture" and becomes PNG.
    const std::size_t slash = fileName.rfind('/');
    const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
    const std::size_t dot = base.rfind('.');
    // "-", "picture" and ".hidden" carry no extension.
    if (dot == std::string::npos || dot == 0) {
        format = PictureFormat::Png;
        return true;
    }
    // Only the text after the last dot counts: "a.b.JPG" gives "JPG" and so JPEG. "picture." gives
    // an empty extension, which matches no format.
    extension = base.substr(dot + 1);
    return formatFromName(extension, format);
}

const char* formatName(PictureFormat format) {
    switch (format) {
    case PictureFormat::Png:
        return "png";
    case PictureFormat::Jpeg:
        return "jpeg";
    case PictureFormat::Bmp:
        return "bmp";
    case PictureFormat::Ppm:
        return "ppm";
    }
    // Reached only by a value that is none of the enumerators.
    return "png";
}

QByteArray encodePicture(const QImage& picture, PictureFormat format) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, formatName(format));
    // The renderer's pictures are opaque: JPEG, BMP and PPM take plain RGB.
    const QImage rgb =
        format == PictureFormat::Png ? picture : picture.convertToFormat(QImage::Format_RGB888);
    if (format == PictureFormat::Jpeg)
        writer.setQuality(95);
    // The null test covers a null picture as well as a failed conversion.
    if (rgb.isNull() || !writer.write(rgb))
        return QByteArray();
    return bytes;
}

bool writeOutput(const QByteArray& bytes, const std::string& fileName, std::string& error) {
    if (fileName == "-") {
        const char* data = bytes.constData();
        qint64 left = bytes.size();
        while (left > 0) {
            // write may take fewer bytes than offered, so the loop goes on with the rest: if 4096
            // of 10000 are taken, 5904 are left.
            const ssize_t n = ::write(STDOUT_FILENO, data, static_cast<std::size_t>(left));
            if (n < 0) {
                // A signal came before any byte was written, so the same call is repeated.
                if (errno == EINTR)
                    continue;
                error = std::string("cannot write the picture to standard output: ") +
                        std::strerror(errno);
                return false;
            }
            data += n;
            left -= n;
        }
        return true;
    }
    // The tools' one write path: the name's bytes as given, a link followed to its file, the old
    // picture kept whole when anything fails; a pipe such as /dev/stdout is written straight
    // through.
    try {
        ostrelfiles::writeOutputFile(fileName, bytes.constData(),
                                     static_cast<std::size_t>(bytes.size()));
    } catch (const ostrelfiles::FileError& e) {
        error = e.what();
        return false;
    }
    return true;
}

} // namespace RenderTool
