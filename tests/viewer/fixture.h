// Fixture databases built from tests/fixtures/*.sql, and capture of the shading lines.
#pragma once

#include <ostrel/database.h>

#include <QString>
#include <QtTest>

#include <iostream>
#include <memory>
#include <sstream>

inline QString fixturePath(const char* stem) {
    return QString(OSTREL_FIXTURE_DIR) + "/" + stem + ".g";
}

// Loads a fixture or fails the calling test with the library's reason.
#define LOAD_FIXTURE(database, stem)                                                               \
    do {                                                                                           \
        const QByteArray path_ = QFile::encodeName(fixturePath(stem));                             \
        QVERIFY2((database).LoadFile(path_.constData()),                                           \
                 qPrintable(QString("%1: %2").arg(path_.constData(), (database).LastError())));    \
    } while (false)

// Sends a standard stream into a string for as long as it lives.
class StreamCapture {
public:
    explicit StreamCapture(std::ostream& stream)
        : stream_(stream), saved_(stream.rdbuf(buffer_.rdbuf())) {}
    ~StreamCapture() { stream_.rdbuf(saved_); }
    StreamCapture(const StreamCapture&) = delete;
    StreamCapture& operator=(const StreamCapture&) = delete;

    std::string text() const { return buffer_.str(); }
    QString qtext() const { return QString::fromStdString(buffer_.str()); }
    QStringList lines() const { return qtext().split('\n', Qt::SkipEmptyParts); }

private:
    std::ostream& stream_;
    std::ostringstream buffer_;
    std::streambuf* saved_;
};

struct CoutCapture : StreamCapture {
    CoutCapture() : StreamCapture(std::cout) {}
};

struct CerrCapture : StreamCapture {
    CerrCapture() : StreamCapture(std::cerr) {}
};
