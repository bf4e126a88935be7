// ostrel-render's picture and shading lines: written whole or not at all, through links, under
// the name's own bytes, and a failure to write is never a success.
#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <dirent.h>
#include <unistd.h>

namespace {

const QByteArray tool = QByteArrayLiteral(OSTREL_RENDER_TOOL);
const QByteArray showcase = QByteArrayLiteral(OSTREL_EXAMPLE_DIR "/showcase.g");

// The tool's words before its output name: a small quick picture.
QByteArray renderWords() {
    return "'" + tool + "' '" + showcase + "' showcase -q --fit --width 40 --height 40";
}

struct Shell {
    int status = -1;
    QByteArray err;
};

Shell runShell(const QByteArray& script) {
    QProcess sh;
    sh.start("/bin/sh", {"-c", QString::fromUtf8(script)});
    Shell run;
    if (!sh.waitForFinished(120000)) {
        sh.kill();
        sh.waitForFinished();
        return run;
    }
    run.status = sh.exitStatus() == QProcess::NormalExit ? sh.exitCode() : -1;
    run.err = sh.readAllStandardError();
    return run;
}

// Names in dir as raw bytes (QDir would decode them).
QList<QByteArray> rawNames(const QByteArray& dir) {
    QList<QByteArray> names;
    if (DIR* d = ::opendir(dir.constData())) {
        while (dirent* e = ::readdir(d)) {
            QByteArray name(e->d_name);
            if (name != "." && name != "..")
                names << name;
        }
        ::closedir(d);
    }
    std::sort(names.begin(), names.end());
    return names;
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool isPng(const QString& path) {
    QImage image;
    return image.load(path, "PNG") && image.width() == 40;
}

} // namespace

class RenderWriteTest : public QObject {
    Q_OBJECT

private slots:
    void throughALink() {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("real");
        const QString real = dir.filePath("real/picture.png");
        QFile old(real);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an old picture");
        old.close();
        QVERIFY(QFile::link("real/picture.png", dir.filePath("link.png")));

        Shell run = runShell(renderWords() + " -o '" + dir.filePath("link.png").toUtf8() + "'");
        QVERIFY2(run.status == 0, run.err.constData());
        QVERIFY(QFileInfo(dir.filePath("link.png")).isSymLink());
        QVERIFY(isPng(real));
        QCOMPARE(rawNames(dir.filePath("real").toUtf8()), QList<QByteArray>{"picture.png"});
    }

    void nameIsTheBytesGiven() {
        QTemporaryDir dir;
        // Not UTF-8: must reach the file system unchanged, not as replacement characters.
        Shell run = runShell(renderWords() + " -o \"$(printf '" + dir.path().toUtf8() +
                             "/out\\377\\376.png')\"");
        QVERIFY2(run.status == 0, run.err.constData());
        const QByteArray name = dir.path().toUtf8() + "/out\xff\xfe.png";
        QCOMPARE(rawNames(dir.path().toUtf8()), QList<QByteArray>{"out\xff\xfe.png"});
        ::unlink(name.constData()); // QTemporaryDir cannot name it
    }

    // A device or pipe cannot be replaced; it is written straight through.
    void pipeOutput() {
        QProcess sh;
        sh.start("/bin/sh", {"-c", QString::fromUtf8(renderWords() + " -o /dev/stdout")});
        QVERIFY(sh.waitForFinished(120000));
        QCOMPARE(sh.exitCode(), 0);
        QImage image;
        QVERIFY(image.loadFromData(sh.readAllStandardOutput(), "PNG"));
        QCOMPARE(image.width(), 40);
    }

    void failedShadingLinesFail() {
        if (!QFile::exists("/dev/full"))
            QSKIP("no /dev/full on this machine");
        QTemporaryDir dir;
        const QString out = dir.filePath("o.png");
        Shell run =
            runShell(renderWords() + " --print-shading -o '" + out.toUtf8() + "' >/dev/full");
        QCOMPARE(run.status, 1);
        QVERIFY2(run.err.contains("cannot write the shading lines to standard output: No space"),
                 run.err.constData());
        QVERIFY(!QFile::exists(out));
    }

    // The disk fills up under the write: a small tmpfs, full before the tool starts, in a private
    // mount namespace.
    void fullDisk_data() {
        QTest::addColumn<bool>("oldPicture");
        QTest::newRow("replacing a picture") << true;
        QTest::newRow("new picture") << false;
    }
    void fullDisk() {
        QFETCH(bool, oldPicture);
        QTemporaryDir dir;
        const QByteArray d = dir.path().toUtf8();
        QDir(dir.path()).mkdir("disk");
        // disk.sh mounts, fills, runs the tool and keeps what the test reads outside the mount,
        // which goes with the namespace.
        QByteArray script = R"(D="$1"; O="$2"
mount -t tmpfs -o size=256k tmpfs "$D" || exit 97
[ "$3" = old ] && printf 'an old picture' >"$D/o.png"
dd if=/dev/zero of="$D/fill" bs=4k >/dev/null 2>&1
)" + renderWords() + R"( -o "$D/o.png" 2>"$O/err"
echo $? >"$O/status"
ls -A "$D" >"$O/list"
cat "$D/o.png" >"$O/after" 2>/dev/null
)";
        QFile file(dir.filePath("disk.sh"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(script);
        file.close();
        Shell shell = runShell("unshare -m sh '" + d + "/disk.sh' '" + d + "/disk' '" + d + "' " +
                               (oldPicture ? "old" : "none") + " 2>/dev/null");
        if (shell.status == 97 || !QFile::exists(dir.filePath("status")))
            QSKIP("cannot mount a small tmpfs here (needs root and unshare -m)");

        QCOMPARE(readAll(dir.filePath("status")), QByteArray("1\n"));
        const QByteArray err = readAll(dir.filePath("err"));
        QVERIFY2(err.contains("No space left on device"), err.constData());
        QCOMPARE(err.count('\n'), 1);
        QCOMPARE(readAll(dir.filePath("list")),
                 QByteArray(oldPicture ? "fill\no.png\n" : "fill\n"));
        if (oldPicture)
            QCOMPARE(readAll(dir.filePath("after")), QByteArray("an old picture"));
    }
};

QTEST_GUILESS_MAIN(RenderWriteTest)
#include "render_write_test.moc"
