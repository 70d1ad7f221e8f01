// A library without the registration entry point.
extern "C" int NotARegistrationEntry() {
    return 1;
}
