#include "harness/steps.h"

namespace penspool::e2e {

void expect_idle_wait(CaseRun& run) {
    pid_t pid = run.terminal.pid();
    std::chrono::milliseconds before = cpu_time_of(pid);
    ASSERT_GE(before.count(), 0) << "the processor time cannot be read";
    Clock::time_point start = Clock::now();
    run.terminal.wait_for(
        [&] { return Clock::now() - start >= IDLE_WINDOW || !process_running(pid); },
        IDLE_WINDOW * 2);
    ASSERT_TRUE(process_running(pid)) << "the program did not wait";
    std::chrono::milliseconds after = cpu_time_of(pid);
    ASSERT_GE(after.count(), before.count()) << "the processor time cannot be read again";
    std::chrono::milliseconds used = after - before;
    auto window = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_LT(used.count(), window.count() * IDLE_SHARE)
        << used.count() << " ms of processor time in " << window.count() << " ms of waiting";
}

Step quit_after_waiting(std::size_t bytes) {
    return [bytes](CaseRun& run) {
        ASSERT_TRUE(run.plotter.wait_received(bytes));
        expect_idle_wait(run);
        run.terminal.send_keys("q");
    };
}

Step stopped_at_once(std::size_t bytes, Step hold, Step stop) {
    return [bytes, hold, stop](CaseRun& run) {
        ASSERT_TRUE(run.plotter.wait_received(bytes));
        if (hold)
            hold(run);
        ASSERT_TRUE(run.plotter.wait_quiet(std::chrono::milliseconds(300)));
        pid_t pid = run.terminal.pid();
        Clock::time_point given = Clock::now();
        stop(run);
        EXPECT_TRUE(run.terminal.wait_for([pid] { return !process_running(pid); }, STOP_DEADLINE))
            << "still running "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - given).count()
            << " ms after the stop";
    };
}

Step typed(const std::string& keys) {
    return [keys](CaseRun& run) { run.terminal.send_keys(keys); };
}

Step signalled(int signal) {
    return [signal](CaseRun& run) { run.terminal.signal_child(signal); };
}

Step signal_after(std::size_t bytes, int signal) {
    return [bytes, signal](CaseRun& run) {
        ASSERT_TRUE(run.plotter.wait_received(bytes));
        run.terminal.signal_child(signal);
    };
}

Step while_paused(std::size_t bytes, Step step) {
    return [bytes, step](CaseRun& run) {
        ASSERT_TRUE(run.plotter.wait_received(bytes));
        run.terminal.send_keys("p");
        ASSERT_TRUE(run.terminal.wait_for_text(13, 25, "     - Paused, Press a Key -    "))
            << run.terminal.dump();
        step(run);
        run.terminal.send_keys("x");
    };
}

}  // namespace penspool::e2e
