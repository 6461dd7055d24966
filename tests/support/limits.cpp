// The tests' stand-ins for a full disk and for a wait that must not happen.
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>

#include "tests/support/test_support.h"

FileSizeLimit::FileSizeLimit(unsigned long bytes) {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    savedSoft_ = limit.rlim_cur;
    savedSignal_ = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limit);
}

FileSizeLimit::~FileSizeLimit() {
    rlimit limit{};
    getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = savedSoft_;
    setrlimit(RLIMIT_FSIZE, &limit);
    std::signal(SIGXFSZ, savedSignal_);
}

MustNotBlock::MustNotBlock(unsigned seconds) {
    // SIGALRM's default action ends the process, which the runner reports.
    std::signal(SIGALRM, SIG_DFL);
    alarm(seconds);
}

MustNotBlock::~MustNotBlock() {
    alarm(0);
}
