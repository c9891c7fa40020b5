#pragma once

#include <QCoro/QCoroTask>
#include <QStringList>

#include <functional>
#include <memory>

class CalendarRepository;
class ContactRepository;

// The address-book module pallo-address-book.so: the Evolution Data Server gateways
// (EdsContactRepository, EdsCalendarRepository) together with libebook, libecal and the fifty-odd
// libraries they bring, in a module of their own, so that a start loads them after its first
// paint instead of before it. The GUI module links none of them.
namespace AddressBookModule {

// What the module makes: the live environment's address book and calendars.
struct Gateways {
    std::shared_ptr<ContactRepository> contacts;
    std::shared_ptr<CalendarRepository> calendar;
};

// The module's file name, beside the GUI module.
inline constexpr char fileName[] = "pallo-address-book.so";
inline constexpr char makeSymbol[] = "palloMakeAddressBook";

// The module's entry point (main thread): makes the gateways into `gateways`, the calendars' user
// addresses read from `ownAddresses`, as EdsCalendarRepository's.
using Make = void (*)(const std::function<QStringList()> *ownAddresses, Gateways *gateways);

// Loads the module at `path` on a worker thread (the libraries' initialisers run there, not on the
// screen's thread) and returns its entry point; PlatformError with the loader's message when it
// cannot be loaded. A loaded module stays for the process's life.
[[nodiscard]] QCoro::Task<Make> load(QString path);

} // namespace AddressBookModule

extern "C" void palloMakeAddressBook(const std::function<QStringList()> *ownAddresses,
                                     AddressBookModule::Gateways *gateways);
