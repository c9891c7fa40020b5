// The entry point of the address-book module (AddressBookModule.h); built into that module only.
#include "PalloPlatform/AddressBook/AddressBookModule.h"

#include "PalloPlatform/Calendar/EdsCalendarRepository.h"
#include "PalloPlatform/Contacts/EdsContactRepository.h"

#include <type_traits>

static_assert(std::is_same_v<decltype(&palloMakeAddressBook), AddressBookModule::Make>);

extern "C" Q_DECL_EXPORT void palloMakeAddressBook(const std::function<QStringList()> *ownAddresses,
                                                   AddressBookModule::Gateways *gateways)
{
    gateways->contacts = std::make_shared<EdsContactRepository>();
    gateways->calendar = std::make_shared<EdsCalendarRepository>(*ownAddresses);
}
