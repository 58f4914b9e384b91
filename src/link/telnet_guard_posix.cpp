// The telnet guard as a gensio filter between gensio's telnet and TCP.
// Everything runs inside the network line's service calls, on one thread, so
// the filter takes no lock.
#include <cstring>
#include <new>

#include "link/telnet_guard.h"

// gensio's class headers are C without C++ guards, and name a parameter
// "typename", which C++ reserves; they come last, after every other header.
#include <gensio/gensio.h>
extern "C" {
#define typename gensio_type_name
#include <gensio/gensio_base.h>
#include <gensio/gensio_class.h>
#include <gensio/gensio_ll_gensio.h>
#undef typename
}

namespace penspool {

namespace {

/// Bytes the filter holds for telnet after the guard.
constexpr std::size_t GUARD_BUFFER = 1024;

struct GuardFilter {
    gensio_filter* filter = nullptr;
    TelnetGuard guard;
    std::uint8_t held[GUARD_BUFFER] = {};
    gensiods count = 0;
};

/// Takes what fits of the server's `n` bytes through the guard, and hands
/// what it holds on to telnet.
int from_server(GuardFilter& g, gensio_ll_filter_data_handler handler, void* data, gensiods* taken,
                const unsigned char* bytes, gensiods n, const char* const* auxdata) {
    gensiods used = 0;
    while (used < n && g.count + 3 <= GUARD_BUFFER)
        g.count += telnet_guard_take(g.guard, bytes[used++], g.held + g.count);
    if (taken != nullptr)
        *taken = used;
    if (g.count == 0)
        return 0;
    gensiods passed = 0;
    int err = handler(data, &passed, g.held, g.count, auxdata);
    if (err == 0 && passed > 0) {
        std::memmove(g.held, g.held + passed, g.count - passed);
        g.count -= passed;
    }
    return err;
}

int guard_filter(gensio_filter* filter, int op, void* func, void* data, gensiods* count, void* buf,
                 const void* cbuf, gensiods buflen, const char* const* auxdata) {
    auto& g = *static_cast<GuardFilter*>(gensio_filter_get_user_data(filter));
    switch (op) {
        case GENSIO_FILTER_FUNC_UL_READ_PENDING:
            return g.count > 0;
        case GENSIO_FILTER_FUNC_LL_WRITE_PENDING:
        case GENSIO_FILTER_FUNC_LL_READ_NEEDED:
        case GENSIO_FILTER_FUNC_CHECK_OPEN_DONE:
        case GENSIO_FILTER_FUNC_TRY_CONNECT:
        case GENSIO_FILTER_FUNC_TRY_DISCONNECT:
        case GENSIO_FILTER_FUNC_SETUP:
            return 0;
        case GENSIO_FILTER_FUNC_UL_WRITE_SG:
            return reinterpret_cast<gensio_ul_filter_data_handler>(func)(
                data, count, static_cast<const gensio_sg*>(cbuf), buflen, auxdata);
        case GENSIO_FILTER_FUNC_LL_WRITE:
            return from_server(g, reinterpret_cast<gensio_ll_filter_data_handler>(func), data,
                               count, static_cast<const unsigned char*>(buf), buflen, auxdata);
        case GENSIO_FILTER_FUNC_CLEANUP:
            g.guard = TelnetGuard{};
            g.count = 0;
            return 0;
        case GENSIO_FILTER_FUNC_FREE:
            gensio_filter_free_data(g.filter);
            delete &g;
            return 0;
        default:
            return GE_NOTSUP;
    }
}

}  // namespace

gensio* telnet_guarded(gensio_os_funcs* os, gensio* child) {
    auto* g = new (std::nothrow) GuardFilter;
    if (g == nullptr)
        return nullptr;
    g->filter = gensio_filter_alloc_data(os, guard_filter, g);
    gensio_ll* ll = g->filter != nullptr ? gensio_gensio_ll_alloc(os, child) : nullptr;
    if (ll == nullptr) {
        if (g->filter != nullptr)
            gensio_filter_free_data(g->filter);
        delete g;
        return nullptr;
    }
    // The extra reference keeps the child the caller's if this fails; the
    // new gensio holds its own.
    gensio_ref(child);
    gensio* io = base_gensio_alloc(os, ll, g->filter, child, "telnet-guard", nullptr, nullptr);
    if (io == nullptr) {
        gensio_ll_free(ll);
        gensio_filter_free(g->filter);
        return nullptr;
    }
    gensio_set_attr_from_child(io, child);
    gensio_free(child);
    return io;
}

}  // namespace penspool
