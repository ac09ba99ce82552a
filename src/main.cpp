#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>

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

// Ends the output as the standard tools do: flushes and closes standard output and
// reports, once, any write that failed, during the run or now. The stream's error flag
// remembers a failed print and errno says why. Returns the exit status.
int close_stdout()
{
    std::fflush(stdout);
    const bool failed = std::ferror(stdout) != 0;
    if (std::fclose(stdout) == 0 && !failed) {
        return 0;
    }
    std::fprintf(stderr, "months: write error: %s\n", std::strerror(errno));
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
