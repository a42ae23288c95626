// A shared library that exports no plug-in entry, for quarnel-host's error tests.
extern "C" __attribute__((visibility("default"))) int notAPlugin() {
    return 42;
}
