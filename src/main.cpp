#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <io.h>
#include <windows.h>
#endif

#include "month_table.hpp"

namespace {

// Hands back a month name unchanged, and refuses to compile one that, with its NUL,
// would not fit a row of the table.
template <std::size_t N>
constexpr const char *fits_row(const char (&name)[N])
{
    static_assert(N <= MONTH_NAME_SIZE, "month name too long for its table row");
    return name;
}

// errno for a write to standard output that has just failed, or 0 when no reason is
// known. Windows' C runtime turns many system errors into EINVAL or EACCES; the
// system's own error says what happened. EINVAL with no system error behind it is a
// write that came back short.
int write_errno()
{
#ifdef _WIN32
    if (errno == EINVAL || errno == EACCES) {
        switch (GetLastError()) {
        case ERROR_SUCCESS:
            return errno == EINVAL ? 0 : errno;
        case ERROR_NO_DATA:            // the pipe's reader has gone (Windows)
        case ERROR_PIPE_NOT_CONNECTED: // the same, under Wine
            if (GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)))) ==
                FILE_TYPE_PIPE) {
                return EPIPE;
            }
            break;
        case ERROR_NOT_READY:
        case ERROR_CRC:
        case ERROR_WRITE_FAULT:
        case ERROR_GEN_FAILURE:
        case ERROR_IO_DEVICE:
        case ERROR_NETNAME_DELETED:
        case ERROR_UNEXP_NET_ERR:
        case ERROR_SEM_TIMEOUT:
        case ERROR_DEVICE_NOT_CONNECTED:
            return EIO;
        default:
            break;
        }
    }
#endif
    return errno;
}

// What went wrong on standard output: the first failure only, since later ones mostly
// repeat it.
struct Failure {
    bool failed = false;
    int error = 0; // its errno; 0 when no reason is known
};

// Records a failure just seen, unless an earlier one was recorded already. A first
// failure without a reason, such as a short write, takes the reason of the next one
// that has one, which is mostly the same cause seen again.
void record(Failure &first, int error)
{
    if (!first.failed || first.error == 0) {
        first = {.failed = true, .error = error};
    }
}

// Ends the output as the standard tools do: flushes and closes standard output,
// reports the first failure of the whole run once, and returns the exit status.
int close_stdout(Failure first)
{
    errno = 0;
    if (std::fflush(stdout) != 0) {
        record(first, write_errno());
    }
    errno = 0;
    if (std::fclose(stdout) != 0) {
        record(first, errno);
    }
    if (!first.failed) {
        return 0;
    }
    if (first.error != 0) {
        std::fprintf(stderr, "months: write error: %s\n", std::strerror(first.error));
    }
    else {
        std::fputs("months: write error\n", stderr);
    }
    return 1;
}

} // namespace

int main()
{
    const char *const month_names[] = {
        fits_row("January"),   fits_row("February"), fits_row("March"),    fits_row("April"),
        fits_row("May"),       fits_row("June"),     fits_row("July"),     fits_row("August"),
        fits_row("September"), fits_row("October"),  fits_row("November"), fits_row("December"),
    };
    char month_table[MONTH_COUNT][MONTH_NAME_SIZE];

    fill_month_table(month_table, month_names);
    Failure first;
    for (const char *row : month_table) {
        errno = 0;
        std::printf("%s\n", row);
        // The error flag, not printf's result: some C runtimes report success for a
        // print whose write failed.
        if (std::ferror(stdout) != 0) {
            record(first, write_errno());
        }
    }
    return close_stdout(first);
}
