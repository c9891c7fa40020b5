// Linked into every program that links the core library (the application, its tests and tools),
// so that English texts with a count read "1 person" and "2 people": tr("%n people", nullptr, n)
// takes its singular from the English translation, which holds the numerus forms alone.

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTranslator>

namespace {

Q_LOGGING_CATEGORY(lcTranslations, "com.corvane.Pallo.translations")

void installEnglishPlurals()
{
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(QStringLiteral(":/i18n/pallo_en.qm"))) {
        qCWarning(lcTranslations, "the English plural forms are missing");
        delete translator;
        return;
    }
    // Installed first: a translation into another language, installed later, is asked before it.
    QCoreApplication::installTranslator(translator);
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(installEnglishPlurals)
