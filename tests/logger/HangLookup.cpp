// Preloaded into the logger by the watchdog test: looking up the name
// vorlane-hang.invalid never ends, as a lookup can with a dead name server,
// and no time-out of the client library bounds it. Every other name goes to
// the real resolver.

#include <dlfcn.h>
#include <netdb.h>
#include <unistd.h>

#include <cstring>

extern "C" int getaddrinfo(const char* node, const char* service, const addrinfo* hints, addrinfo** result)
{
    if (node != nullptr && std::strcmp(node, "vorlane-hang.invalid") == 0) {
        for (;;)
            ::pause();
    }
    using Lookup = int (*)(const char*, const char*, const addrinfo*, addrinfo**);
    static const auto real = reinterpret_cast<Lookup>(::dlsym(RTLD_NEXT, "getaddrinfo"));
    return real(node, service, hints, result);
}
