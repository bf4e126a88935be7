// ostrel-render against the viewer's own renderer: same pixels, same lines, threads, framing,
// picture sizes and errors.
#include "displayutil.h"
#include "raytrace.h"
#include "tool_run.h"

#include <ostrel/database.h>

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Runs the ostrel-render executable as a separate process and checks what it leaves behind: the
// PNG, standard output, standard error and the exit status. The expected picture comes from
// DisplayUtils called in this process, or from a second run of the tool with another thread count;
// where no such reference exists, the lit pixels are measured instead. Most runs go through
// runTool, which captures the output, while runOnTerminal gives the tool a pseudo-terminal for the
// progress line. Tests that write pictures do so in a temporary directory of their own, so they do
// not depend on one another's files.
const QString tool = QStringLiteral(OSTREL_RENDER_TOOL);
const QString showcase = QStringLiteral(OSTREL_EXAMPLE_DIR "/showcase.g");

using RenderTest::Run;
using RenderTest::runTool;

// The viewer's picture and standard-output lines for one object and camera.
QImage viewerPicture(const char* object, const Camera& camera, int pixelsPerRay,
                     std::string* lines) {
    OSTREL::ConstDatabase database;
    // On failure the caller gets a null image and `lines` is left untouched, so isNull() has to be
    // checked before either is used.
    if (!database.LoadFile(OSTREL_EXAMPLE_DIR "/showcase.g"))
        return QImage();
    std::ostringstream captured;
    // rayTrace prints its shading lines to std::cout, so the stream's buffer is swapped for the
    // call. It has to be put back before `captured` goes out of scope, or std::cout would be left
    // pointing at a destroyed buffer.
    std::streambuf* old = std::cout.rdbuf(captured.rdbuf());
    std::unique_ptr<QPixmap> pixmap(
        DisplayUtils::rayTrace(&database, object, &camera, pixelsPerRay));
    std::cout.rdbuf(old);
    *lines = captured.str();
    // QImage's comparison treats different formats as unequal, so this picture and the loaded PNG
    // are both brought to RGB32 before they are compared.
    return pixmap->toImage().convertToFormat(QImage::Format_RGB32);
}

// Runs the tool with standard output and error on a terminal; returns what it wrote there and
// sets `status` to its exit status (-1 when it did not exit normally, -2 when no terminal could
// be opened).
QByteArray runOnTerminal(const QStringList& arguments, int& status) {
    // `args` owns the bytes that `argv` points into, so it is complete before the pointers are
    // taken and has to live until execv. Both are built before the fork, which leaves the child
    // nothing to do but call execv.
    std::vector<QByteArray> args{tool.toLocal8Bit()};
    for (const QString& a : arguments)
        args.push_back(a.toLocal8Bit());
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int master = -1;
    // In the child the new terminal is standard input, output and error; the parent gets the other
    // end in `master`.
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid == 0) {
        execv(argv[0], argv.data());
        // Reached only when execv fails. _exit avoids flushing stdio buffers and running exit
        // handlers inherited from the test process; the parent then sees status 127.
        _exit(127);
    }
    status = pid < 0 ? -2 : -1;
    if (pid < 0)
        return QByteArray();
    QByteArray seen;
    char buffer[4096];
    for (;;) {
        // Reading goes on until the tool is done, and only then is it waited for. Waiting first
        // could hang, because a tool that had filled the terminal's buffer would block in its
        // write and never exit.
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n <= 0) // EIO once the tool has closed the terminal
            break;
        seen.append(buffer, static_cast<int>(n));
    }
    close(master);
    int raw = 0;
    // A tool killed by a signal fails WIFEXITED, and `status` keeps the -1 set above.
    if (waitpid(pid, &raw, 0) == pid && WIFEXITED(raw))
        status = WEXITSTATUS(raw);
    return seen;
}

// Counts the pixels that are not pure black, so it relies on a black background. The mask drops
// the alpha byte: opaque black is 0xff000000 and would otherwise count as lit. A null image gives
// 0.
int litPixels(const QImage& image) {
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += (image.pixel(x, y) & 0xffffff) != 0;
    return lit;
}

} // namespace

// Qt Test runs the private slots as tests, initTestCase first. A slot whose name ends in _data
// fills a table for the test of the same name, which then runs once per row; QFETCH finds a column
// by its name, so variable and column names have to agree.
class RenderToolTest : public QObject {
    Q_OBJECT

private slots:
    // A failure here stops the remaining tests from running, so a missing showcase gives one clear
    // message.
    void initTestCase() {
        QVERIFY2(QFile::exists(showcase), qPrintable(showcase + " was not built"));
    }

    void matchesViewer_data() {
        QTest::addColumn<QString>("object");
        QTest::addColumn<QStringList>("cameraOptions");
        QTest::addColumn<int>("pixelsPerRay");
        // With no camera options, this row also checks that the tool's default camera equals a
        // default-constructed Camera.
        QTest::newRow("default camera") << "showcase" << QStringList() << 1;
        QTest::newRow("default camera, 3 pixels per ray") << "showcase" << QStringList() << 3;
        QTest::newRow("rolled oblique camera")
            << "showcase" << QStringList{"--position", "60,-50,40", "--direction", "-3,2.5,-2",
                                         "--rotation", "30",        "--size",      "180,150"}
            << 2;
        // A mesh alone takes the library's lean path for parallel rays.
        QTest::newRow("the mesh alone, oblique")
            << "gem"
            << QStringList{"--position", "40,30,20", "--direction", "-2,-1.5,-1", "--size", "30,30"}
            << 1;
    }

    // The PNG equals the viewer's picture pixel for pixel, and the shading lines match too.
    void matchesViewer() {
        QFETCH(QString, object);
        QFETCH(QStringList, cameraOptions);
        QFETCH(int, pixelsPerRay);
        Camera camera;
        // The list alternates option and value, and the same list goes to the tool below, so both
        // sides get one camera. An option used in a new row needs a branch here too, or only the
        // tool would see it.
        for (int i = 0; i + 1 < cameraOptions.size(); i += 2) {
            // "60,-50,40" becomes three parts for position[0] to position[2]. The parts are
            // indexed without a length check, so rows must give three for a vector and two for a
            // size.
            const QStringList values = cameraOptions[i + 1].split(',');
            if (cameraOptions[i] == "--position")
                for (int k = 0; k < 3; ++k)
                    camera.position[k] = values[k].toDouble();
            if (cameraOptions[i] == "--direction")
                for (int k = 0; k < 3; ++k)
                    camera.direction[k] = values[k].toDouble();
            if (cameraOptions[i] == "--rotation")
                camera.rotation = values[0].toDouble();
            if (cameraOptions[i] == "--size")
                for (int k = 0; k < 2; ++k)
                    camera.size[k] = values[k].toDouble();
        }
        std::string viewerLines;
        const QImage expected =
            viewerPicture(object.toLocal8Bit().constData(), camera, pixelsPerRay, &viewerLines);
        QVERIFY(!expected.isNull());
        // Two black pictures would compare equal, so the reference has to show something before
        // the comparison means anything.
        QVERIFY2(litPixels(expected) > 1000, "the object should fill part of the view");

        QTemporaryDir dir;
        const QString png = dir.filePath("out.png");
        Run run = runTool(QStringList{showcase, object, "-o", png, "--print-shading", "--threads",
                                      "4", "--pixels-per-ray", QString::number(pixelsPerRay)} +
                          cameraOptions);
        QCOMPARE(run.exitCode, 0);
        const QImage actual = QImage(png).convertToFormat(QImage::Format_RGB32);
        // No --width or --height is passed, so this also pins the tool's default size.
        QCOMPARE(actual.size(), QSize(500, 500));
        QVERIFY2(actual == expected, "ostrel-render differs from the viewer's picture");
        // The text is compared whole, so the four threads must not change the order of the lines.
        QCOMPARE(run.out.toStdString(), viewerLines);
    }

    // Other picture sizes without --fit: the tool lays the same grid over the same view as the
    // shared walk does for that size, with the camera given in the form's terms.
    void otherSizesMatchTheSharedWalk_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("pixelsPerRay");
        QTest::newRow("320 x 240") << 320 << 240 << 1;
        // 600 = 85 x 7 + 5 and 333 = 47 x 7 + 4, so neither side divides evenly by the ray
        // spacing.
        QTest::newRow("600 x 333, 7 pixels per ray") << 600 << 333 << 7;
        // 501 = 167 x 3 divides evenly, while 499 = 166 x 3 + 1 leaves one pixel over.
        QTest::newRow("501 x 499, 3 pixels per ray") << 501 << 499 << 3;
    }
    void otherSizesMatchTheSharedWalk() {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(int, pixelsPerRay);
        Camera camera;
        // Only some components are set. The others rely on Camera's defaults agreeing with the
        // full vectors given to the tool below: 100 and 0 for the position, -1 and 0 for the
        // direction. A change of those defaults has to be followed there.
        camera.position[1] = 20;
        camera.direction[1] = -0.3;
        camera.rotation = 15;
        camera.size[0] = 240;
        camera.size[1] = 150;
        OSTREL::ConstDatabase database;
        QVERIFY(database.LoadFile(OSTREL_EXAMPLE_DIR "/showcase.g"));
        DisplayUtils::RenderSettings settings;
        settings.width = width;
        settings.height = height;
        settings.pixelsPerRay = pixelsPerRay;
        std::ostringstream lines;
        // Collects the shading lines in a string, to be compared with what the tool prints for
        // --print-shading.
        settings.shadingOut = &lines;
        const QImage expected = DisplayUtils::renderImage(database, "showcase", camera, settings);
        QVERIFY(litPixels(expected) > 1000);

        QTemporaryDir dir;
        const QString png = dir.filePath("sized.png");
        Run run = runTool({showcase,
                           "showcase",
                           "-o",
                           png,
                           "--print-shading",
                           "--threads",
                           "3",
                           "--width",
                           QString::number(width),
                           "--height",
                           QString::number(height),
                           "--pixels-per-ray",
                           QString::number(pixelsPerRay),
                           "--position",
                           "100,20,0",
                           "--direction",
                           "-1,-0.3,0",
                           "--rotation",
                           "15",
                           "--size",
                           "240,150"});
        QCOMPARE(run.exitCode, 0);
        const QImage actual = QImage(png).convertToFormat(QImage::Format_RGB32);
        QCOMPARE(actual.size(), QSize(width, height));
        QVERIFY2(actual == expected, "the picture differs from the shared walk's");
        QCOMPARE(run.out.toStdString(), lines.str());
    }

    // The progress line shows on a terminal only, ends at 100 % and is erased at the end; -q
    // and a standard error that is not a terminal keep it away.
    void progressOnATerminalOnly() {
        QTemporaryDir dir;
        // The default picture is 500 pixels wide, so 4 pixels per ray give the 500 / 4 = 125
        // columns expected in the progress text.
        const QStringList base{showcase,           "showcase", "-o",        dir.filePath("p.png"),
                               "--pixels-per-ray", "4",        "--threads", "2"};
        int status = -1;
        const QByteArray shown = runOnTerminal(base, status);
        if (status == -2)
            QSKIP("no pseudo-terminal can be opened here");
        QCOMPARE(status, 0);
        QVERIFY2(shown.contains("ostrel-render: 100% of 125 columns"), shown.constData());
        // A carriage return followed by the terminal sequence that clears to the end of the line
        // must be the last thing written, so nothing of the progress line stays behind.
        QVERIFY2(shown.endsWith("\r\033[K"), shown.constData());

        // Still on a terminal, so only -q can be what keeps the line away.
        const QByteArray quiet = runOnTerminal(base + QStringList{"-q"}, status);
        QCOMPARE(status, 0);
        QVERIFY2(!quiet.contains("ostrel-render"), quiet.constData());

        Run piped = runTool(base);
        QCOMPARE(piped.exitCode, 0);
        QVERIFY2(piped.err.isEmpty(), piped.err.constData());
    }

    // Under an address-space limit the system gives fewer threads than asked for: the picture
    // is rendered with those it gave, the same as with one, and standard error says so.
    void rendersWithTheThreadsItGets() {
#if defined(__SANITIZE_ADDRESS__)
        QSKIP("AddressSanitizer reserves more address space than the limit allows");
#else
        QTemporaryDir dir;
        // The picture is wider than the 1,024 threads asked for below, and only 60 pixels high to
        // keep the work small.
        const QStringList picture{showcase,  "showcase", "--fit",    "--direction", "-1,-0.7,-0.4",
                                  "--width", "1100",     "--height", "60"};
        const QString one = dir.filePath("one.png"), many = dir.filePath("many.png");
        Run single = runTool(picture + QStringList{"-o", one, "--threads", "1"});
        QCOMPARE(single.exitCode, 0);
        // 1,024 threads with 8 MiB stacks want 8 GiB; 3 GiB holds a few hundred.
        QProcess process;
        // sh takes the first argument after the script as $0, here the tool, and the rest as "$@".
        // The limits, in KiB, apply to that shell alone and not to the test process; exec then
        // replaces the shell, so the exit status read below is the tool's own.
        QStringList args{"-c", "ulimit -s 8192 && ulimit -v 3145728 && exec \"$0\" \"$@\"", tool};
        args << picture << "-o" << many << "--threads"
             << "1024";
        process.start("/bin/sh", args);
        QVERIFY(process.waitForFinished(120000));
        const QByteArray err = process.readAllStandardError();
        QCOMPARE(process.exitStatus(), QProcess::NormalExit);
        QVERIFY2(process.exitCode() == 0, err.constData());
        QVERIFY2(err.contains(" of 1024 threads; rendering with "), err.constData());
        // The message must report a shortage; one saying that all 1,024 threads were given would
        // mean the limit had no effect.
        QVERIFY2(!err.contains("the system gave 1024 "), err.constData());
        QVERIFY(QImage(one) == QImage(many));
        // Two images that failed to load would also be equal, so the picture is checked to have
        // content.
        QVERIFY(litPixels(QImage(one)) > 1000);
#endif
    }

    // Renders the same view with one thread and with eight, then compares pictures and shading
    // lines. Both PNGs come from the tool, so no format conversion is needed.
    void sameForAnyThreadCount() {
        QTemporaryDir dir;
        QByteArray lines[2];
        QImage pictures[2];
        const char* counts[2] = {"1", "8"};
        for (int k = 0; k < 2; ++k) {
            const QString png = dir.filePath(QString("t%1.png").arg(counts[k]));
            Run run = runTool({showcase, "showcase", "-o", png, "--threads", counts[k], "--fit",
                               "--direction", "-1,-0.7,-0.4", "--width", "320", "--height", "240",
                               "--print-shading"});
            QCOMPARE(run.exitCode, 0);
            pictures[k] = QImage(png);
            lines[k] = run.out;
        }
        QVERIFY(litPixels(pictures[0]) > 1000);
        QVERIFY(pictures[0] == pictures[1]);
        QCOMPARE(lines[0], lines[1]);
    }

    // --fit frames the whole object: lit pixels come close to the picture's border on at least
    // one axis but never touch it.
    void fitFramesTheObject_data() {
        QTest::addColumn<QString>("direction");
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::newRow("along -x, square") << "-1,0,0" << 200 << 200;
        QTest::newRow("oblique, wide") << "-1,-1,-1" << 300 << 150;
        QTest::newRow("from above, tall") << "0,0,-1" << 120 << 240;
    }
    void fitFramesTheObject() {
        QFETCH(QString, direction);
        QFETCH(int, width);
        QFETCH(int, height);
        QTemporaryDir dir;
        const QString png = dir.filePath("fit.png");
        Run run = runTool({showcase, "showcase", "-o", png, "--fit", "--direction", direction,
                           "--width", QString::number(width), "--height", QString::number(height)});
        QCOMPARE(run.exitCode, 0);
        const QImage image(png);
        QCOMPARE(image.size(), QSize(width, height));
        // The bounds start inverted, so the first lit pixel sets all four. If there is none, maxX
        // stays -1.
        int minX = width, maxX = -1, minY = height, maxY = -1;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if ((image.pixel(x, y) & 0xffffff) != 0) {
                    minX = std::min(minX, x);
                    maxX = std::max(maxX, x);
                    minY = std::min(minY, y);
                    maxY = std::max(maxY, y);
                }
        // Has to come before the border check, which an empty picture would pass: minX = width is
        // above 0 and maxX = -1 is below width - 1.
        QVERIFY2(maxX >= 0, "nothing visible after --fit");
        QVERIFY2(minX > 0 && minY > 0 && maxX < width - 1 && maxY < height - 1,
                 "the object touches the border");
        // The bounds are inclusive, hence the + 1: lit columns 20 to 179 of 200 give 160 / 200 =
        // 0.8.
        const double spanX = double(maxX - minX + 1) / width;
        const double spanY = double(maxY - minY + 1) / height;
        // The larger span is taken because the object's shape may leave the other axis mostly
        // empty.
        QVERIFY2(
            std::max(spanX, spanY) > 0.6,
            qPrintable(
                QString("the object fills only %1 x %2 of the picture").arg(spanX).arg(spanY)));
    }

    // The rows expect exit status 1 when a well-formed command fails at its work (database,
    // object, output file) and 2 when the command line itself is wrong. The message column is a
    // piece of text that standard error must contain.
    void errors_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing database")
            << QStringList{"/nonexistent/x.g", "a", "-o", "OUT"} << 1 << "/nonexistent/x.g";
        QTest::newRow("unknown object")
            << QStringList{showcase, "no such thing", "-o", "OUT"} << 1 << "no such thing";
        QTest::newRow("unknown option")
            << QStringList{showcase, "showcase", "-o", "OUT", "--shiny"} << 2 << "--shiny";
        QTest::newRow("no output") << QStringList{showcase, "showcase"} << 2 << "-o";
        QTest::newRow("bad vector")
            << QStringList{showcase, "showcase", "-o", "OUT", "--position", "1,2"} << 2
            << "--position";
        // Number parsers commonly accept "nan", so it takes an explicit check to refuse it.
        QTest::newRow("not a number")
            << QStringList{showcase, "showcase", "-o", "OUT", "--rotation", "nan"} << 2
            << "--rotation";
        QTest::newRow("zero pixels per ray")
            << QStringList{showcase, "showcase", "-o", "OUT", "--pixels-per-ray", "0"} << 2
            << "--pixels-per-ray";
        QTest::newRow("fit with a position")
            << QStringList{showcase, "showcase", "-o", "OUT", "--fit", "--position", "1,2,3"} << 2
            << "--fit";
        QTest::newRow("unwritable output")
            << QStringList{showcase, "showcase", "-o", "/nonexistent/dir/x.png"} << 1
            << "cannot write";
    }
    void errors() {
        QFETCH(QStringList, arguments);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QTemporaryDir dir;
        // The rows are built before this run's directory exists, so they carry OUT as a
        // placeholder. The anchors limit the replacement to an argument that is exactly OUT.
        arguments.replaceInStrings(QRegularExpression("^OUT$"), dir.filePath("o.png"));
        Run run = runTool(arguments);
        QCOMPARE(run.exitCode, exitCode);
        QVERIFY2(QString::fromUtf8(run.err).contains(message), run.err.constData());
        // One newline means a single-line message, without a usage text after it.
        QCOMPARE(run.err.count('\n'), 1);
        // A failed run must not leave a picture behind.
        QVERIFY(!QFile::exists(dir.filePath("o.png")));
    }

    // Both options must work without a database or an object, exit with 0 and write to standard
    // output.
    void helpAndVersion() {
        Run help = runTool({"--help"});
        QCOMPARE(help.exitCode, 0);
        QVERIFY(help.out.contains("--pixels-per-ray"));
        Run version = runTool({"--version"});
        QCOMPARE(version.exitCode, 0);
        QVERIFY(version.out.startsWith("ostrel-render "));
    }
};

// The application object has to exist before viewerPicture handles a QPixmap. qExec returns
// nonzero when tests fail, which becomes the exit status, and it reads Qt Test's own options from
// argv.
int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    RenderToolTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "render_tool_test.moc"
