#include "PalloCore/Common/LargeBuffers.h"

#include <QFile>
#include <QTemporaryFile>
#include <QtTest>

#include <unistd.h>

#include <cstdlib>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

QByteArray sample(qsizetype size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char('a' + i % 23);
    return bytes;
}

// The padding is there, past the end, and zero.
void checkPadding(const QByteArray &read, qsizetype padding)
{
    QVERIFY(LargeBuffers::roomAfter(read) >= padding);
    for (qsizetype i = 0; i < padding; ++i)
        QCOMPARE(read.constData()[read.size() + i], '\0');
}

} // namespace

class tst_LargeBuffers : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void readsTheRestOfAFile_data()
    {
        QTest::addColumn<qsizetype>("size");
        QTest::addColumn<qint64>("from");
        QTest::newRow("empty") << qsizetype(0) << qint64(0);
        QTest::newRow("small") << qsizetype(5) << qint64(0);
        QTest::newRow("beyond 2 MB") << qsizetype(5 << 20) + 7 << qint64(0);
        QTest::newRow("from the middle") << qsizetype(100'000) << qint64(40'000);
    }

    void readsTheRestOfAFile()
    {
        QFETCH(qsizetype, size);
        QFETCH(qint64, from);
        const QByteArray contents = sample(size);
        QTemporaryFile file;
        QVERIFY(file.open());
        QCOMPARE(file.write(contents), qint64(size));
        QVERIFY(file.seek(from));
        const QByteArray read = LargeBuffers::readToEnd(file, 64);
        QCOMPARE(file.error(), QFileDevice::NoError);
        QCOMPARE(read, contents.mid(from));
        checkPadding(read, 64);
    }

    // A device that gives no size (a pipe) is read to its end all the same.
    void readsADeviceOfUnknownSize()
    {
        int ends[2];
        QCOMPARE(pipe(ends), 0);
        const QByteArray contents = sample(60'000);
        QCOMPARE(::write(ends[1], contents.constData(), std::size_t(contents.size())), ssize_t(contents.size()));
        ::close(ends[1]);
        QFile file;
        QVERIFY(file.open(ends[0], QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        const QByteArray read = LargeBuffers::readToEnd(file, 64);
        QCOMPARE(read, contents);
        checkPadding(read, 64);
    }

    // Only the room past the end counts: not the room left before bytes taken off the front,
    // and none for bytes the array does not own.
    void countsTheRoomAfterTheBytes()
    {
        QByteArray reserved;
        reserved.reserve(100);
        reserved.append("abc");
        QVERIFY(LargeBuffers::roomAfter(reserved) >= 97);

        QByteArray movedForward;
        movedForward.reserve(100);
        movedForward.append(QByteArray(100, 'x'));
        movedForward.remove(0, 90);
        QCOMPARE(movedForward.size(), 10);
        QVERIFY(movedForward.capacity() - movedForward.size() >= 90);
        QCOMPARE(LargeBuffers::roomAfter(movedForward), 0);

        static const char text[] = "abcdef";
        QCOMPARE(LargeBuffers::roomAfter(QByteArray::fromRawData(text, 3)), 0);
    }

    // Blocks allocated while a room lives, more of them than it holds, keep what was written to
    // them once it is gone; and the room they left unused is given back, not kept by malloc.
    void blocksMadeInARoomOutliveIt()
    {
        constexpr std::size_t roomSize = 32 << 20;
        std::vector<QByteArray> blocks;
        {
            const LargeBuffers::HeapRoom room(roomSize);
            for (int i = 0; i < 20'000; ++i)
                blocks.push_back(QByteArray(64 + i % 200, char('a' + i % 26)));
            blocks.push_back(QByteArray(40 << 20, 'z')); // past the room
        }
        for (int i = 0; i < 20'000; ++i)
            QCOMPARE(blocks[std::size_t(i)], QByteArray(64 + i % 200, char('a' + i % 26)));
        QCOMPARE(blocks.back().count('z'), qsizetype(40 << 20));
#if defined(__GLIBC__)
        QVERIFY2(mallinfo2().fordblks < roomSize / 4, qPrintable(QString::number(mallinfo2().fordblks)));
#endif
    }
};

QTEST_GUILESS_MAIN(tst_LargeBuffers)
#include "tst_LargeBuffers.moc"
