// fail_syscall: runs a command in which one system call on one descriptor fails with a
// chosen errno, to show how a program meets failures that a file or pipe cannot be made
// to produce on demand, such as a close that fails with EIO.
//
// Usage: fail_syscall write|close FD ERRNO COMMAND [ARG...]   ERRNO: EIO, ENOSPC or EPIPE
//
// A seccomp filter does it: it needs no root and no timing, and it reaches the calls that
// the C library makes inside fflush and fclose, which LD_PRELOAD cannot.
#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

#if defined(__x86_64__)
constexpr unsigned ARCH = AUDIT_ARCH_X86_64;
#elif defined(__aarch64__)
constexpr unsigned ARCH = AUDIT_ARCH_AARCH64;
#elif defined(__i386__)
constexpr unsigned ARCH = AUDIT_ARCH_I386;
#else
#error "fail_syscall: unknown architecture"
#endif

// The low half of the first argument, where a descriptor is.
constexpr unsigned FD_OFFSET =
    offsetof(seccomp_data, args) + (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? sizeof(__u32) : 0);

struct Name {
    std::string_view name;
    int value;
};

constexpr Name SYSCALLS[] = {{"write", __NR_write}, {"close", __NR_close}};
constexpr Name ERRNOS[] = {{"EIO", EIO}, {"ENOSPC", ENOSPC}, {"EPIPE", EPIPE}};

template <std::size_t N>
int lookup(const Name (&names)[N], std::string_view name)
{
    for (const Name &n : names) {
        if (n.name == name) {
            return n.value;
        }
    }
    return -1;
}

[[noreturn]] void usage()
{
    std::fputs("usage: fail_syscall write|close FD EIO|ENOSPC|EPIPE COMMAND [ARG...]\n", stderr);
    std::exit(125);
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 5) {
        usage();
    }
    const int nr = lookup(SYSCALLS, argv[1]);
    const int err = lookup(ERRNOS, argv[3]);
    char *end = nullptr;
    const long fd = std::strtol(argv[2], &end, 10);
    if (nr < 0 || err < 0 || *end != '\0' || fd < 0) {
        usage();
    }

    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, ARCH, 0, 5),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(nr), 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, FD_OFFSET),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<unsigned>(fd), 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | static_cast<unsigned>(err)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    const sock_fprog program = {sizeof filter / sizeof filter[0], filter};

    // Without no_new_privs an unprivileged process may not install a filter.
    if (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
        prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) != 0) {
        std::fprintf(stderr, "fail_syscall: seccomp: %s\n", std::strerror(errno));
        return 125;
    }
    execvp(argv[4], argv + 4);
    std::fprintf(stderr, "fail_syscall: %s: %s\n", argv[4], std::strerror(errno));
    return errno == ENOENT ? 127 : 126;
}
