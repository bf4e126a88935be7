// Start-up of the viewer as a process: arguments, Qt's own options, the window it shows, the
// failure line, the ways to end it and its exit status.
#include "startup.h"

#include <QProcess>
#include <QtTest>

namespace {

// The stem comes without its extension. The directory is a string literal supplied by the build.
QString fixture(const char* stem) {
    return QString(OSTREL_FIXTURE_DIR) + "/" + stem + ".g";
}

// The starting values describe a failed run, so a record that was never filled in cannot pass for
// a clean exit. The map holds the probe's name=value lines from standard error.
struct ProbeRun {
    int exitCode = -1;
    QProcess::ExitStatus status = QProcess::CrashExit;
    QString err;
    QMap<QString, QString> seen;
};

// Runs the probe to its end and returns how it ended and what it reported. The end argument
// reaches it through PROBE_END, which chooses how the window is left.
ProbeRun runProbe(const QStringList& args, const QString& end, bool closeOutput = false) {
    QProcess process;
    // The new environment replaces the inherited one completely, so it starts as a copy; the child
    // may need the rest of it to run.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("PROBE_END", end);
    process.setProcessEnvironment(env);
    // In the shell command the probe's path arrives as $0 and the arguments as "$@", so spaces in
    // them survive. Without pipefail the exit status would be that of `true`, and a probe that
    // died would look like a success.
    if (closeOutput) {
        // Standard output into a pipe whose reader ends at once, as in `OSTREL-GUI | true`.
        process.start("bash",
                      QStringList{"-c", "set -o pipefail; \"$0\" \"$@\" | true", OSTREL_PROBE} +
                          args);
    } else {
        process.start(OSTREL_PROBE, args);
    }
    ProbeRun run;
    if (!process.waitForFinished(120000)) {
        process.kill();
        // A killed process still has to be waited for before its status can be read. It then
        // counts as a crash, so a hang fails the callers' NormalExit check.
        process.waitForFinished();
    }
    run.exitCode = process.exitCode();
    run.status = process.exitStatus();
    run.err = QString::fromUtf8(process.readAllStandardError());
    for (const QString& line : run.err.split('\n')) {
        // Splits at the first equals sign, so later ones stay in the value. Lines without one, or
        // starting with one, are passed over.
        const int eq = line.indexOf('=');
        if (eq > 0)
            run.seen.insert(line.left(eq), line.mid(eq + 1));
    }
    return run;
}

} // namespace

class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void arguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("objects");
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("failure");
        // Close Database is listed only while a database is open, which makes the menu column a
        // second sign of whether the load worked.
        const QString shading = fixture("viewer_shading");
        const QString objects = "head-on|tilted|uncoloured|small";
        const QString loaded = "Open Database|Close Database|Quit";
        QTest::newRow("no argument") << QStringList{} << "OSTREL-GUI"
                                     << ""
                                     << "Open Database|Quit"
                                     << "";
        QTest::newRow("a loadable path")
            << QStringList{shading} << "Shading - OSTREL-GUI" << objects << loaded << "";
        // A failed load is not fatal: the window still opens, here with an empty title, and the
        // exit status stays 0. The space in the name shows that the path is reported whole.
        QTest::newRow("a path that does not load")
            << QStringList{"/nonexistent/some file.g"} << ""
            << ""
            << "Open Database|Quit"
            << "Could not load file: /nonexistent/some file.g\n";
        QTest::newRow("two arguments, the first counts")
            << QStringList{shading, fixture("viewer_names")} << "Shading - OSTREL-GUI" << objects
            << loaded << "";
        // QApplication takes its own options out of the argument list, so the path is then the
        // first one left. With nothing but such an option the viewer must behave as if started
        // bare.
        QTest::newRow("a Qt option before the path")
            << QStringList{"-style", "fusion", shading} << "Shading - OSTREL-GUI" << objects
            << loaded << "";
        QTest::newRow("only a Qt option") << QStringList{"-style", "fusion"} << "OSTREL-GUI"
                                          << ""
                                          << "Open Database|Quit"
                                          << "";
    }
    void arguments() {
        QFETCH(QStringList, args);
        QFETCH(QString, title);
        QFETCH(QString, objects);
        QFETCH(QString, menu);
        QFETCH(QString, failure);
        const ProbeRun run = runProbe(args, "quit");
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        QCOMPARE(run.seen.value("title"), title);
        QCOMPARE(run.seen.value("objects"), objects);
        QCOMPARE(run.seen.value("menu"), menu);
        QCOMPARE(run.seen.value("shown"), QString("1"));
        // The viewer's own lines, among whatever Qt reports, come before the probe's.
        QString own;
        // Only the two known message beginnings are kept, so notes from Qt do not disturb the
        // comparison, while an unexpected out-of-memory line still fails it. Splitting removed the
        // line breaks, so each is put back.
        for (const QString& line : run.err.left(run.err.indexOf("title=")).split('\n')) {
            if (line.startsWith("Could not load file: ") || line.startsWith("Out of memory in: "))
                own += line + "\n";
        }
        QCOMPARE(own, failure);
    }

    void applicationStyleSheet() {
        const ProbeRun run = runProbe({}, "quit");
        // The first comparison shows that the running application uses the constant, the second
        // fixes the constant's text. A change of style has to be made in both places.
        QCOMPARE(run.seen.value("style"), QString::fromLatin1(splitterHandleStyle));
        QCOMPARE(QString::fromLatin1(splitterHandleStyle),
                 QString("QSplitter::handle {background-color: qlineargradient(spread:pad, x1:0, "
                         "y1:0, x2:1, y2:0, stop:0 rgba(255, 255, 255, 0), stop:0.407273 "
                         "rgba(200, 200, 200, 255), stop:0.4825 rgba(101, 104, 113, 235), "
                         "stop:0.6 rgba(255, 255, 255, 0)); }"));
    }

    void endings_data() {
        QTest::addColumn<QString>("end");
        QTest::newRow("Quit action") << "quit";
        QTest::newRow("window closed") << "close";
    }
    void endings() {
        QFETCH(QString, end);
        const ProbeRun run = runProbe({fixture("viewer_shading")}, end);
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        // The title is printed once the window is up, so an early exit with status 0 does not
        // pass.
        QVERIFY(run.seen.contains("title"));
    }

    // The shading lines go to a reader that has gone away: the render finishes all the same.
    void closedStandardOutput() {
        // "head-on" fills the view, so one pixel per ray means 250,000 lines, far more than a pipe
        // holds. Writing to a pipe without a reader raises SIGPIPE, which by default ends the
        // process; bash would report that as a non-zero exit code.
        const ProbeRun run = runProbe({fixture("viewer_shading")}, "render", true);
        QCOMPARE(run.status, QProcess::NormalExit);
        QCOMPARE(run.exitCode, 0);
        QVERIFY2(run.err.contains("rendered\n"), qPrintable(run.err));
    }
};

// The windows live in the child process, so the test itself needs only a core application and no
// display.
QTEST_GUILESS_MAIN(StartupTest)
#include "startup_test.moc"
