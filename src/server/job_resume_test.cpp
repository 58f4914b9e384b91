#include "server/job_resume.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "resume/resume_record.h"
#include "resume/resume_store.h"
#include "testing/scoped_temp_dir.h"

namespace penspool::server {
namespace {

constexpr const char* DRAWING = "IN;SP1;PU0,0;PD1000,0,1000,1000;PU;SP0;";

class JobResumeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path.empty());
        std::filesystem::create_directory(records());
        set_job_resume_directory(records());
    }
    std::string records() const { return dir.file("resume"); }
    // A document `name` holding `content`, and its record on "plotter1" with
    // L and U, for a file of HP-GL or not.
    std::string document_with_record(const std::string& name, const std::string& content,
                                     std::int64_t drawnTo, std::int64_t sentTo, bool hpgl) {
        const std::string path = dir.file(name);
        std::ofstream(path, std::ios::binary) << content;
        ResumeRecord record;
        EXPECT_TRUE(describe_plot_file(path, record));
        record.device = "plotter1";
        record.drawnTo = drawnTo;
        record.sentTo = sentTo;
        record.hpgl = hpgl;
        std::string why;
        EXPECT_TRUE(write_resume_record(records(), record, why)) << why;
        return path;
    }
    std::size_t records_kept() const {
        auto listing = std::filesystem::directory_iterator(records());
        return static_cast<std::size_t>(std::distance(begin(listing), end(listing)));
    }

    ScopedTempDir dir{"job-resume"};
};

// Continue is offered for a record of an HP-GL document unchanged since it
// stopped, with the choice of where only where L lies below U.
TEST_F(JobResumeTest, ARecordOffersContinueOnlyForAnUnchangedHpglDocument) {
    struct Case {
        const char* name;
        bool hpgl;
        std::int64_t drawnTo, sentTo;
        bool changedSince;
        bool possible, choice;
    };
    const std::vector<Case> cases = {
        {"L below U", true, 10, 30, false, true, true},
        {"L at U", true, 20, 20, false, true, false},
        {"not HP-GL", false, 10, 30, false, false, false},
        {"changed since", true, 10, 30, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string document = document_with_record(std::string("doc-") + c.name, DRAWING,
                                                          c.drawnTo, c.sentTo, c.hpgl);
        if (c.changedSince)
            std::ofstream(document, std::ios::binary | std::ios::app) << "PD0,0;";
        Continuation continuation = continuation_of(document);
        EXPECT_EQ(continuation.possible, c.possible);
        EXPECT_EQ(continuation.choice, c.choice);
    }
    EXPECT_FALSE(continuation_of(dir.file("doc-without-record")).possible);
}

// A job brought back held under a new link of its document takes its record
// along; the record of a job that ended goes.
TEST_F(JobResumeTest, ARecordMovesWithItsDocumentAndGoesWithIt) {
    const std::string document = document_with_record("doc-1", DRAWING, 10, 30, true);
    ASSERT_TRUE(continuation_of(document).possible);
    const std::string moved = dir.file("doc-2");
    ASSERT_EQ(link(document.c_str(), moved.c_str()), 0);

    move_job_records(document, moved);
    EXPECT_FALSE(continuation_of(document).possible);
    EXPECT_TRUE(continuation_of(moved).possible);
    struct stat info {};
    ASSERT_EQ(stat(moved.c_str(), &info), 0);
    ResumeRecord record;
    ASSERT_EQ(read_resume_record(records(), "plotter1", moved, info.st_ino, record),
              RecordLookup::FOUND);
    EXPECT_EQ(record.drawnTo, 10);
    EXPECT_EQ(record.sentTo, 30);
    EXPECT_EQ(records_kept(), 1u);

    remove_job_records(moved);
    EXPECT_FALSE(continuation_of(moved).possible);
    EXPECT_EQ(records_kept(), 0u);
}

}  // namespace
}  // namespace penspool::server
