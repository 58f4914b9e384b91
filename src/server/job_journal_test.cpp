#include "server/job_journal.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "server/job_keeper.h"
#include "testing/child_process.h"
#include "testing/scoped_temp_dir.h"

namespace penspool::server {
namespace {

bool write_text(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
    return static_cast<bool>(out);
}

JournalRecord sample() {
    JournalRecord record;
    record.printer = "plotter1";
    record.job = 12;
    record.name = "drawing.plt";
    record.user = "alice";
    record.format = "application/vnd.hp-HPGL";
    record.copies = 2;
    record.document = "doc-4711-1767380000-3";
    return record;
}

TEST(JournalRecordTest, ReadsBackWhatItWrote) {
    JournalRecord record = sample();
    record.name = "line\nbreak\x01.plt";
    JournalRecord read;
    std::string why;
    ASSERT_TRUE(parse_record(format_record(record), read, why)) << why;
    EXPECT_EQ(read.printer, "plotter1");
    EXPECT_EQ(read.job, 12);
    // A control character in a text cannot start a line of its own.
    EXPECT_EQ(read.name, "line?break?.plt");
    EXPECT_EQ(read.user, "alice");
    EXPECT_EQ(read.format, "application/vnd.hp-HPGL");
    EXPECT_EQ(read.copies, 2);
    EXPECT_EQ(read.document, "doc-4711-1767380000-3");
}

TEST(JournalRecordTest, RefusesWhatIsNotARecordOfItsOwn) {
    const std::string good = format_record(sample());
    auto with = [&](const std::string& key, const std::string& value) {
        std::size_t at = good.find(key + "=");
        std::size_t end = good.find('\n', at);
        return good.substr(0, at) + key + "=" + value + good.substr(end);
    };
    struct Case {
        std::string text;
        std::string why;
    };
    const std::vector<Case> cases = {
        {"", "it has no printer"},
        {std::string("\x00\xff garbage", 10), "a line is not KEY=VALUE"},
        {good + "job=13\n", "the key job is given twice"},
        {good.substr(0, good.find("copies=")), "it has no copies"},
        {with("job", "0"), "its job is not a job number"},
        {with("job", "12x"), "its job is not a job number"},
        {with("copies", "1000"), "its copies are not a number from 1 to 999"},
        {with("copies", "-1"), "its copies are not a number from 1 to 999"},
        {with("document", "../../etc/passwd"), "its document is not a file of the journal"},
        {with("document", "/tmp/drawing.plt"), "its document is not a file of the journal"},
        {with("document", ".hidden"), "its document is not a file of the journal"},
        {with("document", "p1-j2.job"), "its document is not a file of the journal"},
        {with("printer", ""), "its printer or format is empty"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        JournalRecord read = sample();
        read.job = 99;
        std::string why;
        EXPECT_FALSE(parse_record(c.text, read, why));
        EXPECT_EQ(why, c.why);
        EXPECT_EQ(read.job, 99);
    }
}

TEST(JournalFilesTest, WritesRecordsWholeAndKeepsDocumentsOfItsOwn) {
    ScopedTempDir dir("journal");
    ASSERT_FALSE(dir.path.empty());
    std::string why;
    ASSERT_TRUE(write_record(dir.path, record_name(3, 12), sample(), why)) << why;
    JournalRecord changed = sample();
    changed.copies = 5;
    ASSERT_TRUE(write_record(dir.path, record_name(3, 12), changed, why)) << why;
    EXPECT_EQ(file_text(dir.file("p3-j12.job")), format_record(changed));
    EXPECT_EQ(record_names(dir.path), std::vector<std::string>{"p3-j12.job"});

    ASSERT_TRUE(write_text(dir.file("spooled.plt"), "PA0,0;"));
    std::string first = keep_document(dir.path, dir.file("spooled.plt"), why);
    std::string second = keep_document(dir.path, dir.file("spooled.plt"), why);
    ASSERT_FALSE(first.empty()) << why;
    EXPECT_NE(first, second);
    ASSERT_EQ(unlink(dir.file("spooled.plt").c_str()), 0);
    EXPECT_EQ(file_text(dir.file(first)), "PA0,0;");
    EXPECT_EQ(record_names(dir.path), std::vector<std::string>{"p3-j12.job"});
    EXPECT_EQ(keep_document(dir.path, dir.file("gone.plt"), why), "");
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(write_record(dir.file("no-such-directory"), "p1-j1.job", sample(), why));
}

// The framework's saved jobs that had not ended are left out of its state
// file; ended ones stay, as do the printers.
TEST(SavedStateTest, LeavesOutTheJobsThatHadNotEnded) {
    const std::string state =
        "DefaultPrinterID 1\n"
        "<Printer name=\"plotter1\" id=\"1\">\n"
        "Job id=\"1\" name=\"a\" username=\"u\" format=\"f\" state=\"9\"\n"
        "Job id=\"2\" name=\"b\" username=\"u\" format=\"f\" filename=\"/s/p1-j2.prn\" "
        "state=\"5\"\n"
        "Job id=\"3\" name=\"c d\" username=\"u\" format=\"f\" filename=\"/s/p1-j3.prn\"\n"
        "Job id=\"4\" name=\"e\" username=\"u\" format=\"f\" state=\"7\"\n"
        "</Printer>\n";
    std::vector<std::string> documents;
    EXPECT_EQ(without_unfinished_jobs(state, documents),
              "DefaultPrinterID 1\n"
              "<Printer name=\"plotter1\" id=\"1\">\n"
              "Job id=\"1\" name=\"a\" username=\"u\" format=\"f\" state=\"9\"\n"
              "Job id=\"4\" name=\"e\" username=\"u\" format=\"f\" state=\"7\"\n"
              "</Printer>\n");
    EXPECT_EQ(documents, (std::vector<std::string>{"/s/p1-j2.prn", "/s/p1-j3.prn"}));
}

}  // namespace
}  // namespace penspool::server
