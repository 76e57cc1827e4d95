#!/usr/bin/env bash
# The check of the tests' waits on a scratch copy of the tests: it passes on them as they
# are, and fails on each kind of wait without a deadline put into one of them.
#   tests/layers/CheckTestWaitsTest.sh SOURCE_DIR
set -euo pipefail
src="$(cd "${1:?source folder}" && pwd)"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/scripts"
(cd "$src" && find tests -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | xargs -0 cp --parents -t "$scratch")
cp "$src/scripts/check-test-waits.sh" "$scratch/scripts/"
check() { "$scratch/scripts/check-test-waits.sh" "$scratch"; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
if ! out="$(check 2>&1)"; then
  fail "the check fails on the tests as they are:"; echo "$out" >&2
fi

victim=tests/Injected.cpp
# Each case: a name, then the code put into a test; the check must fail and name the line.
cases=(
  "a loop on a flag|void F(std::atomic<bool>& done) { while (!done) usleep(1000); }"
  "a loop on a member flag|void F(Page& page) { while (page.m_context.framesWritten < 5 && page.m_context.result >= 0) usleep(1000); }"
  "a loop on a flag excused by a comment|void F(bool& stop) {
    // limit: the test's deadline ends this
    while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}"
  "a for loop on IsRunning|void F(Task& task) { for (; task.IsRunning();) std::this_thread::sleep_for(1ms); }"
  "a while loop on IsRunning with its body in braces|void F(Task& task) {
    while (task->IsRunning()) {
        std::this_thread::sleep_for(1ms);
    }
}"
  "a blocking waitpid|void F(pid_t pid) { int status = 0; waitpid(pid, &status, 0); }"
  "read on a pipe|void F() { int fds[2]; pipe(fds); char c; read(fds[0], &c, 1); }"
  "read on a forked child's pipe|void F() { int readEnd = -1; const pid_t pid = testcommon::ForkWithPipe([](int report) { _exit(0); }, &readEnd); char c; ::read(readEnd, &c, 1); }"
  "a condition variable's wait|void F(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, bool& open) { cv.wait(lock, [&] { return open; }); }"
  "a condition variable's wait through a pointer|void F(std::condition_variable* cv, std::unique_lock<std::mutex>& lock) { cv->wait(lock); }"
  "a future's wait|void F(std::future<int>& answer) { answer.wait(); }"
  "pthread_cond_wait|void F(pthread_cond_t* c, pthread_mutex_t* m) { pthread_cond_wait(c, m); }"
  "poll without a timeout|void F(int fd) { pollfd p{fd, POLLIN, 0}; poll(&p, 1, -1); }"
  "epoll_wait without a timeout|void F(int ep) { epoll_event e[4]; ::epoll_wait(ep, e, 4, -1); }"
  "select without a timeout|void F(int fd, fd_set* r) { select(fd + 1, r, nullptr, nullptr, nullptr); }"
  "a loop that spins on a flag|void F(std::atomic<bool>& ready) { while (!ready.load()) {} }"
  "a loop that spins on a flag with continue|void F(std::atomic<bool>& ready) { while (ready == false) continue; }"
  "a loop that works while it waits for a flag|void F(std::atomic<bool>& done, std::vector<int>& seen) {
    while (!done) {
        seen.push_back(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}"
  "a loop whose condition waits a while|void F(std::future<int>& answer) { while (answer.wait_for(1ms) != std::future_status::ready) Pump(); }"
  "a loop whose condition asks a graph to wait|void F(Chain& chain) { while (chain.WaitForCompletion(10) != EC_COMPLETE) Take(); }"
)
for c in "${cases[@]}"; do
  name="${c%%|*}"
  printf '%s\n' "${c#*|}" >"$scratch/$victim"
  if out="$(check 2>&1)"; then
    fail "$name: the check passed"
  elif ! grep -qF "$victim:" <<<"$out"; then
    fail "$name: the check failed without naming it:"; echo "$out" >&2
  else
    echo "ok: $name"
  fi
  rm "$scratch/$victim"
done

# Waits with a deadline, and a child waiting for the signal that ends it, pass.
printf '%s\n' \
  'void F(std::atomic<bool>& done) { const auto deadline = std::chrono::steady_clock::now() + 30s;' \
  '    while (!done && std::chrono::steady_clock::now() < deadline) usleep(1000); }' \
  'void G() { for (int tenths = 0; tenths < 600 && !Ready(); ++tenths) usleep(100000); for (;;) pause(); }' \
  'void H(int fd, pid_t pid) { char c; testcommon::ReadReport(fd, c); testcommon::WaitChild(pid); }' \
  'void I(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, bool& open) {' \
  '    cv.wait_for(lock, std::chrono::seconds(30), [&] { return open; });' \
  '    testcommon::WaitReleased(cv, lock, [&] { return open; }); }' \
  'void J(int fd) { pollfd p{fd, POLLIN, 0}; poll(&p, 1, 100); }' \
  'void K(std::atomic<bool>& stop) { while (!stop) { Produce(); std::this_thread::sleep_for(1ms); } }' \
  'void L(std::atomic<bool>& done) { int n = 0; do { n = Step(); } while (n > 0); while (!done.load()) done = Step() == 0; }' \
  >"$scratch/$victim"
if ! out="$(check 2>&1)"; then
  fail "waits with a deadline were flagged:"; echo "$out" >&2
fi

((failures == 0)) && echo "the check of the tests' waits holds"
exit $((failures != 0))
