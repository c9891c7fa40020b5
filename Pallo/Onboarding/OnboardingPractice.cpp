#include "Pallo/Onboarding/OnboardingPractice.h"

Person OnboardingPractice::practicePerson()
{
    Person person;
    person.id = QStringLiteral("pallo-practice-alex");
    person.givenName = QStringLiteral("Alex");
    person.familyName = QStringLiteral("Morgan");
    person.jobTitle = QStringLiteral("Practice contact");
    person.phones = {LabeledValue{QStringLiteral("mobile"), QStringLiteral("(202) 555-0123")}};
    return person;
}
