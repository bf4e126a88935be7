// Renders one case with ostrel-render and compares the picture with its committed reference.
//
// usage: reference_image_test RENDER_TOOL REFERENCE.png DATABASE OBJECT OUT_DIR [RENDER_OPTION...]
//
// A reference whose PNG comment reads "picture X,Y" is a window screenshot: the render is compared
// with the part of it at (X, Y). Channels within 2 of each other count as equal (a last-bit
// change of a shading factor). A pixel that differs more is tolerated only on an edge of the
// reference (a 4-neighbour of another colour, or the picture's border), where a silhouette may move
// by one ray, and only scattered: at most 0.05 % of the pixels (and at least 8) and at most 3 in
// any one row or column, so that a dotted edge row or a shifted picture fails. On a failure the
// render and a diff image (differing pixels red over the dimmed reference) are kept in OUT_DIR.
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QProcess>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

namespace {

const int channelTolerance = 2;
const int perLineLimit = 3;

bool close(QRgb a, QRgb b) {
    return std::abs(qRed(a) - qRed(b)) <= channelTolerance &&
           std::abs(qGreen(a) - qGreen(b)) <= channelTolerance &&
           std::abs(qBlue(a) - qBlue(b)) <= channelTolerance;
}

bool onEdge(const QImage& image, int x, int y) {
    if (x == 0 || y == 0 || x == image.width() - 1 || y == image.height() - 1)
        return true;
    const QRgb here = image.pixel(x, y);
    return !close(image.pixel(x - 1, y), here) || !close(image.pixel(x + 1, y), here) ||
           !close(image.pixel(x, y - 1), here) || !close(image.pixel(x, y + 1), here);
}

// The part of a screenshot that holds the picture, or the reference itself.
bool pictureOf(const QImage& reference, const QSize& size, QImage& picture, QString& why) {
    const QString comment = reference.text("comment").trimmed();
    if (!comment.startsWith("picture ")) {
        picture = reference;
        return true;
    }
    const QStringList at = comment.mid(8).split(',');
    bool okX = false, okY = false;
    const int x = at.value(0).toInt(&okX), y = at.value(1).toInt(&okY);
    const QRect rect(QPoint(x, y), size);
    if (at.size() != 2 || !okX || !okY || !reference.rect().contains(rect)) {
        why = QString("comment '%1' names no %2 x %3 part of the %4 x %5 screenshot")
                  .arg(comment)
                  .arg(size.width())
                  .arg(size.height())
                  .arg(reference.width())
                  .arg(reference.height());
        return false;
    }
    picture = reference.copy(rect);
    return true;
}

int fail(const char* what, const QString& detail) {
    std::fprintf(stderr, "FAIL: %s: %s\n", what, qPrintable(detail));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 6) {
        std::fprintf(stderr,
                     "usage: %s RENDER_TOOL REFERENCE.png DATABASE OBJECT OUT_DIR "
                     "[RENDER_OPTION...]\n",
                     argv[0]);
        return 2;
    }
    const QString tool = args[1], referencePath = args[2], database = args[3], object = args[4];
    const QDir out(args[5]);
    QDir().mkpath(out.path());
    const QString stem = QFileInfo(referencePath).completeBaseName();
    const QString actualPath = out.filePath(stem + "-actual.png");
    const QString diffPath = out.filePath(stem + "-diff.png");
    QFile::remove(diffPath);

    QStringList renderArgs{database, object, "-o", actualPath, "--quiet", "--threads", "2"};
    renderArgs += args.mid(6);
    QProcess render;
    render.setProcessChannelMode(QProcess::ForwardedChannels);
    render.start(tool, renderArgs);
    if (!render.waitForFinished(120000) || render.exitStatus() != QProcess::NormalExit ||
        render.exitCode() != 0)
        return fail("ostrel-render", QString("%1 %2 did not succeed (exit %3)")
                                         .arg(tool, renderArgs.join(' '))
                                         .arg(render.exitCode()));

    const QImage actual = QImage(actualPath).convertToFormat(QImage::Format_RGB32);
    QImage reference(referencePath);
    if (actual.isNull())
        return fail("render", actualPath + " does not read as an image");
    if (reference.isNull())
        return fail("reference", referencePath + " does not read as an image");
    QString why;
    QImage expected;
    if (!pictureOf(reference, actual.size(), expected, why))
        return fail("reference", referencePath + ": " + why);
    expected = expected.convertToFormat(QImage::Format_RGB32);
    if (expected.size() != actual.size())
        return fail("size", QString("%1 is %2 x %3, the render %4 x %5")
                                .arg(referencePath)
                                .arg(expected.width())
                                .arg(expected.height())
                                .arg(actual.width())
                                .arg(actual.height()));

    int inside = 0, edge = 0;
    std::map<int, int> perRow, perColumn;
    QImage diff(expected.size(), QImage::Format_RGB32);
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb e = expected.pixel(x, y);
            if (close(e, actual.pixel(x, y))) {
                diff.setPixel(x, y, qRgb(qGray(e) / 3, qGray(e) / 3, qGray(e) / 3));
                continue;
            }
            diff.setPixel(x, y, qRgb(255, 0, 0));
            if (onEdge(expected, x, y)) {
                ++edge;
                ++perRow[y];
                ++perColumn[x];
            } else {
                ++inside;
            }
        }
    }
    auto worst = [](const std::map<int, int>& counts) {
        std::pair<int, int> w{-1, 0};
        for (const auto& c : counts)
            if (c.second > w.second)
                w = c;
        return w;
    };
    const auto row = worst(perRow), column = worst(perColumn);
    const int edgeLimit = std::max(8, expected.width() * expected.height() / 2000);

    QStringList faults;
    if (inside > 0)
        faults << QString("%1 pixels inside faces differ").arg(inside);
    if (edge > edgeLimit)
        faults << QString("%1 edge pixels differ, more than %2").arg(edge).arg(edgeLimit);
    if (row.second > perLineLimit)
        faults << QString("%1 edge pixels of row %2 differ").arg(row.second).arg(row.first);
    if (column.second > perLineLimit)
        faults
            << QString("%1 edge pixels of column %2 differ").arg(column.second).arg(column.first);
    if (!faults.isEmpty()) {
        diff.save(diffPath);
        return fail(qPrintable(stem),
                    faults.join("; ") + QString("\n  reference %1\n  render    %2"
                                                "\n  diff      %3")
                                            .arg(referencePath, actualPath, diffPath));
    }
    QFile::remove(actualPath);
    std::printf("PASS: %s, %d edge pixels differ (at most %d allowed)\n", qPrintable(stem), edge,
                edgeLimit);
    return 0;
}
