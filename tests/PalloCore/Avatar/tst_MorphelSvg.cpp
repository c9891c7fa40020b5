/*
 * Checks the text that figures are written as, from single numbers, colours and path strings up to
 * complete SVG documents. The golden test builds a figure from each row of a data file and
 * compares the whole document, so a change in geometry, colour or formatting shows up there. The
 * other tests take the writer apart piece by piece, which helps to tell which of these has
 * changed.
 */
#include "PalloCore/Avatar/Morphel.h"

#include <QFile>
#include <QRegularExpression>
#include <QTest>

using Seg = Morphel::Segment;

// The SVG writer, and whole figures against documents computed independently from the formulas.
class TestMorphelSvg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void goldenFigures_data()
    {
        QTest::addColumn<QString>("seed");
        QTest::addColumn<QString>("roster");
        QTest::addColumn<QString>("plate");
        QTest::addColumn<QString>("silhouette");
        QTest::addColumn<QString>("document");
        // PALLO_TEST_DATA has to be a string literal defined by the build, since it is joined to
        // the file name at compile time.
        QFile file(QStringLiteral(PALLO_TEST_DATA "/avatar/figures.tsv"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        int rows = 0;
        while (!file.atEnd()) {
            // Takes off the line feed, so the last line of the file must end in one too or its
            // document loses a character.
            const QString line = QString::fromUtf8(file.readLine()).chopped(1);
            if (line.startsWith(u'#') || line.isEmpty())
                continue;
            const QStringList f = line.split(u'\t');
            // The document is the fifth field and may not contain a tab itself.
            QCOMPARE(f.size(), 5);
            QTest::newRow(qPrintable(f[0] + u' ' + f[1])) << f[0] << f[1] << f[2] << f[3] << f[4];
            ++rows;
        }
        // Keeps a truncated or empty file from passing with hardly any rows.
        QVERIFY(rows >= 16);
    }
    void goldenFigures()
    {
        QFETCH(QString, seed);
        QFETCH(QString, roster);
        QFETCH(QString, plate);
        QFETCH(QString, silhouette);
        QFETCH(QString, document);
        Morphel::Options options;
        // Any text other than gen2 selects pallo, and further down any unknown plate name means no
        // plate.
        options.roster = roster == u"gen2" ? Morphel::Roster::gen2 : Morphel::Roster::pallo;
        const Morphel m(seed, options);
        // Compared before the document, so a wrong choice is reported as a short name and not as a
        // long text difference.
        QCOMPARE(Morphel::rawValue(m.silhouette), silhouette);
        const Morphel::Plate shape = plate == u"square"     ? Morphel::Plate::square
                                     : plate == u"circle"   ? Morphel::Plate::circle
                                     : plate == u"squircle" ? Morphel::Plate::squircle
                                                            : Morphel::Plate::none;
        QCOMPARE(m.svg(shape), document);
    }

    void documentStructure()
    {
        const Morphel m(u"Ada Lovelace"_qs); // a boxy figure: no discs
        QVERIFY(m.discs.isEmpty());
        // SVG paints in document order, so the head group must come before the eye group or it
        // would cover the eyes. The rest of the string fixes attribute order and the absence of
        // whitespace between elements.
        const QString expected =
            u"<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 100 100\"><g fill=\""_qs +
            m.head.hex() + u"\"><path d=\""_qs + Morphel::pathData(m.outlines[0]) + u"\"/></g><g fill=\""_qs +
            m.eye.hex() + u"\"><path d=\""_qs + Morphel::pathData(m.eyes[0]) + u"\"/><path d=\""_qs +
            Morphel::pathData(m.eyes[1]) + u"\"/></g></svg>"_qs;
        QCOMPARE(m.svg(Morphel::Plate::none), expected);

        const Morphel withDiscs(u"Ada Floyd"_qs); // a capsule
        QCOMPARE(withDiscs.discs.size(), 2);
        const QString svg = withDiscs.svg(Morphel::Plate::square);
        // The expected text goes through svgNumber(), so this checks the element's layout and
        // leaves number formatting to numbers().
        QVERIFY(svg.contains(u"<circle cx=\""_qs + Morphel::svgNumber(withDiscs.discs[0].cx) +
                             u"\" cy=\""_qs + Morphel::svgNumber(withDiscs.discs[0].cy) + u"\" r=\""_qs +
                             Morphel::svgNumber(withDiscs.discs[0].r) + u"\"/>"_qs));
        // Discs come before the outline in the head group.
        QVERIFY(svg.indexOf(u"<circle"_qs) <
                svg.indexOf(u"<path d=\"M"_qs + Morphel::svgNumber(withDiscs.outlines[0][0].values[0])));
        QVERIFY(!svg.contains(u'\n') && !svg.contains(u"> <"_qs) && !svg.startsWith(u"<?xml"_qs));
    }

    void plates_data()
    {
        QTest::addColumn<int>("plate");
        QTest::addColumn<QString>("element");
        QTest::newRow("none") << int(Morphel::Plate::none) << QString();
        // Each plate spans the whole 100 by 100 view box.
        QTest::newRow("square") << int(Morphel::Plate::square)
                                << u"<path d=\"M0 0H100V100H0Z\" fill=\"#faf1f3\"/>"_qs;
        QTest::newRow("circle")
            << int(Morphel::Plate::circle)
            << u"<path d=\"M100 50C100 77.61 77.61 100 50 100C22.39 100 0 77.61 0 50C0 22.39 "
               "22.39 0 50 0C77.61 0 100 22.39 100 50Z\" fill=\"#faf1f3\"/>"_qs;
        // Here the control points lie on the corners of the view, so (100, 100) appears twice in
        // the first curve.
        QTest::newRow("squircle") << int(Morphel::Plate::squircle)
                                  << u"<path d=\"M100 50C100 100 100 100 50 100C0 100 0 100 0 50C0 0 0 0 50 "
                                     "0C100 0 100 0 100 50Z\" fill=\"#faf1f3\"/>"_qs;
    }
    void plates()
    {
        QFETCH(int, plate);
        QFETCH(QString, element);
        Morphel::Options options;
        // Fixing the hue makes the plate colour known, so all rows can share one literal.
        options.hue = 0;
        const Morphel m(u"abc"_qs, options);
        QCOMPARE(m.plate.hex(), u"#faf1f3"_qs);
        QCOMPARE(Morphel::plateElement(Morphel::Plate(plate), m.plate), element);
        const QString svg = m.svg(Morphel::Plate(plate));
        // The plate must directly follow the opening svg tag to be painted behind the figure. For
        // none the compared text is empty.
        QCOMPARE(svg.mid(svg.indexOf(u'>') + 1, element.size()), element);
        // The three other paths are one body outline and two eyes, giving 3 without a plate and 4
        // with one. Discs are circle elements and do not count.
        QCOMPARE(svg.count(u"<path"_qs), (element.isEmpty() ? 0 : 1) + 3);
    }

    void numbers_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("7.5") << 7.5 << u"7.5"_qs;
        QTest::newRow("100") << 100.0 << u"100"_qs;
        QTest::newRow("0.1") << 0.1 << u"0.1"_qs;
        QTest::newRow("50.0") << 50.0 << u"50"_qs;
        // The sign of a negative zero must not reach the text.
        QTest::newRow("-0.0") << -0.0 << u"0"_qs;
        QTest::newRow("-2.5") << -2.5 << u"-2.5"_qs;
        QTest::newRow("0.05") << 0.05 << u"0.05"_qs;
        QTest::newRow("77.61") << 77.61 << u"77.61"_qs;
        QTest::newRow("-100") << -100.0 << u"-100"_qs;
        // 0.29 * 100 is slightly below 29 in binary, so cutting off the fraction would give 0.28.
        QTest::newRow("hundredths after rounding") << Morphel::round2(0.29) << u"0.29"_qs;
        // Very large and very small values are written out in full, without an exponent. The last
        // row also shows that svgNumber() does not round to hundredths itself.
        QTest::newRow("large integer") << 1e21 << u"1000000000000000000000"_qs;
        QTest::newRow("small") << 0.00001 << u"0.00001"_qs;
    }
    void numbers()
    {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(Morphel::svgNumber(value), text);
    }

    void colours_data()
    {
        QTest::addColumn<int>("r");
        QTest::addColumn<int>("g");
        QTest::addColumn<int>("b");
        QTest::addColumn<QString>("hex");
        QTest::newRow("pink") << 255 << 187 << 207 << u"#ffbbcf"_qs;
        // Single-digit channels need a leading zero, so 10 becomes 0a.
        QTest::newRow("near black") << 0 << 0 << 10 << u"#00000a"_qs;
        QTest::newRow("white") << 255 << 255 << 255 << u"#ffffff"_qs;
    }
    void colours()
    {
        QFETCH(int, r);
        QFETCH(int, g);
        QFETCH(int, b);
        QFETCH(QString, hex);
        // Channels run from 0 to 1, and each byte must survive the division by 255. The extra
        // parentheses keep the macro from splitting its argument at the commas inside the braces.
        QCOMPARE((Morphel::RGB{r / 255.0, g / 255.0, b / 255.0}.hex()), hex);
    }

    void colourTextRoundsAndStaysInRange()
    {
        QCOMPARE((Morphel::RGB{0.5, 0.5, 0.5}.hex()), u"#808080"_qs); // 127.5 rounds up
        // Values outside the range are clamped, so -1 gives 00 and 2 gives ff, and a channel that
        // is not a number counts as zero.
        QCOMPARE((Morphel::RGB{-1, 2, std::nan("")}.hex()), u"#00ff00"_qs);
    }

    void pathText()
    {
        // Holds each of the seven segment kinds once. Numbers are separated by single spaces, even
        // before a minus sign, and nothing stands between one segment and the next letter.
        const Morphel::Path path = {Seg::move(1, 2),     Seg::line(3.5, -4),    Seg::horizontal(5),
                                    Seg::vertical(6.25), Seg::quad(1, 2, 3, 4), Seg::cubic(1, 2, 3, 4, 5, 6),
                                    Seg::close()};
        QCOMPARE(Morphel::pathData(path), u"M1 2L3.5 -4H5V6.25Q1 2 3 4C1 2 3 4 5 6Z"_qs);
        QCOMPARE(Morphel::pathData({}), QString());
    }

    void segmentEquality()
    {
        QCOMPARE(Seg::move(1, 2), Seg::move(1, 2));
        // Equal numbers are not enough, the kind has to match as well.
        QVERIFY(Seg::move(1, 2) != Seg::line(1, 2));
        QVERIFY(Seg::move(1, 2) != Seg::move(1, 3));
        Seg withJunk = Seg::horizontal(4);
        withJunk.values[3] = 99; // unused entries do not count
        QCOMPARE(withJunk, Seg::horizontal(4));
        QCOMPARE(Seg::close(), Seg::close());
    }
};

// This macro defines main() for these tests, so they build as a program of their own.
QTEST_GUILESS_MAIN(TestMorphelSvg)
#include "tst_MorphelSvg.moc"
