// ostrel-render's outputs and guards: picture formats, standard output, several rays per pixel,
// the warning for a black picture, usage errors, the time and memory limits and the file
// managers' thumbnailer entry.
#include "tool_run.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using RenderTest::Extent;
using RenderTest::extentOf;
using RenderTest::lit;
using RenderTest::Run;
using RenderTest::runTool;

namespace {

#if defined(__SANITIZE_ADDRESS__)
// GCC announces the address sanitizer with a macro, Clang through __has_feature. The second test
// is nested because a preprocessor without __has_feature could not parse it within the same
// condition. Each branch defines the constant, so memoryLimit can test it as ordinary code.
const bool sanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
const bool sanitized = true;
#else
const bool sanitized = false;
#endif
#else
const bool sanitized = false;
#endif

const QString showcase = QStringLiteral(OSTREL_EXAMPLE_DIR "/showcase.g");

// The directory macro is a string literal, which the compiler joins with the slash; the name and
// the extension are added at run time.
QString fixture(const char* name) {
    return QStringLiteral(OSTREL_FIXTURE_DIR "/") + name + ".g";
}

// The format Qt reads from the bytes themselves, whatever the file is called.
QByteArray formatOfBytes(const QByteArray& bytes) {
    // The buffer gives the reader no file name to go by, and deciding from content makes it look
    // at the data. Bytes that no image plugin recognises give an empty format, which matches none
    // of the expected ones.
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    return reader.format();
}

// A file that cannot be opened reads as empty, so a missing picture shows up as a failed format
// comparison in the caller.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The mean difference of the channels of two pictures of one size.
double meanDifference(const QImage& a, const QImage& b) {
    // The result is on the 0 to 255 scale of one channel: pictures whose red differs by 3
    // everywhere and whose other channels agree give 3 / 3 = 1.0. Pixels of b are read at the
    // coordinates of a, so b must be at least as large.
    double sum = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) +
                   std::abs(qBlue(p) - qBlue(q));
        }
    return sum / (3.0 * a.width() * a.height());
}

// The thumbnailer entry's keys.
QMap<QString, QString> thumbnailerEntry(QString& group) {
    // group receives the last line that starts with a bracket and is left as it was when there is
    // none. Lines are split at their first equals sign, so a value may contain more of them; lines
    // without one, or with nothing before it, are skipped.
    QMap<QString, QString> keys;
    const QString text = QString::fromUtf8(
        readFile(QStringLiteral(OSTREL_SOURCE_DIR "/packaging/desktop/ostrel-render.thumbnailer")));
    for (const QString& line : text.split('\n')) {
        if (line.startsWith('['))
            group = line;
        const int eq = line.indexOf('=');
        if (eq > 0)
            keys[line.left(eq)] = line.mid(eq + 1);
    }
    return keys;
}

// The entry's command line as a file manager runs it: %s the size, %i the input path, %o the
// output path.
QStringList thumbnailerCommand(const QString& exec, const QString& size, const QString& in,
                               const QString& out) {
    // The codes are replaced after the split, so a path with spaces stays one argument. A code
    // counts only when it is a whole word, and the empty words left by repeated spaces are
    // dropped. Quotes get no special treatment.
    QStringList words = exec.split(' ');
    words.removeAll(QString());
    for (QString& word : words) {
        if (word == "%s")
            word = size;
        else if (word == "%i")
            word = in;
        else if (word == "%o")
            word = out;
    }
    return words;
}

} // namespace

// Each test runs the tool through runTool and judges it by its exit code, its two output streams
// and the files it leaves. Every test that runs it makes a temporary directory of its own, so a
// check that a directory is empty cannot be upset by an earlier test, and the files go away with
// the directory even when a check returns early.
class RenderOutputTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // When this check fails, Qt Test runs none of the test functions, so a missing example is
        // reported once instead of by each of them.
        QVERIFY2(QFile::exists(showcase), qPrintable(showcase + " was not built"));
    }

    // The format follows the extension, or --format; the pixels are those of the PNG (JPEG
    // within its loss).
    void formats_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("format"); // --format, when not empty
        QTest::addColumn<QByteArray>("written");
        QTest::newRow(".jpg") << "p.jpg"
                              << "" << QByteArray("jpeg");
        QTest::newRow(".JPEG") << "p.JPEG"
                               << "" << QByteArray("jpeg");
        QTest::newRow(".bmp") << "p.bmp"
                              << "" << QByteArray("bmp");
        QTest::newRow(".ppm") << "p.ppm"
                              << "" << QByteArray("ppm");
        QTest::newRow("no extension: PNG") << "picture"
                                           << "" << QByteArray("png");
        // The file is called p.png but must hold BMP data, which is why the format is judged by
        // the bytes and not by the name.
        QTest::newRow("--format over the extension") << "p.png"
                                                     << "bmp" << QByteArray("bmp");
        QTest::newRow("--format jpg, odd extension") << "p.out"
                                                     << "jpg" << QByteArray("jpeg");
    }
    void formats() {
        QFETCH(QString, fileName);
        QFETCH(QString, format);
        QFETCH(QByteArray, written);
        QTemporaryDir dir;
        const QStringList base{showcase, "showcase", "--width", "160", "--height", "120", "--fit"};
        // A PNG of the same view, made first, is the yardstick for the other formats. It has a
        // name that no row uses, so the second run cannot overwrite it.
        QCOMPARE(runTool(base + QStringList{"-o", dir.filePath("reference.png")}).exitCode, 0);
        const QImage reference(dir.filePath("reference.png"));
        QStringList arguments = base + QStringList{"-o", dir.filePath(fileName)};
        if (!format.isEmpty())
            arguments << "--format" << format;
        const Run run = runTool(arguments);
        QCOMPARE(run.exitCode, 0);
        const QByteArray bytes = readFile(dir.filePath(fileName));
        QCOMPARE(formatOfBytes(bytes), written);
        // Image equality also takes the pixel format into account, and readers deliver different
        // ones for different file types. Bringing both sides to RGB32 leaves just the colours to
        // compare.
        const QImage picture = QImage::fromData(bytes).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(picture.size(), QSize(160, 120));
        // JPEG does not keep exact pixels, so its average channel error has to stay below 3 of
        // 255; the lossless formats must match exactly.
        if (written == "jpeg")
            QVERIFY2(meanDifference(picture, reference) < 3.0, "the JPEG is far from the PNG");
        else
            QVERIFY2(picture == reference.convertToFormat(QImage::Format_RGB32),
                     "the pixels differ from the PNG's");
    }

    // -o - writes the picture to standard output, and no file called "-".
    void standardOutput_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QByteArray>("written");
        QTest::newRow("PNG by default") << QStringList{} << QByteArray("png");
        QTest::newRow("--format ppm") << QStringList{"--format", "ppm"} << QByteArray("ppm");
    }
    void standardOutput() {
        QFETCH(QStringList, options);
        QFETCH(QByteArray, written);
        QTemporaryDir dir;
        const QStringList base{showcase, "showcase", "--width", "100", "--height", "80"};
        QCOMPARE(runTool(base + QStringList{"-o", dir.filePath("file.png")}).exitCode, 0);
        const Run run = runTool(base + QStringList{"-o", "-"} + options, dir.path());
        QCOMPARE(run.exitCode, 0);
        // Standard error has to stay empty as well, so a successful run to standard output prints
        // no warning or progress there.
        QVERIFY2(run.err.isEmpty(), run.err.constData());
        QCOMPARE(formatOfBytes(run.out), written);
        QVERIFY(QImage::fromData(run.out).convertToFormat(QImage::Format_RGB32) ==
                QImage(dir.filePath("file.png")).convertToFormat(QImage::Format_RGB32));
        // A tool that took the dash for a file name would leave such a file in the directory
        // handed to runTool.
        QVERIFY(!QFile::exists(dir.filePath("-")));
    }

    void usageErrors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        // OUT and DIR/ stand for paths in a temporary directory that does not exist until the test
        // function runs. The message column holds a piece of text that the error line must
        // contain, so that it points at the offending option.
        QTest::newRow("unknown --format")
            << QStringList{"-o", "OUT", "--format", "gif"} << "--format";
        QTest::newRow("unknown extension") << QStringList{"-o", "DIR/x.gif"} << ".gif";
        QTest::newRow("-o - with --print-shading")
            << QStringList{"-o", "-", "--print-shading"} << "--print-shading";
        QTest::newRow("--samples with --print-shading")
            << QStringList{"-o", "OUT", "--samples", "2", "--print-shading"} << "--samples";
        QTest::newRow("--samples with --pixels-per-ray")
            << QStringList{"-o", "OUT", "--samples", "2", "--pixels-per-ray", "2"} << "--samples";
        QTest::newRow("--samples 0") << QStringList{"-o", "OUT", "--samples", "0"} << "--samples";
        QTest::newRow("unknown --view")
            << QStringList{"-o", "OUT", "--view", "sideways"} << "--view";
        QTest::newRow("--view and --direction")
            << QStringList{"-o", "OUT", "--view", "top", "--direction", "0,0,-1"} << "--view";
        QTest::newRow("unknown --up") << QStringList{"-o", "OUT", "--up", "w"} << "--up";
        QTest::newRow("negative --time-limit")
            << QStringList{"-o", "OUT", "--time-limit", "-1"} << "--time-limit";
        QTest::newRow("a third argument") << QStringList{"-o", "OUT", "extra"} << "arguments";
    }
    void usageErrors() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // The anchors limit the replacement to an argument that is exactly OUT or that begins with
        // DIR/: "DIR/x.gif" becomes x.gif in the temporary directory, while options and their
        // values pass through unchanged.
        arguments.replaceInStrings(QRegularExpression("^OUT$"), dir.filePath("o.png"));
        arguments.replaceInStrings(QRegularExpression("^DIR/"), dir.path() + "/");
        const Run run = runTool(QStringList{showcase, "showcase"} + arguments, dir.path());
        QCOMPARE(run.exitCode, 2);
        QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
        // A usage error is a single line, without a usage text after it, and it must leave the
        // directory empty even where the output path itself was valid.
        QCOMPARE(run.err.count('\n'), 1);
        QVERIFY(run.out.isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    // N x N rays per pixel: the face of a box seen head-on, its edges a quarter pixel and a bit
    // off the pixel grid. One ray per pixel lights 40 x 60 pixels fully; four by four rays
    // keep the same area, spread over partly lit pixels along the border.
    void samplesAverageThePixel() {
        // Ten units over 100 pixels is 0.1 unit a pixel, so the shift of 0.026 in the position is
        // 0.26 of a pixel. The face of 4 x 6 units covers 40 x 60 = 2400 pixels, and the shift
        // keeps its edges away from the pixel borders.
        QTemporaryDir dir;
        // The face x = 1 of the box [-1, -2, -3] .. [1, 2, 3]: 4 x 6 units at 10 pixels a unit.
        const QStringList base{fixture("primitive_box"),
                               "box",
                               "--size",
                               "10,10",
                               "--width",
                               "100",
                               "--height",
                               "100",
                               "--position",
                               "100,0.026,0.026"};
        QImage pictures[2];
        const char* samples[2] = {"1", "4"};
        for (int k = 0; k < 2; ++k) {
            const QString png = dir.filePath(QString("s%1.png").arg(samples[k]));
            const Run run = runTool(base + QStringList{"-o", png, "--samples", samples[k]});
            QCOMPARE(run.exitCode, 0);
            pictures[k] = QImage(png);
        }
        // The same view without --samples must give the same pixels as --samples 1.
        QCOMPARE(runTool(base + QStringList{"-o", dir.filePath("plain.png")}).exitCode, 0);
        QVERIFY2(pictures[0] == QImage(dir.filePath("plain.png")),
                 "--samples 1 differs from the viewer's one ray per pixel");

        // The shade of the face, head-on: every fully lit pixel has it.
        const int face = qGray(pictures[0].pixel(50, 50));
        QVERIFY(face > 100);
        for (int k = 0; k < 2; ++k) {
            double area = 0;
            int partial = 0;
            for (int y = 0; y < 100; ++y)
                for (int x = 0; x < 100; ++x) {
                    const int grey = qGray(pictures[k].pixel(x, y));
                    QVERIFY(grey <= face);
                    // A pixel counts by its share of the full shade: black adds 0, a fully lit one
                    // 1, and one at half the shade 0.5. The sum is the lit area in pixels, and
                    // averaging more rays must not change it.
                    area += double(grey) / face;
                    partial += grey > 0 && grey < face;
                }
            // The slack of 4 pixels leaves room for averaged greys being rounded to whole channel
            // values.
            QVERIFY2(
                std::abs(area - 2400) <= 4,
                qPrintable(
                    QString("%1 rays a side: lit area %2, not 2400").arg(samples[k]).arg(area)));
            // A single ray either hits the face or misses it, so no pixel can be in between. With
            // 4 x 4 rays the shifted face touches 41 columns and 61 rows, and its outline is 2 x
            // (41 + 61) - 4 = 200 pixels.
            if (k == 0)
                QCOMPARE(partial, 0);
            else // the border of 40 x 60 pixels, its corners shared
                QVERIFY2(std::abs(partial - 200) <= 4,
                         qPrintable(QString("%1 partly lit pixels, not 200").arg(partial)));
        }
    }

    // A black picture is written with exit 0 and a warning that says how to fix it; a picture
    // that shows something gets none.
    void blackPictureWarning_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("warning"); // empty: none
        QTest::newRow("out of view")
            << QStringList{showcase, "showcase", "--position", "0,500,0"} << "--fit";
        // 1000 units over 20 pixels is 50 units a pixel, while the side of the box facing the
        // camera measures 4 x 6 units, so it fits between neighbouring rays and none of them hits.
        QTest::newRow("a tiny part at the default camera") << QStringList{fixture("primitive_box"),
                                                                          "box",
                                                                          "--size",
                                                                          "1000,1000",
                                                                          "--position",
                                                                          "100,25,25",
                                                                          "--width",
                                                                          "20",
                                                                          "--height",
                                                                          "20"}
                                                           << "--fit";
        // This picture is black for want of a colour, not because of the camera, so the advice
        // must be about colour instead of --fit.
        QTest::newRow("uncoloured") << QStringList{showcase, "column"} << "colour";
        QTest::newRow("in view") << QStringList{showcase, "globe"} << "";
        // A preset without a position looks at the origin, as the viewer's default camera does.
        QTest::newRow("a preset, no position")
            << QStringList{showcase, "showcase", "--view", "top"} << "";
    }
    void blackPictureWarning() {
        QFETCH(QStringList, arguments);
        QFETCH(QString, warning);
        QTemporaryDir dir;
        const QString png = dir.filePath("w.png");
        const Run run = runTool(arguments + QStringList{"-o", png});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(QFile::exists(png));
        // Rows without a warning need a return of their own: every text contains the empty string,
        // so the check below could not tell silence from an unexpected message.
        if (warning.isEmpty()) {
            QVERIFY2(run.err.isEmpty(), run.err.constData());
            return;
        }
        QVERIFY2(run.err.startsWith("ostrel-render: warning: ") && run.err.count('\n') == 1 &&
                     QString::fromUtf8(run.err).contains(warning),
                 run.err.constData());
    }

    // A render past its time limit stops with status 1 and writes nothing.
    void timeLimit() {
        QTemporaryDir dir;
        const QString png = dir.filePath("slow.png");
        QElapsedTimer timer;
        timer.start();
        // 4000 x 4000 pixels with 16 x 16 rays each is 4,096,000,000 rays, far more than two
        // threads can trace in the one second allowed.
        const Run run = runTool({showcase, "showcase", "-o", png, "--width", "4000", "--height",
                                 "4000", "--samples", "16", "--threads", "2", "--time-limit", "1"});
        QCOMPARE(run.exitCode, 1);
        // The bound is much longer than the limit, so a slow or busy machine does not fail the
        // test.
        QVERIFY2(timer.elapsed() < 30000, "the limit did not stop the render");
        QVERIFY2(run.err.contains("time limit"), run.err.constData());
        // The whole directory is checked, not just the named file, so a partial picture under
        // another name would be noticed too.
        QCOMPARE(QDir(dir.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
                 QStringList());
    }

    // Preparing 20,000 spheres for rays needs more than 16 MiB; a box does not.
    void memoryLimit() {
        if (sanitized)
            QSKIP("the sanitizers' own reservations leave no memory limit to set");
        QTemporaryDir dir;
        const QString png = dir.filePath("big.png");
        // Both runs get the same options, so the different outcomes come from the databases and
        // not from the picture size or the number of threads.
        const QStringList limit{"--fit", "--width",        "64", "--height", "64", "--threads",
                                "1",     "--memory-limit", "16"};
        const Run crowd = runTool(QStringList{fixture("viewer_crowd"), "-o", png} + limit);
        QCOMPARE(crowd.exitCode, 1);
        QVERIFY2(crowd.err.contains("out of memory") && crowd.err.count('\n') == 1,
                 crowd.err.constData());
        // Both runs write to the same path. Since nothing is there after the failed run, the file
        // found at the end must come from the box.
        QVERIFY(!QFile::exists(png));
        const Run box = runTool(QStringList{fixture("primitive_box"), "-o", png} + limit);
        QCOMPARE(box.exitCode, 0);
        QVERIFY(QFile::exists(png));
    }

    // The entry's command line, as a file manager runs it, makes a framed square thumbnail.
    void thumbnailer() {
        QString group;
        const QMap<QString, QString> entry = thumbnailerEntry(group);
        QCOMPARE(group, QString("[Thumbnailer Entry]"));
        QCOMPARE(entry.value("TryExec"), QString("ostrel-render"));
        // The media type is taken from the first mime-type element of the packaged XML file and
        // not repeated here, so the test fails when one of the two packaging files is changed
        // without the other.
        const QString mimeTypes = QString::fromUtf8(
            readFile(QStringLiteral(OSTREL_SOURCE_DIR "/packaging/desktop/ostrel-gui.xml")));
        const QRegularExpressionMatch type =
            QRegularExpression("mime-type type=\"([^\"]+)\"").match(mimeTypes);
        QVERIFY(type.hasMatch());
        QVERIFY(entry.value("MimeType").split(';').contains(type.captured(1)));

        QTemporaryDir dir;
        const QString out = dir.filePath("thumbnail.png");
        QStringList command = thumbnailerCommand(entry.value("Exec"), "128", showcase, out);
        QCOMPARE(command.value(0), QString("ostrel-render"));
        // The program name has been checked and is dropped, because runTool is given arguments
        // alone.
        command.removeFirst();
        QCOMPARE(command,
                 (QStringList{"--fit", "--width", "128", "--height", "128", showcase, "-o", out}));
        const Run run = runTool(command);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.isEmpty(), run.err.constData());
        const QImage thumbnail(out);
        QCOMPARE(thumbnail.size(), QSize(128, 128));
        const Extent e = extentOf(thumbnail, lit);
        // 0.8 x 128 is 102.4, so the lit part must span at least 103 pixels. The larger of its two
        // sides counts, since a long or flat model cannot fill a square both ways.
        QVERIFY2(
            std::max(e.width(), e.height()) >= 0.8 * 128,
            qPrintable(
                QString("the thumbnail's model is %1 x %2 pixels").arg(e.width()).arg(e.height())));
    }

    // On a file it cannot render the thumbnailer fails and leaves no file.
    void thumbnailerWritesNothingOnFailure_data() {
        QTest::addColumn<QString>("input");
        // TEXT and MISSING are replaced by paths in the test's temporary directory; the third row
        // is already the path of a real database.
        QTest::newRow("not a database") << "TEXT";
        QTest::newRow("missing") << "MISSING";
        QTest::newRow("nothing listed") << fixture("viewer_only_global");
    }
    void thumbnailerWritesNothingOnFailure() {
        QFETCH(QString, input);
        QTemporaryDir dir;
        if (input == "TEXT") {
            input = dir.filePath("notes.g");
            // The file object ends with this block, which flushes and closes the file before the
            // tool reads it.
            QFile text(input);
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("not a geometry database\n");
        } else if (input == "MISSING") {
            input = dir.filePath("missing.g");
        }
        QString group;
        const QString out = dir.filePath("out");
        // The thumbnail gets a directory of its own because notes.g may lie in the outer one, and
        // the last check wants to find nothing at all.
        QDir(dir.path()).mkdir("out");
        const QString thumbnail = dir.filePath("out/thumbnail.png");
        QStringList command =
            thumbnailerCommand(thumbnailerEntry(group).value("Exec"), "128", input, thumbnail);
        command.removeFirst();
        const Run run = runTool(command);
        // Status 1 marks a failed render; a mistake in the command line itself would give 2, as in
        // usageErrors.
        QCOMPARE(run.exitCode, 1);
        QCOMPARE(run.err.count('\n'), 1);
        QCOMPARE(QDir(out).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    }
};

// The application object is created before the test and so outlives it, and Qt finds its image
// plugins through it. qExec returns the number of failed tests, which makes the exit status
// nonzero when one fails.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    RenderOutputTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "render_output_test.moc"
