// Blocks that system libraries keep until the process ends, which the leak
// checker of the sanitizer build reports: fontconfig's configuration,
// libdbus's session-bus connection and libpulse's context of a sound server
// that could not be reached. The Vantorel program started by the
// tests gets the same list from vantorel_lsan.supp.

extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libdbus-1.so\n"
           "leak:libpulse.so\n";
}
