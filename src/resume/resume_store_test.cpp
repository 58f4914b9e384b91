#include "resume/resume_store.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "testing/scoped_temp_dir.h"
#include "testing/scoped_variable.h"

namespace penspool {
namespace {

std::vector<std::string> entries(const std::string& directory) {
    std::vector<std::string> names;
    if (DIR* d = opendir(directory.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..")
                names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

void write_file(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

TEST(ResumeStore, KeepsItsRecordsInTheUsersStateDirectory) {
    struct Case {
        std::optional<std::string> state, home;
        std::string directory;
    };
    const std::vector<Case> cases = {
        {"/srv/state", "/home/ann", "/srv/state/penspool"},
        {"relative/state", "/home/ann", "/home/ann/.local/state/penspool"},
        {"", "/home/ann", "/home/ann/.local/state/penspool"},
        {std::nullopt, "/home/ann", "/home/ann/.local/state/penspool"},
        {std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.directory);
        ScopedVariable state("XDG_STATE_HOME", c.state);
        ScopedVariable home("HOME", c.home);
        EXPECT_EQ(resume_directory(), c.directory);
    }
}

TEST(ResumeStore, NamesOneRecordPerDeviceAndFile) {
    const std::string name = resume_record_name("/dev/ttyUSB0", "/p/a.plt", 42);
    EXPECT_EQ(name.size(), 32u + 7u);
    EXPECT_EQ(name.substr(32), ".resume");
    EXPECT_EQ(resume_record_name("/dev/ttyUSB0", "/p/a.plt", 42), name);
    const std::set<std::string> names = {
        name,
        resume_record_name("/dev/ttyUSB1", "/p/a.plt", 42),
        resume_record_name("/dev/ttyUSB0", "/p/b.plt", 42),
        resume_record_name("/dev/ttyUSB0", "/p/a.plt", 43),
        // The parts cannot run into each other.
        resume_record_name("/dev/ttyUSB0/p", "/a.plt", 42),
    };
    EXPECT_EQ(names.size(), 5u);
}

ResumeRecord a_record(const std::string& device, const std::string& path) {
    ResumeRecord r;
    r.device = device;
    r.path = path;
    r.inode = 7;
    r.size = 100;
    r.sha256 = std::string(64, 'a');
    r.drawnTo = 10;
    r.sentTo = 20;
    return r;
}

TEST(ResumeStore, WritesReadsAndRemovesRecords) {
    ScopedTempDir temp("resume-store");
    const std::string directory = temp.file("state/penspool");
    std::string reason;
    ASSERT_TRUE(write_resume_record(directory, a_record("/dev/ttyS0", "/p/a.plt"), reason))
        << reason;
    struct stat info {};
    ASSERT_EQ(stat(directory.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    ResumeRecord next = a_record("/dev/ttyS0", "/p/a.plt");
    next.drawnTo = 15;
    ASSERT_TRUE(write_resume_record(directory, next, reason)) << reason;
    ASSERT_TRUE(write_resume_record(directory, a_record("/dev/ttyS1", "/p/a.plt"), reason));
    // One file each, and no temporary file left over.
    EXPECT_EQ(entries(directory).size(), 2u);

    ResumeRecord read;
    ASSERT_EQ(read_resume_record(directory, "/dev/ttyS0", "/p/a.plt", 7, read),
              RecordLookup::FOUND);
    EXPECT_EQ(read.drawnTo, 15);
    EXPECT_EQ(read_resume_record(directory, "/dev/ttyS2", "/p/a.plt", 7, read), RecordLookup::NONE);
    EXPECT_EQ(read_resume_record(directory, "/dev/ttyS0", "/p/a.plt", 8, read), RecordLookup::NONE);

    // A file under the name that is not this file's record is never used.
    const std::string name = directory + "/" + resume_record_name("/dev/ttyS0", "/p/b.plt", 7);
    write_file(name, format_resume_record(a_record("/dev/ttyS0", "/p/a.plt")));
    read.drawnTo = -1;
    EXPECT_EQ(read_resume_record(directory, "/dev/ttyS0", "/p/b.plt", 7, read),
              RecordLookup::UNUSABLE);
    write_file(name, "penspool-resume 1\npath=/p/b.plt\n");
    EXPECT_EQ(read_resume_record(directory, "/dev/ttyS0", "/p/b.plt", 7, read),
              RecordLookup::UNUSABLE);
    EXPECT_EQ(read.drawnTo, -1);

    EXPECT_TRUE(remove_resume_record(directory, "/dev/ttyS0", "/p/a.plt", 7));
    EXPECT_EQ(read_resume_record(directory, "/dev/ttyS0", "/p/a.plt", 7, read), RecordLookup::NONE);
    EXPECT_TRUE(remove_resume_record(directory, "/dev/ttyS0", "/p/a.plt", 7));
    EXPECT_EQ(read_resume_record(directory, "/dev/ttyS1", "/p/a.plt", 7, read),
              RecordLookup::FOUND);
}

TEST(ResumeStore, SaysWhyARecordCannotBeWritten) {
    ScopedTempDir temp("resume-store");
    write_file(temp.file("plain"), "x");
    struct Case {
        const char* what;
        std::string directory;
        const char* reasonHas;
    };
    const std::vector<Case> cases = {
        {"no directory", "", "XDG_STATE_HOME"},
        {"a file where a directory goes", temp.file("plain"), "plain"},
        {"a directory below a file", temp.file("plain/penspool"), "plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string reason;
        EXPECT_FALSE(write_resume_record(c.directory, a_record("/dev/ttyS0", "/a.plt"), reason));
        EXPECT_NE(reason.find(c.reasonHas), std::string::npos) << reason;
    }
}

TEST(ResumeStore, TellsHowAPlotFileChanged) {
    ScopedTempDir temp("resume-store");
    const std::string path = temp.file("a.plt");
    write_file(path, "IN;SP1;PD100,100;");
    ResumeRecord record;
    ASSERT_TRUE(describe_plot_file(path, record));
    EXPECT_EQ(record.path, path);
    EXPECT_EQ(record.size, 17);
    EXPECT_EQ(record.sha256.size(), 64u);
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(record.inode, info.st_ino);
    const timespec times[2] = {info.st_atim, info.st_mtim};

    struct Case {
        const char* what;
        void (*change)(const std::string& path, const timespec* times);
        PlotFileChange found;
    };
    const std::vector<Case> cases = {
        {"unchanged", [](const std::string&, const timespec*) {}, PlotFileChange::NONE},
        {"grown",
         [](const std::string& p, const timespec*) { write_file(p, "IN;SP1;PD100,100;PU;"); },
         PlotFileChange::SIZE},
        {"touched",
         [](const std::string& p, const timespec* t) {
             timespec later[2] = {t[0], t[1]};
             later[1].tv_sec += 10;
             utimensat(AT_FDCWD, p.c_str(), later, 0);
         },
         PlotFileChange::TIME},
        {"rewritten with its old size and time",
         [](const std::string& p, const timespec* t) {
             write_file(p, "IN;SP2;PD100,100;");
             utimensat(AT_FDCWD, p.c_str(), t, 0);
         },
         PlotFileChange::CONTENTS},
        {"another file in its place",
         [](const std::string& p, const timespec*) {
             write_file(p + ".new", "IN;SP1;PD100,100;");
             rename((p + ".new").c_str(), p.c_str());
         },
         PlotFileChange::OTHER_FILE},
        {"gone", [](const std::string& p, const timespec*) { unlink(p.c_str()); },
         PlotFileChange::UNREADABLE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path, "IN;SP1;PD100,100;");
        utimensat(AT_FDCWD, path.c_str(), times, 0);
        c.change(path, times);
        EXPECT_EQ(plot_file_change(record), c.found);
    }
}

}  // namespace
}  // namespace penspool
