// Opening a database: result codes and the lines on standard error.
#include "dbio.h"
#include "fixture.h"

#include <QTemporaryDir>

#include <stdexcept>

namespace {

// Stands in for memory running out: openDatabase reaches this override through the base pointer,
// so its out-of-memory branch runs without a huge file. The path goes into the message so that the
// test can see which one arrived.
struct OutOfMemoryDatabase : OSTREL::ConstDatabase {
    bool LoadFile(const char* path) override {
        throw OSTREL::bad_alloc(std::string("loading '") + path + "'");
    }
};

struct BrokenDatabase : OSTREL::ConstDatabase {
    bool LoadFile(const char*) override { throw std::runtime_error("not ours to catch"); }
};

} // namespace

class DbioTest : public QObject {
    Q_OBJECT

private slots:
    void loadWritesNothing() {
        OSTREL::ConstDatabase db;
        const QByteArray path = QFile::encodeName(fixturePath("viewer_names"));
        CoutCapture out;
        CerrCapture err;
        QCOMPARE(DatabaseUtils::openDatabase(&db, path.constData()), 0);
        QCOMPARE(err.text(), std::string());
        QCOMPARE(out.text(), std::string());
    }

    // The kinds are only labels that failures() turns into paths; "empty" has no branch there, so
    // its path stays empty and the expected line ends right after the colon and space.
    void failures_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("no such file, spaces in the path") << "missing";
        QTest::newRow("a directory") << "directory";
        QTest::newRow("not a database") << "text";
        QTest::newRow("empty path") << "empty";
    }
    void failures() {
        QFETCH(QString, kind);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QString path;
        if (kind == "missing") {
            // The doubled space must come back unchanged in the error line.
            path = dir.path() + "/no such  file.g";
        } else if (kind == "directory") {
            path = dir.path();
        } else if (kind == "text") {
            path = dir.path() + "/notes.g";
            // The file object is local to this branch, so its destructor closes and flushes the
            // text before openDatabase reads it.
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("just some words\n");
        }
        const QByteArray bytes = QFile::encodeName(path);
        OSTREL::ConstDatabase db;
        CerrCapture err;
        QCOMPARE(DatabaseUtils::openDatabase(&db, bytes.constData()), 2);
        QCOMPARE(err.qtext(), "Could not load file: " + QString::fromUtf8(bytes) + "\n");
    }

    void outOfMemory() {
        OutOfMemoryDatabase db;
        CerrCapture err;
        QCOMPARE(DatabaseUtils::openDatabase(&db, "big.g"), 3);
        // Taking the text from an equal exception keeps the test independent of how bad_alloc
        // words its message.
        const std::string what = OSTREL::bad_alloc("loading 'big.g'").what();
        QCOMPARE(err.qtext(), QString::fromStdString("Out of memory in: " + what + "\n"));
    }

    // Only running out of memory becomes a status here; a std::runtime_error from LoadFile must
    // reach the caller.
    void otherExceptionsPassThrough() {
        BrokenDatabase db;
        QVERIFY_EXCEPTION_THROWN(DatabaseUtils::openDatabase(&db, "x.g"), std::runtime_error);
    }
};

QTEST_APPLESS_MAIN(DbioTest)
#include "dbio_test.moc"
