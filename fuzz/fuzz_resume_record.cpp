// The resume record's parser: the input is a record file as found in the
// state directory, which anyone who can write there may have changed. A
// text it takes must hold offsets in order, and must come back the same
// through writing and reading again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "harness.h"
#include "resume/resume_record.h"

using namespace penspool;

namespace {

void parse(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    ResumeRecord record;
    if (!parse_resume_record(text, record))
        return;
    fuzz_check(
        0 <= record.drawnTo && record.drawnTo <= record.sentTo && record.sentTo <= record.size,
        "a record's offsets are in order");
    const std::string written = format_resume_record(record);
    ResumeRecord again;
    fuzz_check(parse_resume_record(written, again), "a record written is read back");
    fuzz_check(format_resume_record(again) == written, "a record read back is the same");
}

}  // namespace

PENSPOOL_FUZZ_TARGET(parse, no_setup)
