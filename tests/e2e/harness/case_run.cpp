#include "harness/case_run.h"

#include <gtest/gtest.h>

namespace penspool::e2e {

Screen::Screen(Terminal& t)
    : banner(t.watch(2, 0, 80)),
      sending(t.watch(7, 0, 80)),
      percent(t.watch(10, 48, 4)),
      timeLeft(t.watch(11, 0, 80)),
      help(t.watch(13, 0, 80)),
      plotter(t.watch(16, 0, 80)),
      config(t.watch(19, 0, 80)),
      port(t.watch(20, 0, 80)),
      handshake(t.watch(21, 0, 80)),
      lamps{t.watch(23, 30, 5), t.watch(23, 36, 5), t.watch(23, 42, 5), t.watch(23, 48, 4)} {}

int Screen::row(int row) const {
    switch (row) {
        case 2:
            return banner;
        case 7:
            return sending;
        case 11:
            return timeLeft;
        case 13:
            return help;
        case 16:
            return plotter;
        case 19:
            return config;
        case 20:
            return port;
        case 21:
            return handshake;
        default:
            return -1;
    }
}

void PrintTo(const E2eCase& c, std::ostream* out) {
    *out << c.name;
}

bool row_showed(const CaseRun& run, int row, int column, const std::string& text) {
    int watch = run.screen.row(row);
    return watch >= 0 && run.terminal.showed(watch, row_at(column, text));
}

bool lamp_showed(const CaseRun& run, int lamp, bool on) {
    for (const FieldShot& shot : run.terminal.looks(run.screen.lamps[lamp])) {
        bool lit = shot.look.background == 7;
        if (shot.text.find_first_not_of(' ') != std::string::npos && lit == on)
            return true;
    }
    return false;
}

std::string with_line(std::string text, const VirtualPlotter& plotter) {
    const std::string mark = "{line}";
    for (std::size_t at = text.find(mark); at != std::string::npos;
         at = text.find(mark, at + plotter.line().size())) {
        text.replace(at, mark.size(), plotter.line());
    }
    return text;
}

void run_case(const E2eCase& c, const CaseRules& rules) {
    const Tools& tools = rules.tools;
    if ((c.modemLines || !c.device.empty() || c.unplugAfter > 0) && tools.modemPreload.empty()) {
        GTEST_SKIP() << "the preload library is not built";
    }
    TempDir dir;
    ASSERT_FALSE(dir.path.empty());
    ASSERT_TRUE(write_files(dir.path, c.files, c.config));
    VirtualPlotter plotter(tools, dir.path);
    ASSERT_TRUE(plotter.start(c.plotterOptions, c.modemLines)) << plotter.error();
    Ser2netServer server;
    std::optional<SilentServer> silent;
    std::uint16_t serverPort = 0;
    if (c.silentServer) {
        silent.emplace();
        ASSERT_NE(silent->port, 0) << "no silent server";
        serverPort = silent->port;
    } else if (!c.network.empty()) {
        Ser2netOptions options;
        options.accepter = c.network == "tcp" ? Ser2netAccepter::TCP : Ser2netAccepter::RFC2217;
        options.device = plotter.line();
        if (c.modemLines) {
            options.modemLines = plotter.modem_lines();
            options.preloadLibrary = tools.modemPreload;
        }
        start_ser2net(server, options);
        ASSERT_TRUE(server.failure.empty()) << server.failure;
        serverPort = server.port;
    }
    Terminal terminal;
    Screen screen(terminal);
    CaseRun run{dir.path, plotter, terminal, screen, server.pid > 0 ? &server : nullptr};
    if (c.prepare)
        c.prepare(run);
    if (::testing::Test::HasFatalFailure())
        return;

    Command command = spool_command(tools, dir.path, plotter, c.words, c.modemLines);
    for (const auto& [name, value] : c.environment) {
        command.environment[name] = value ? std::optional(with_directory(*value, dir.path)) : value;
    }
    if (!c.device.empty())
        reach_plotter_as(command, tools, plotter, c.device, dir.path);
    if (c.unplugAfter > 0)
        unplug_plotter_after(command, tools, plotter, c.unplugAfter, c.unplugErrno);
    if (!c.network.empty())
        command.environment["PENSPOOL_COM2"] = (c.scheme.empty() ? c.network : c.scheme) +
                                               "://127.0.0.1:" + std::to_string(serverPort);
    command.runAsUser = c.runAsUser;
    ExitStatus status;
    if (c.terminal) {
        ASSERT_TRUE(terminal.start(command)) << terminal.error();
        if (c.during)
            c.during(run);
        status = terminal.wait_exit(rules.deadline);
        EXPECT_TRUE(terminal_restored(terminal));
    } else {
        ASSERT_TRUE(write_file(dir.file("input"), c.input));
        command.stdinPath = dir.file("input");
        command.environment["TERM"] = "xterm-256color";
        status = run_without_terminal(command, rules.deadline).status;
    }
    EXPECT_TRUE(status.exited) << "signal " << status.code << "\n" << terminal.dump();
    EXPECT_EQ(status.code, c.status);
    EXPECT_EQ(read_file(spool_output_path(dir.path, "out")), with_directory(c.out, dir.path));
    std::string errors = read_file(spool_output_path(dir.path, "err"));
    std::string expectedErrors = with_line(with_directory(c.err, dir.path), plotter);
    for (std::size_t at; (at = expectedErrors.find("{port}")) != std::string::npos;)
        expectedErrors.replace(at, 6, std::to_string(serverPort));
    if (c.errBegins) {
        EXPECT_TRUE(errors.starts_with(expectedErrors)) << errors;
    } else {
        EXPECT_EQ(errors, expectedErrors);
    }

    ASSERT_TRUE(plotter.finish(c.sends)) << "the plotter did not end: the port stayed open";
    EXPECT_TRUE(c.received(plotter.received()));
    expect_line_kept(plotter.stats(), c.mostAfterXoff);

    for (const Sent& file : c.sent) {
        std::string row = row_at(file.column, "  Sending file [" + dir.file(file.name) + "]");
        EXPECT_TRUE(terminal.showed(screen.sending, row)) << "row 7 never showed \"" << row << "\"";
    }
    for (const Row& r : c.rows) {
        EXPECT_TRUE(row_showed(run, r.row, r.column, with_directory(r.text, dir.path)))
            << "row " << r.row << " never showed \"" << with_directory(r.text, dir.path) << "\"";
    }
    if (rules.check)
        rules.check(c, run);
    if (c.after)
        c.after(run);
}

}  // namespace penspool::e2e
