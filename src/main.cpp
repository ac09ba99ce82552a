#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <io.h>
#include <windows.h>
#endif

#include "month_table.hpp"

namespace {

// Hands back a month name unchanged, and refuses to compile one that, with its NUL,
// would not fit a row of the table.
template <std::size_t N>
constexpr const char *month_name(const char (&name)[N])
{
    static_assert(N <= MONTH_NAME_SIZE, "month name too long for its table row");
    return name;
}

// errno for a write to standard output that has just failed. When a pipe's reader has
// gone, Windows' C runtime says EINVAL; the system's own error says what happened:
// ERROR_NO_DATA from Windows, ERROR_PIPE_NOT_CONNECTED from Wine.
int write_errno()
{
#ifdef _WIN32
    const DWORD error = GetLastError();
    if (errno == EINVAL && (error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED) &&
        GetFileType(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stdout)))) == FILE_TYPE_PIPE) {
        return EPIPE;
    }
#endif
    return errno;
}

// Ends the output as the standard tools do: flushes and closes standard output and
// reports, once, the first failure: a print's, the flush's or the close's. Later ones
// mostly repeat it. Returns the exit status.
int close_stdout()
{
    // A failed print leaves the stream's error flag set and errno saying why.
    bool failed = std::ferror(stdout) != 0;
    int error = failed ? write_errno() : 0;

    errno = 0;
    if (std::fflush(stdout) != 0 && !failed) {
        failed = true;
        error = write_errno();
    }
    errno = 0;
    if (std::fclose(stdout) != 0 && !failed) {
        failed = true;
        error = errno;
    }
    if (!failed) {
        return 0;
    }
    if (error != 0) {
        std::fprintf(stderr, "months: write error: %s\n", std::strerror(error));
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
        month_name("January"), month_name("February"), month_name("March"),
        month_name("April"),   month_name("May"),      month_name("June"),
        month_name("July"),    month_name("August"),   month_name("September"),
        month_name("October"), month_name("November"), month_name("December"),
    };
    char month_table[MONTH_COUNT][MONTH_NAME_SIZE];

    fill_month_table(month_table, month_names);
    for (const char *row : month_table) {
        std::printf("%s\n", row);
    }
    return close_stdout();
}
