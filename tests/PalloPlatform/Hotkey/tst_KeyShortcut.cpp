/*
 * Pins down how a key combination is converted to and from text and X keysyms. The main table
 * gives each combination in four spellings: stored, shown to the user, sent to the portal and
 * written for GNOME. The stored and GNOME spellings must also parse back to the same combination.
 * The other tests cover combinations that are refused, texts that must not parse, alternative
 * GNOME spellings and the keysym mapping in both directions.
 */
#include "PalloPlatform/Hotkey/KeyShortcut.h"

#include <QTest>

#include <xkbcommon/xkbcommon-keysyms.h>

namespace {
// Takes the flags type, so that no modifier, a single one and a union of several can all be passed
// the same way.
QKeyCombination combo(Qt::KeyboardModifiers mods, Qt::Key key) { return QKeyCombination(mods, key); }
} // namespace

class tst_KeyShortcut : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void textForms_data()
    {
        QTest::addColumn<QKeyCombination>("shortcut");
        QTest::addColumn<QString>("portable");
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("portal");
        QTest::addColumn<QString>("gnome");
        // Letters are upper case in the stored and shown forms but lower case in the portal and
        // GNOME forms, which use keysym names.
        QTest::newRow("default") << combo(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K) << "Ctrl+Alt+K"
                                 << "Ctrl+Alt+K"
                                 << "CTRL+ALT+k"
                                 << "<Control><Alt>k";
        // One modifier has four names: Meta when stored, Super when shown, LOGO for the portal and
        // <Super> for GNOME.
        QTest::newRow("super space") << combo(Qt::MetaModifier, Qt::Key_Space) << "Meta+Space"
                                     << "Super+Space"
                                     << "LOGO+space"
                                     << "<Super>space";
        // Fixes the order of the modifiers. The stored form puts Meta first, while the other three
        // put it last, so the shown text can't be made by just replacing the word Meta.
        QTest::newRow("all modifiers")
            << combo(Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier | Qt::MetaModifier, Qt::Key_P)
            << "Meta+Ctrl+Alt+Shift+P"
            << "Ctrl+Alt+Shift+Super+P"
            << "CTRL+ALT+SHIFT+LOGO+p"
            << "<Control><Alt><Shift><Super>p";
        // A function key is accepted without a modifier, unlike a letter.
        QTest::newRow("function key alone") << combo(Qt::NoModifier, Qt::Key_F12) << "F12"
                                            << "F12"
                                            << "F12"
                                            << "F12";
        QTest::newRow("digit") << combo(Qt::ControlModifier | Qt::AltModifier, Qt::Key_1) << "Ctrl+Alt+1"
                               << "Ctrl+Alt+1"
                               << "CTRL+ALT+1"
                               << "<Control><Alt>1";
        // The stored and shown forms use the character itself, the other two its keysym name,
        // "comma".
        QTest::newRow("punctuation") << combo(Qt::ControlModifier | Qt::AltModifier, Qt::Key_Comma)
                                     << "Ctrl+Alt+,"
                                     << "Ctrl+Alt+,"
                                     << "CTRL+ALT+comma"
                                     << "<Control><Alt>comma";
        QTest::newRow("return") << combo(Qt::ControlModifier, Qt::Key_Return) << "Ctrl+Return"
                                << "Ctrl+Return"
                                << "CTRL+Return"
                                << "<Control>Return";
    }

    void textForms()
    {
        QFETCH(QKeyCombination, shortcut);
        QFETCH(QString, portable);
        QFETCH(QString, display);
        QFETCH(QString, portal);
        QFETCH(QString, gnome);
        QVERIFY(KeyShortcut::isValid(shortcut));
        QCOMPARE(KeyShortcut::portableText(shortcut), portable);
        // Only the stored and GNOME forms are parsed back; the display and portal texts are
        // checked in one direction.
        QCOMPARE(KeyShortcut::fromPortableText(portable), shortcut);
        QCOMPARE(KeyShortcut::displayText(shortcut), display);
        QCOMPARE(KeyShortcut::portalTrigger(shortcut), portal);
        QCOMPARE(KeyShortcut::gnomeAccelerator(shortcut), gnome);
        QCOMPARE(KeyShortcut::fromGnomeAccelerator(gnome), shortcut);
    }

    void refusedShortcuts_data()
    {
        QTest::addColumn<QKeyCombination>("shortcut");
        QTest::newRow("bare letter") << combo(Qt::NoModifier, Qt::Key_K);
        // Shift alone is not enough: as a global shortcut, Shift+K would take the capital letter
        // away from every program.
        QTest::newRow("shift letter") << combo(Qt::ShiftModifier, Qt::Key_K);
        QTest::newRow("modifier key alone") << combo(Qt::ControlModifier, Qt::Key_Control);
        // Holding Ctrl doesn't help when the key has no keysym in the mapping; keysyms() below
        // expects 0 for this same key.
        QTest::newRow("key without keysym") << combo(Qt::ControlModifier, Qt::Key_VolumeUp);
        // The keypad flag is not one of the four modifiers that the text forms can express.
        QTest::newRow("keypad modifier") << combo(Qt::ControlModifier | Qt::KeypadModifier, Qt::Key_5);
    }

    void refusedShortcuts()
    {
        QFETCH(QKeyCombination, shortcut);
        QVERIFY(!KeyShortcut::isValid(shortcut));
    }

    // The two columns are separate inputs for two parsers, paired by the kind of mistake. They
    // need not spell the same shortcut.
    void unreadableTexts_data()
    {
        QTest::addColumn<QString>("portable");
        QTest::addColumn<QString>("gnome");
        QTest::newRow("empty") << ""
                               << "";
        // Readable as a key, but refused for lack of a modifier. Parsing applies the validity rule
        // too.
        QTest::newRow("bare letter") << "K"
                                     << "k";
        // A Qt key sequence can hold several combinations. The parser must reject the whole text
        // and not settle for the first one.
        QTest::newRow("two keys") << "Ctrl+K, Ctrl+L"
                                  << "<Control>k<Control>l";
        QTest::newRow("unknown modifier") << "Hyper+Ctrl+K"
                                          << "<Banana>k";
        QTest::newRow("unknown key") << "Ctrl+Alt+Nosuchkey"
                                     << "<Control>nosuchkey";
        QTest::newRow("disabled") << "disabled"
                                  << "disabled";
    }

    void unreadableTexts()
    {
        QFETCH(QString, portable);
        QFETCH(QString, gnome);
        QCOMPARE(KeyShortcut::fromPortableText(portable), std::nullopt);
        QCOMPARE(KeyShortcut::fromGnomeAccelerator(gnome), std::nullopt);
    }

    void gnomeSpellings()
    {
        // GNOME Settings writes <Primary>, older tools <Ctrl> and <Mod1>; case of the key name varies.
        const auto expected = combo(Qt::ControlModifier | Qt::AltModifier, Qt::Key_K);
        QCOMPARE(KeyShortcut::fromGnomeAccelerator("<Primary><Alt>k"), expected);
        QCOMPARE(KeyShortcut::fromGnomeAccelerator("<Ctrl><Mod1>K"), expected);
    }

    void keysyms()
    {
        // The unshifted, lower-case keysym is expected, although Qt::Key_K stands for the key
        // whatever its case.
        QCOMPARE(KeyShortcut::keysym(Qt::Key_K), quint32(XKB_KEY_k));
        QCOMPARE(KeyShortcut::keysym(Qt::Key_F1), quint32(XKB_KEY_F1));
        QCOMPARE(KeyShortcut::keysym(Qt::Key_PageDown), quint32(XKB_KEY_Page_Down));
        // 0 is the answer for a key that has no keysym in the mapping.
        QCOMPARE(KeyShortcut::keysym(Qt::Key_VolumeUp), 0u);
        // The way back accepts both cases of the letter and gives the same Qt key.
        QCOMPARE(KeyShortcut::keyOfKeysym(XKB_KEY_K), Qt::Key_K);
        QCOMPARE(KeyShortcut::keyOfKeysym(XKB_KEY_k), Qt::Key_K);
        QCOMPARE(KeyShortcut::keyOfKeysym(XKB_KEY_F35), Qt::Key_F35);
        // A Cyrillic letter gives Key_unknown, not a Latin key that might share its place on the
        // keyboard.
        QCOMPARE(KeyShortcut::keyOfKeysym(XKB_KEY_Cyrillic_ka), Qt::Key_unknown);
    }
};

QTEST_GUILESS_MAIN(tst_KeyShortcut)
#include "tst_KeyShortcut.moc"
