// Qt's own file dialog makes fontconfig load its configuration, and the main
// window's media player of the notification sounds asks libpulse for a sound
// server that cannot be reached; both libraries keep a few blocks until the
// process ends, which the leak checker of the sanitizer build reports. Only
// those are left out.

extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n"
           "leak:libpulse.so\n";
}
