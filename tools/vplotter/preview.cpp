/*
 * Cuts the plotted bytes into pictures and has hp2xx draw them into PNG files. render_previews
 * hands the stream to split_pictures, then gives the pieces one by one to render_preview, which
 * writes a temporary input file beside the PNG, runs hp2xx on it and removes it. Both the cutting
 * and the guarding feed the bytes through an HpglParser instead of searching the text, so letters
 * inside a label are not taken for instructions.
 */
#include "preview.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "file_output.h"
#include "hpgl_parser.h"

extern char** environ;

namespace penspool::vplotter {
namespace {

// Both resets need a fresh guard, but only IN also starts a new picture; split_pictures lets a DF
// pass.
bool is_reset(Mnemonic m) {
    return m == MNEMONIC_IN || m == MNEMONIC_DF;
}

bool is_page_change(Mnemonic m) {
    return m == mnemonic('P', 'G') || m == mnemonic('F', 'R') || m == mnemonic('A', 'F') ||
           m == mnemonic('A', 'H');
}

// The instructions that put ink on the paper; the pen moves of PA and PR do
// so only after a PD, which counts.
bool draws(Mnemonic m) {
    // SP, PU and IN are absent, so a piece holding only those counts as empty and split_pictures
    // drops it.
    static constexpr Mnemonic DRAWING[] = {
        mnemonic('P', 'D'), mnemonic('P', 'E'), mnemonic('L', 'B'), mnemonic('C', 'I'),
        mnemonic('A', 'A'), mnemonic('A', 'R'), mnemonic('A', 'T'), mnemonic('R', 'T'),
        mnemonic('E', 'A'), mnemonic('E', 'R'), mnemonic('E', 'P'), mnemonic('E', 'W'),
        mnemonic('F', 'P'), mnemonic('R', 'A'), mnemonic('R', 'R'), mnemonic('W', 'G'),
        mnemonic('B', 'R'), mnemonic('B', 'Z'), mnemonic('U', 'C'),
    };
    for (Mnemonic drawing : DRAWING)
        if (m == drawing)
            return true;
    return false;
}

// Runs hp2xx on `input` with its standard output thrown away; its exit
// status, or -1 with errno set when it could not be started.
int run_hp2xx(const std::string& pngPath, const std::string& input) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    std::vector<std::string> words = {"hp2xx", "-q", "-m", "png", "-f", pngPath, input};
    // The pointers lead into the strings of `words`, which must stay unchanged until the spawn
    // call has returned.
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    int error = posix_spawnp(&child, "hp2xx", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawnp returns its error number instead of setting errno, so it is copied there for
    // the caller.
    if (error != 0) {
        errno = error;
        return -1;
    }
    int status = 0;
    // A signal may interrupt the wait; without the retry the child would be left unreaped and its
    // status lost.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    // Follows the shell's convention: death by signal 11 gives 139, which the caller reports as a
    // failure like any nonzero exit.
    if (WIFSIGNALED(status))
        return 128 + WTERMSIG(status);
    return WEXITSTATUS(status);
}

}  // namespace

std::string preview_input(std::string_view plotted) {
    std::string out = PREVIEW_GUARD;
    out.reserve(plotted.size() + out.size());
    HpglParser parser;
    for (char c : plotted) {
        HpglEvent event = feed_hpgl(parser, static_cast<std::uint8_t>(c));
        bool reset = is_reset(event.ended);
        // Where the next instruction ends the reset, the guard must go before this byte: "INSP1;"
        // becomes "IN", guard, "SP1;". After a terminator, as in "IN;", it goes behind the byte.
        if (reset && event.byteStartsNext)
            out += PREVIEW_GUARD;
        out += c;
        if (reset && !event.byteStartsNext)
            out += PREVIEW_GUARD;
    }
    return out;
}

bool render_preview(const std::string& pngPath, std::string_view plotted) {
    std::string input = pngPath + ".hpgl";
    if (!write_file_whole(input, preview_input(plotted))) {
        std::fprintf(stderr, "vplotter: cannot write %s: %s; no preview\n", input.c_str(),
                     std::strerror(errno));
        return false;
    }
    int status = run_hp2xx(pngPath, input);
    // Saved at once, because unlink may overwrite errno. It has a meaning only when status is
    // negative.
    int startError = errno;
    unlink(input.c_str());
    if (status < 0 && startError == ENOENT) {
        std::fprintf(stderr, "vplotter: hp2xx is not installed, so no preview was drawn\n");
        return false;
    }
    if (status < 0) {
        std::fprintf(stderr, "vplotter: cannot run hp2xx: %s; no preview\n",
                     std::strerror(startError));
        return false;
    }
    if (status != 0) {
        std::fprintf(stderr, "vplotter: hp2xx failed with status %d; no preview\n", status);
        return false;
    }
    return true;
}

std::vector<std::string> split_pictures(std::string_view plotted,
                                        const std::vector<std::size_t>& connectionStarts) {
    std::vector<std::string> pictures;
    std::size_t from = 0;
    bool drawn = false;
    // Closes the piece [from, at) and keeps it only if something in it drew. A cut at or before
    // `from` does nothing, so repeated offsets and an IN right at a sender's start make no empty
    // pieces.
    auto cut = [&](std::size_t at) {
        if (at <= from)
            return;
        if (drawn)
            pictures.emplace_back(plotted.substr(from, at - from));
        from = at;
        drawn = false;
    };
    HpglParser parser;
    std::size_t nextStart = 0;
    for (std::size_t i = 0; i < plotted.size(); ++i) {
        // Offsets are taken in list order and must ascend. One past the end of the bytes is never
        // reached.
        for (; nextStart < connectionStarts.size() && connectionStarts[nextStart] <= i; ++nextStart)
            cut(connectionStarts[nextStart]);
        HpglEvent event = feed_hpgl(parser, static_cast<std::uint8_t>(plotted[i]));
        // The parser reports IN at its second letter, so the picture starts one byte back. This
        // cut comes before `drawn` is updated, since the update belongs to the new piece.
        if (event.begun == MNEMONIC_IN)
            cut(i - 1);
        drawn |= draws(event.begun);
        // In "PD1;PG;" the semicolon at 6 ends PG and the cut is at 7; in "PD1;PGPD2;" the P at 6
        // ends it and already belongs to the next picture.
        if (is_page_change(event.ended))
            cut(event.byteStartsNext ? i : i + 1);
    }
    cut(plotted.size());
    return pictures;
}

std::string picture_path(const std::string& pngPath, std::size_t number) {
    if (number <= 1)
        return pngPath;
    std::size_t name = pngPath.rfind('/');
    name = name == std::string::npos ? 0 : name + 1;
    std::size_t dot = pngPath.rfind('.');
    // A dot in a directory name or at the very start of the file name begins no extension, so the
    // number goes at the end: "out.d/preview" gives "out.d/preview-12".
    if (dot == std::string::npos || dot <= name)
        dot = pngPath.size();
    return pngPath.substr(0, dot) + "-" + std::to_string(number) + pngPath.substr(dot);
}

std::size_t render_previews(const std::string& pngPath, std::string_view plotted,
                            const std::vector<std::size_t>& connectionStarts) {
    std::vector<std::string> pictures = split_pictures(plotted, connectionStarts);
    if (pictures.empty())
        std::fprintf(stderr, "vplotter: nothing was drawn, so there is no preview\n");
    std::size_t drawn = 0;
    // A failed picture does not stop the later ones and still uses up its number, so the files
    // made may have gaps in their numbering.
    for (std::size_t i = 0; i < pictures.size(); ++i)
        drawn += render_preview(picture_path(pngPath, i + 1), pictures[i]) ? 1 : 0;
    return drawn;
}

}  // namespace penspool::vplotter
