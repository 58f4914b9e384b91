#include "resume/resume_plan.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace penspool {
namespace {

ResumeRecord record_of(std::int64_t drawnTo, std::int64_t sentTo, bool hpgl = true) {
    ResumeRecord r;
    r.drawnTo = drawnTo;
    r.sentTo = sentTo;
    r.hpgl = hpgl;
    return r;
}

TEST(ResumePlan, DecidesWhatToDoWithAFile) {
    const ResumeRecord partSent = record_of(100, 300);
    const ResumeRecord stoppedExactly = record_of(300, 300);
    const ResumeRecord notHpgl = record_of(100, 300, false);
    struct Case {
        const char* what;
        const ResumeRecord* record;
        PlotFileChange change;
        ResumeStep step;
    };
    const std::vector<Case> cases = {
        {"no record", nullptr, PlotFileChange::NONE, ResumeStep::SEND_WHOLE},
        {"no record, whatever the file", nullptr, PlotFileChange::UNREADABLE,
         ResumeStep::SEND_WHOLE},
        {"L < U", &partSent, PlotFileChange::NONE, ResumeStep::ASK_WHERE},
        {"L = U", &stoppedExactly, PlotFileChange::NONE, ResumeStep::GO_ON},
        {"not HP-GL", &notHpgl, PlotFileChange::NONE, ResumeStep::ASK_SEND_WHOLE},
        {"size", &partSent, PlotFileChange::SIZE, ResumeStep::REFUSE},
        {"time", &stoppedExactly, PlotFileChange::TIME, ResumeStep::REFUSE},
        {"contents", &partSent, PlotFileChange::CONTENTS, ResumeStep::REFUSE},
        {"another file", &partSent, PlotFileChange::OTHER_FILE, ResumeStep::REFUSE},
        {"unreadable", &partSent, PlotFileChange::UNREADABLE, ResumeStep::REFUSE},
        {"a changed file that is not HP-GL", &notHpgl, PlotFileChange::SIZE, ResumeStep::REFUSE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ResumePlan plan = plan_resume(c.record, c.change);
        EXPECT_EQ(plan.step, c.step);
        EXPECT_EQ(plan.change, c.record != nullptr ? c.change : PlotFileChange::NONE);
        EXPECT_EQ(plan.from, ResumeFrom::DRAWN);
    }
}

TEST(ResumePlan, BeginsAtThePointOfTheChoice) {
    // 39 bytes: the long PD is stopped inside, at L and at U.
    const std::string file = "IN;SP1;PU0,0;PD100,0,100,100,0,100,0,0;";
    ResumeRecord record = record_of(static_cast<std::int64_t>(file.find("0,100,0,0")),
                                    static_cast<std::int64_t>(file.rfind("0,0;")));
    record.size = static_cast<std::int64_t>(file.size());
    record.copy = 2;
    record.frame = 3;
    struct Case {
        ResumeFrom from;
        const char* leadIn;
        const char* goesOnWith;
        std::int16_t percent;
    };
    const std::vector<Case> cases = {
        {ResumeFrom::DRAWN, "IN;SP1;PU;PA100,100;PD;PD", "0,100,0,0;", 74},
        {ResumeFrom::SENT, "IN;SP1;PU;PA0,100;PD;PD", "0,0;", 89},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.leadIn);
        const ResumePoint point =
            find_resume_point(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(),
                              resume_offset(record, c.from));
        const ResumeStart start = resume_start(record, point);
        EXPECT_EQ(start.leadIn, c.leadIn);
        EXPECT_EQ(file.substr(static_cast<std::size_t>(start.firstByte)), c.goesOnWith);
        EXPECT_EQ(start.percent, c.percent);
        EXPECT_EQ(start.command, 4);
        EXPECT_EQ(start.copy, 2);
        EXPECT_EQ(start.frame, 3);
    }
}

TEST(ResumePlan, AnEmptyFileIsAtNoPercent) {
    const ResumeRecord record = record_of(0, 0);
    EXPECT_EQ(resume_start(record, ResumePoint()).percent, 0);
}

}  // namespace
}  // namespace penspool
