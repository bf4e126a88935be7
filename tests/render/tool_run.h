// Running ostrel-render from a test, and measuring what it drew.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <functional>

namespace RenderTest {

inline const QString tool = QStringLiteral(OSTREL_RENDER_TOOL);

struct Run {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// Runs the tool (in `workingDirectory` when one is given) and waits up to two minutes.
inline Run runTool(const QStringList& arguments, const QString& workingDirectory = QString()) {
    QProcess process;
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(tool, arguments);
    Run run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        run.err = "timed out";
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = process.readAllStandardOutput();
    run.err = process.readAllStandardError();
    return run;
}

// Where the pixels that pass a test lie: their bounding box, count and centroid.
struct Extent {
    int minX = 0, maxX = -1, minY = 0, maxY = -1;
    long count = 0;
    double centreX = 0, centreY = 0;

    bool empty() const { return count == 0; }
    int width() const { return maxX - minX + 1; }
    int height() const { return maxY - minY + 1; }
};

inline Extent extentOf(const QImage& image, const std::function<bool(QRgb)>& passes) {
    Extent e;
    e.minX = image.width();
    e.minY = image.height();
    double sumX = 0, sumY = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (passes(image.pixel(x, y))) {
                e.minX = std::min(e.minX, x);
                e.maxX = std::max(e.maxX, x);
                e.minY = std::min(e.minY, y);
                e.maxY = std::max(e.maxY, y);
                sumX += x;
                sumY += y;
                ++e.count;
            }
    if (e.count > 0) {
        e.centreX = sumX / e.count;
        e.centreY = sumY / e.count;
    }
    return e;
}

inline bool lit(QRgb p) {
    return (p & 0xffffffu) != 0;
}

} // namespace RenderTest
