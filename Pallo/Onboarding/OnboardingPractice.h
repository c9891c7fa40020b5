#pragma once

#include "PalloCore/Records/Person.h"

// The hands-on practice of the onboarding window, run on a demo environment with one made-up
// contact. So far only that contact exists; the practice's steps and tasks join this class.
class OnboardingPractice {
public:
    // Alex Morgan, the practice contact: id "pallo-practice-alex", a made-up mobile number.
    static Person practicePerson();
};
