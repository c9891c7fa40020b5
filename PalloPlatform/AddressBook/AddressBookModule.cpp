/*
 * Opens the address-book library with dlopen on a pool thread and hands its entry point back to
 * the awaiting coroutine.
 */
#include "PalloPlatform/AddressBook/AddressBookModule.h"

#include "PalloCore/Common/Async.h"
#include "PalloPlatform/Common/PlatformError.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>

#include <dlfcn.h>

QCoro::Task<AddressBookModule::Make> AddressBookModule::load(QString path)
{
    // dlerror() is the calling thread's: the message is read where dlopen ran.
    co_return co_await runOn(QThreadPool::globalInstance(), [path] {
        // RTLD_NOW resolves the symbols here, so an unresolved one fails this load and not a later
        // call.
        void *module = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        auto make = module ? reinterpret_cast<Make>(dlsym(module, makeSymbol)) : nullptr;
        // One test covers both failures: a library that did not open and one without the entry
        // symbol.
        if (!make) {
            const char *error = dlerror();
            throw PlatformError(QCoreApplication::translate("AddressBookModule", "Could not load %1: %2")
                                    .arg(path, error ? QString::fromLocal8Bit(error) : QString()));
        }
        return make;
    });
}
