// Qt's own file dialog makes fontconfig load its configuration; the library
// keeps a few blocks of it until the process ends, which the leak checker of
// the sanitizer build reports. Only those are left out.

extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
