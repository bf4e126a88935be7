// The background previews: the full picture is the Raytrace button's, the coarse one paints each
// 4 x 4 block with the full picture's ray, a newer request replaces an older one, cancel() stops
// deliveries, and a new load of the file is shot through afresh. Nothing is printed.
#include "fixture.h"
#include "preview.h"
#include "raytrace.h"

#include <QImage>
#include <QTemporaryDir>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

Q_DECLARE_METATYPE(Camera)

namespace {

struct Delivered {
    std::uint64_t ticket;
    bool full;
    QImage picture;
};

// Keeps what a renderer delivers, from its threads.
struct Deliveries {
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Delivered> list;

    PreviewRenderer::Delivery sink() {
        return [this](std::uint64_t ticket, bool full, const QImage& picture) {
            std::lock_guard<std::mutex> lock(mutex);
            list.push_back({ticket, full, picture});
            arrived.notify_all();
        };
    }
    // Waits for the full picture of ticket; false after a generous while.
    bool waitFull(std::uint64_t ticket) {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(60), [&] {
            for (const auto& d : list)
                if (d.ticket == ticket && d.full)
                    return true;
            return false;
        });
    }
    std::vector<Delivered> of(std::uint64_t ticket) {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Delivered> found;
        for (const auto& d : list)
            if (d.ticket == ticket)
                found.push_back(d);
        return found;
    }
    std::vector<Delivered> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return list;
    }
};

PreviewRenderer::Request request(const QString& path, std::uint64_t generation, const char* object,
                                 const Camera& camera = Camera()) {
    PreviewRenderer::Request r;
    r.path = QFile::encodeName(path).toStdString();
    r.generation = generation;
    r.object = object;
    r.camera = camera;
    return r;
}

Camera oblique() {
    Camera c;
    c.position[0] = 120;
    c.position[1] = -90;
    c.position[2] = 60;
    c.direction[0] = -1.2;
    c.direction[1] = 0.9;
    c.direction[2] = -0.6;
    c.rotation = 12.5;
    c.size[0] = 240;
    c.size[1] = 240;
    return c;
}

QImage raytraced(const QString& path, const char* object, const Camera& camera) {
    OSTREL::ConstDatabase database;
    database.LoadFile(QFile::encodeName(path).constData());
    return DisplayUtils::renderImage(database, object, camera, DisplayUtils::RenderSettings());
}

} // namespace

class PreviewTest : public QObject {
    Q_OBJECT

private slots:
    void fullIsTheRaytracedPictureCoarseItsBlocks_data() {
        QTest::addColumn<int>("threads");
        QTest::addColumn<Camera>("camera");
        QTest::newRow("one thread, default camera") << 1 << Camera();
        QTest::newRow("four threads, oblique rolled camera") << 4 << oblique();
        QTest::newRow("nine threads, oblique rolled camera") << 9 << oblique();
    }
    void fullIsTheRaytracedPictureCoarseItsBlocks() {
        QFETCH(int, threads);
        QFETCH(Camera, camera);
        const QString path = fixturePath("viewer_scene");
        const QImage reference = raytraced(path, "ball on plinth", camera);
        Deliveries deliveries;
        CoutCapture out;
        {
            PreviewRenderer renderer(threads, deliveries.sink());
            const std::uint64_t ticket =
                renderer.request(request(path, 1, "ball on plinth", camera));
            QVERIFY(ticket != 0);
            QVERIFY(deliveries.waitFull(ticket));
            const std::vector<Delivered> got = deliveries.of(ticket);
            QCOMPARE(int(got.size()), 2);
            QVERIFY(!got[0].full);
            QVERIFY(got[1].full);
            QCOMPARE(got[1].picture.format(), QImage::Format_RGB32);
            QCOMPARE(got[1].picture, reference);

            const QImage& coarse = got[0].picture;
            QCOMPARE(coarse.size(), QSize(500, 500));
            int lit = 0;
            for (int x = 0; x < 500; x += 4) {
                for (int bottom = 499; bottom >= 0; bottom -= 4) {
                    // The block's ray is the full picture's ray at its bottom-left pixel.
                    const QRgb ray = reference.pixel(x, bottom);
                    lit += (ray & 0xffffff) != 0;
                    for (int dy = 0; dy < 4; ++dy)
                        for (int dx = 0; dx < 4; ++dx)
                            if (coarse.pixel(x + dx, bottom - dy) != ray)
                                QFAIL(qPrintable(QString("coarse pixel (%1, %2) is not its block's")
                                                     .arg(x + dx)
                                                     .arg(bottom - dy)));
                }
            }
            QVERIFY(lit > 1000);
        }
        QCOMPARE(QString::fromStdString(out.text()), QString());
    }

    // Requests made one after the other: the last is delivered in full, the others stop.
    void newerRequestReplacesOlder() {
        const QString path = fixturePath("viewer_scene");
        Deliveries deliveries;
        PreviewRenderer renderer(4, deliveries.sink());
        std::vector<std::uint64_t> tickets;
        Camera camera;
        for (int k = 0; k < 20; ++k) {
            camera.size[0] = camera.size[1] = 200 + k;
            tickets.push_back(renderer.request(request(path, 1, "ball on plinth", camera)));
        }
        QVERIFY(deliveries.waitFull(tickets.back()));
        for (std::size_t k = 1; k < tickets.size(); ++k)
            QVERIFY(tickets[k] > tickets[k - 1]);
        const std::vector<Delivered> all = deliveries.all();
        QCOMPARE(all.back().ticket, tickets.back());
        QVERIFY(all.back().full);
        // Deliveries never go back to an older request.
        for (std::size_t k = 1; k < all.size(); ++k)
            QVERIFY(all[k].ticket >= all[k - 1].ticket);
        QCOMPARE(all.back().picture, raytraced(path, "ball on plinth", camera));
        // Most of the stale requests never got as far as a picture.
        QVERIFY(all.size() < 2 * tickets.size());
    }

    void cancelStopsDeliveries() {
        const QString path = fixturePath("viewer_scene");
        Deliveries deliveries;
        PreviewRenderer renderer(4, deliveries.sink());
        for (int k = 0; k < 5; ++k) {
            const std::uint64_t stopped = renderer.request(request(path, 1, "ball on plinth"));
            renderer.cancel();
            const std::size_t before = deliveries.all().size();
            const std::uint64_t next =
                renderer.request(request(path, 1, "ball on plinth", oblique()));
            QVERIFY(deliveries.waitFull(next));
            const std::vector<Delivered> all = deliveries.all();
            for (std::size_t d = before; d < all.size(); ++d)
                QVERIFY(all[d].ticket != stopped);
        }
        // Cancel with nothing running returns at once.
        renderer.cancel();
        renderer.cancel();
    }

    // A file that does not load delivers nothing and the next request still works; a new
    // generation of the same path is loaded again, the same generation is not.
    void loadsTheFileOfEachGeneration() {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath("model.g");
        QVERIFY(QFile::copy(fixturePath("viewer_scene"), path));
        Deliveries deliveries;
        PreviewRenderer renderer(3, deliveries.sink());

        const std::uint64_t missing =
            renderer.request(request(dir.filePath("missing.g"), 1, "ball on plinth"));
        const std::uint64_t first = renderer.request(request(path, 2, "ball on plinth"));
        QVERIFY(deliveries.waitFull(first));
        QVERIFY(deliveries.of(missing).empty());
        const QImage ball = deliveries.of(first).back().picture;
        QCOMPARE(ball, raytraced(fixturePath("viewer_scene"), "ball on plinth", Camera()));

        // The file changes on disk; the same generation keeps the handle as it was loaded.
        QVERIFY(QFile::remove(path));
        QVERIFY(QFile::copy(fixturePath("viewer_fit"), path));
        const std::uint64_t same = renderer.request(request(path, 2, "ball on plinth"));
        QVERIFY(deliveries.waitFull(same));
        QCOMPARE(deliveries.of(same).back().picture, ball);

        // A new load: the other file's object is found.
        const std::uint64_t reloaded = renderer.request(request(path, 3, "twin"));
        QVERIFY(deliveries.waitFull(reloaded));
        QCOMPARE(deliveries.of(reloaded).back().picture,
                 raytraced(fixturePath("viewer_fit"), "twin", Camera()));
    }

    // Destroyed in the middle of a picture: the threads stop and are joined.
    void destroyedWhileRendering() {
        Deliveries deliveries;
        for (int k = 0; k < 5; ++k) {
            PreviewRenderer renderer(4, deliveries.sink());
            renderer.request(request(fixturePath("viewer_scene"), 1, "ball on plinth", oblique()));
            if (k % 2 == 1)
                QTest::qWait(k);
        }
    }
};

QTEST_APPLESS_MAIN(PreviewTest)
#include "preview_test.moc"
