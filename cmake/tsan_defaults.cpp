// Built into every test program of the ThreadSanitizer flavour.

// Mesa's software GL driver hands work to its own threads and synchronises
// them in code built without the sanitizer, which therefore sees races inside
// the driver that are not there. Races in the engine's own code still fail.
extern "C" const char* __tsan_default_suppressions()
{
    return "race:swrast_dri.so\n";
}
