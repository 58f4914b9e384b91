#include "resume/resume_plan.h"

#include <algorithm>

namespace penspool {

ResumePlan plan_resume(const ResumeRecord* record, PlotFileChange change) {
    ResumePlan plan;
    if (record == nullptr)
        return plan;
    plan.change = change;
    if (change != PlotFileChange::NONE)
        plan.step = ResumeStep::REFUSE;
    else if (!record->hpgl)
        plan.step = ResumeStep::ASK_SEND_WHOLE;
    else if (record->drawnTo < record->sentTo)
        plan.step = ResumeStep::ASK_WHERE;
    else
        plan.step = ResumeStep::GO_ON;
    return plan;
}

std::int64_t resume_offset(const ResumeRecord& record, ResumeFrom from) {
    return from == ResumeFrom::SENT ? record.sentTo : record.drawnTo;
}

ResumeStart resume_start(const ResumeRecord& record, const ResumePoint& point,
                         const ReaderSetup& setup) {
    ResumeStart start;
    start.leadIn = resume_lead_in(point, setup);
    start.firstByte = point.goOnFrom;
    start.command = point.command;
    start.copy = record.copy;
    start.frame = record.frame;
    if (record.size > 0)
        start.percent = static_cast<std::int16_t>(
            std::clamp<std::int64_t>(point.goOnFrom * 100 / record.size, 0, 100));
    return start;
}

}  // namespace penspool
